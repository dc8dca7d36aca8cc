// The engine's note handlers: the held-note table, the routing of notes to the arpeggiators or the
// voice manager, the sustain pedal, all notes off and all sound off, and the replay of held keys.

#include <algorithm>
#include <array>
#include <cmath>

#include "engine.h"

namespace vn {

namespace {

bool isKey(int note) { return static_cast<unsigned>(note) < 128u; }
bool isChannel(int channel) { return static_cast<unsigned>(channel) < 16u; }

}  // namespace

void Engine::noteOn(int note, float velocity) { noteOnImpl(note, velocity, -1, false); }

void Engine::noteOnCh(int note, float velocity, int channel) { noteOnImpl(note, velocity, channel, true); }

void Engine::noteOff(int note) { noteOffImpl(note, -1, false); }

void Engine::noteOffCh(int note, int channel) { noteOffImpl(note, channel, true); }

void Engine::noteOnImpl(int note, float velocity, int channel, bool channelForm) {
    if (!isKey(note)) return;

    // The catch-up first, so that a voice-mode or arpeggiator change sent just before the note
    // takes effect before the note is assigned.
    catchUpParams();

    const float vel = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    const int ch = (channelForm && isChannel(channel)) ? channel : -1;

    // A key struck again before its note-off stays one key down, as in the voices and the
    // arpeggiators: its one note-off releases it for seeding and replay too.
    HeldNote& held = heldNotes_[static_cast<std::size_t>(note)];
    if (held.count == 0) {
        held.order = ++heldOrder_;
        held.count = 1;
    }
    held.velocity = vel;
    held.channel = ch;

    const bool aOn = arpA_.on();
    const bool bOn = arpB_.on();
    if (aOn && bOn) {
        if (arpDualMode_ == kArpSplit) {
            (note < splitKey_ ? arpA_ : arpB_).noteOn(note, vel, ch);
        } else if (arpDualMode_ == kArpPingPong) {
            (pingPong_ ? arpB_ : arpA_).noteOn(note, vel, ch);
            pingPong_ = !pingPong_;
        } else {  // SINGLE, LAYER: both
            arpA_.noteOn(note, vel, ch);
            arpB_.noteOn(note, vel, ch);
        }
        return;
    }
    if (aOn || bOn) {
        (aOn ? arpA_ : arpB_).noteOn(note, vel, ch);
        return;
    }

    if (channelForm && mpeActive()) {
        voices_.noteOn(note, vel, channel);
        refreshMpeExpression();  // the new voice starts with its channel's expression
    } else {
        voices_.noteOn(note, vel);
    }
}

void Engine::noteOffImpl(int note, int channel, bool channelForm) {
    if (!isKey(note)) return;

    HeldNote& held = heldNotes_[static_cast<std::size_t>(note)];
    if (held.count > 0) --held.count;

    const int ch = channelForm ? channel : -1;
    const bool aOn = arpA_.on();
    const bool bOn = arpB_.on();
    if (aOn) arpA_.noteOff(note, ch);
    if (bOn) arpB_.noteOff(note, ch);
    if (aOn || bOn) return;

    if (channelForm && mpeActive()) {
        // The freed channel may carry a new note at once: the releasing voices keep their last
        // expression.
        voices_.forEachVoice([&](Voice& v) {
            if (v.note_ == note && v.mpeChannel_ == channel && v.busy()) v.expressionFrozen_ = 1;
        });
        voices_.noteOff(note, channel);
        refreshMpeExpression();
    } else {
        voices_.noteOff(note);
    }
}

void Engine::pedal(bool down) {
    sustain_.store(down, std::memory_order_relaxed);
    voices_.forEachVoice([&](Voice& v) { v.sustainDown_ = down ? 1 : 0; });

    const bool aOn = arpA_.on();
    const bool bOn = arpB_.on();
    if (!aOn && !bOn) {
        voices_.sustainPedal(down);
        return;
    }
    // With an arpeggiator on, the pedal holds its notes instead of voices.
    if (voices_.sustain_ != 0) voices_.sustainPedal(false);
    if (aOn) arpA_.setPedalHold(down);
    if (bOn) arpB_.setPedalHold(down);
}

void Engine::clearHeldNotes() {
    heldNotes_.fill(HeldNote{});
    for (Arpeggiator* arp : {&arpA_, &arpB_}) {
        arp->clear();
        arp->refreshPattern();
        arp->publishDisplay();
    }
}

void Engine::releaseSoundingVoices() {
    voices_.forEachVoice([](Voice& v) {
        if (v.busy()) v.noteOff();
    });
    voices_.heldKeys_.clear();
    voices_.pedalNotes_.clear();
}

void Engine::allNotesOff() {
    clearHeldNotes();
    releaseSoundingVoices();
}

void Engine::allSoundOff() {
    clearHeldNotes();
    voices_.forEachVoice([](Voice& v) { v.reset(); });
    voices_.heldKeys_.clear();
    voices_.pedalNotes_.clear();
    voices_.lastMonoNote_ = -1;
}

void Engine::revoiceHeldNotes() {
    std::array<std::uint8_t, 128> order{};
    const std::size_t n = heldNotesOldestFirst(order);

    const bool mpe = mpeActive();
    for (std::size_t i = 0; i < n; ++i) {
        const HeldNote& held = heldNotes_[order[i]];
        if (mpe)
            voices_.noteOn(order[i], held.velocity, held.channel);
        else
            voices_.noteOn(order[i], held.velocity);
    }
    if (mpe) refreshMpeExpression();
}

}  // namespace vn
