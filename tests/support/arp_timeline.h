#pragma once
// Runs an arpeggiator on its own the way the engine's block render drives it: every due event is
// popped, then the clock advances to the next one and the display is published. Records each event with its sample time.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "arpeggiator.h"

namespace vn::test {

struct ArpPlayed {
    std::int64_t at;
    std::int32_t kind;  // Arpeggiator::kNoteOn or kNoteOff
    std::int32_t note;
    float velocity;
    std::int32_t channel;
};

// Plays everything due from now up to now + samples (events due at the end included).
inline std::vector<ArpPlayed> runArp(Arpeggiator& arp, std::int64_t samples) {
    std::vector<ArpPlayed> out;
    const std::int64_t end = arp.now() + samples;
    for (;;) {
        for (Arpeggiator::Event e = arp.popEvent(); e.valid; e = arp.popEvent())
            out.push_back({arp.now(), e.kind, e.note, e.velocity, e.channel});
        if (arp.now() >= end) return out;
        const std::int64_t d = arp.samplesToNextEvent();
        arp.advanceClock(d < 0 ? end - arp.now() : std::min(d, end - arp.now()));
        arp.publishDisplay();
    }
}

// The notes of the note-ons, in order.
inline std::vector<int> notesOn(const std::vector<ArpPlayed>& played) {
    std::vector<int> out;
    for (const ArpPlayed& p : played)
        if (p.kind == Arpeggiator::kNoteOn) out.push_back(p.note);
    return out;
}

// An arpeggiator prepared at 48 kHz in the given mode.
inline void startArp(Arpeggiator& arp, std::int32_t mode) {
    arp.prepare(48000.0);
    arp.setMode(mode);
}

}  // namespace vn::test
