// The arpeggiated block render: the block is cut wherever an arpeggiator event falls due, the due
// events play on the voice manager, and the pieces between them go through the voice loop, so
// notes start and stop on the exact sample of their step. Also the seeding of an arpeggiator from
// the held keys.

#include <algorithm>

#include "engine.h"

namespace vn {

void Engine::renderArp(const float* in, float* left, float* right, int n) {
    Arpeggiator* const arps[2] = {&arpA_, &arpB_};
    int pos = 0;
    while (pos < n) {
        drainArpEvents(pos);
        // The next event of either arpeggiator ends the piece; an idle or switched-off one
        // never shortens it.
        std::int64_t chunk = n - pos;
        for (const Arpeggiator* arp : arps) {
            if (!arp->on()) continue;
            const std::int64_t d = arp->samplesToNextEvent();
            if (d >= 0) chunk = std::min(chunk, d);
        }
        // Events due now were just drained; every schedule lies at least one sample ahead of
        // them, so the next pass advances.
        if (chunk <= 0) continue;
        const int c = static_cast<int>(chunk);
        voices_.render(in != nullptr ? in + pos : nullptr, left + pos, right != nullptr ? right + pos : nullptr, c);
        for (Arpeggiator* arp : arps) {
            if (!arp->on()) continue;
            arp->advanceClock(c);
            arp->publishDisplay();
        }
        pos += c;
    }
    // Events due exactly at the block's end play now, not in the next block.
    drainArpEvents(pos);
}

void Engine::drainArpEvents(int offset) {
    clockSeconds_ = (static_cast<double>(sampleClock_) + std::max(offset, 0)) / clockRate_;
    // Switched-off arpeggiators are drained too: their last note-offs play here.
    for (Arpeggiator* arp : {&arpA_, &arpB_}) {
        for (Arpeggiator::Event e = arp->popEvent(); e.valid; e = arp->popEvent()) {
            if (e.kind == Arpeggiator::kNoteOn) {
                voices_.noteOn(e.note, e.velocity, e.channel);
                if (mpeActive()) refreshMpeExpression();
            } else {
                voices_.noteOff(e.note, e.channel);
            }
        }
    }
    // "Arp Mod", "Arp Vel" and "Arp Gate" always follow arpeggiator A.
    voices_.arpMod_ = arpA_.stepMod();
    voices_.arpVelocity_ = arpA_.stepVelocity();
    voices_.arpGate_ = arpA_.gatedCount() > 0 ? 1.0f : 0.0f;
    const float mod = std::clamp(voices_.arpMod_, -1.0f, 1.0f);
    const float vel = std::clamp(voices_.arpVelocity_, 0.0f, 1.0f);
    const float gate = voices_.arpGate_;
    voices_.forEachVoice([&](Voice& v) {
        v.arpMod_ = mod;
        v.arpVel_ = vel;
        v.arpGate_ = gate;
    });
}

std::size_t Engine::heldNotesOldestFirst(std::array<std::uint8_t, 128>& order) const {
    // Insertion sort by stamp over ascending notes: equal stamps keep ascending note order.
    std::size_t n = 0;
    for (std::size_t note = 0; note < heldNotes_.size(); ++note) {
        if (heldNotes_[note].count == 0) continue;
        std::size_t pos = n++;
        for (; pos > 0 && heldNotes_[order[pos - 1]].order > heldNotes_[note].order; --pos) order[pos] = order[pos - 1];
        order[pos] = static_cast<std::uint8_t>(note);
    }
    return n;
}

void Engine::seedArp(Arpeggiator& arp, int lowest, int highest) {
    std::array<std::uint8_t, 128> order{};
    const std::size_t n = heldNotesOldestFirst(order);
    for (std::size_t i = 0; i < n; ++i) {
        const int note = order[i];
        if (note < lowest || note > highest) continue;
        const HeldNote& held = heldNotes_[order[i]];
        arp.noteOn(note, held.velocity, held.channel);
    }
}

bool Engine::arpSplitting() const { return arpDualMode_ == kArpSplit && arpA_.on() && arpB_.on(); }

void Engine::seedArpFromHeldNotes() { seedArp(arpA_, 0, arpSplitting() ? splitKey_ - 1 : 127); }

void Engine::seedArpBFromHeldNotes() { seedArp(arpB_, arpSplitting() ? splitKey_ : 0, 127); }

}  // namespace vn
