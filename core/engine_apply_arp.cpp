// Sections of the application pass for the two arpeggiators: their settings, the step sequencer,
// the dual mode and split key, and the start and stop of arpeggiation.

#include <algorithm>

#include "apply_conversions.h"
#include "engine.h"

namespace vn {

namespace {

using apply_detail::flag;
using apply_detail::limit;
using apply_detail::roundClamped;

// The parameters one arpeggiator shares with the other.
struct ArpIds {
    std::int32_t rate, octaves, gate, latch, grace, rateMode, hz, swing, chance, ratchet, octMode, steps;
};

// The rows of one arpeggiator's settings, in their order; each setter acts only on a change.
template <class Read>
void applyArpRows(Arpeggiator& arp, const ArpIds& id, double tempo, Read val) {
    arp.setTempo(tempo);
    arp.setRateIndex(roundClamped(val(id.rate), 0, 5));
    arp.setOctaves(roundClamped(val(id.octaves), 1, 4));
    arp.setGate(val(id.gate));
    arp.setLatch(flag(val(id.latch)));
    arp.setGraceMs(val(id.grace));
    arp.setFreeClock(apply_detail::roundHalf(val(id.rateMode)) > 0);
    arp.setFreeHz(apply_detail::arpFreeHz(val(id.hz)));
    arp.setSwing(val(id.swing));
    arp.setChance(val(id.chance));
    arp.setRatchet(roundClamped(val(id.ratchet), 0, 4));
    arp.setOctaveOrder(roundClamped(val(id.octMode), 0, 2));
    arp.setSteps(roundClamped(val(id.steps), 0, 16));
}

// The arpeggiator mode of an on switch and a kArpMode choice: 0 while off.
std::int32_t arpModeOf(bool on, float mode) { return on ? roundClamped(mode, 0, 12) + 1 : 0; }

}  // namespace

void Engine::applyArpSettings() {
    const auto val = [this](std::int32_t i) { return pv(i); };

    applyArpRows(arpA_,
                 {p_.arpRate, p_.arpOctaves, p_.arpGate, p_.arpLatch, p_.arpGrace, p_.arpRateMode, p_.arpHz,
                  p_.arpSwing, p_.arpChance, p_.arpRatchet, p_.arpOctMode, p_.arpSteps},
                 tempoBpm_, val);
    arpA_.setMode(arpModeOf(flag(val(p_.arpOn)), val(p_.arpMode)));
    arpA_.setSeqMode(roundClamped(val(p_.arpSeqMode), 0, 2));
    arpA_.setSeqLength(roundClamped(val(p_.arpSeqLength), 1, 16));
    for (std::size_t i = 0; i < Arpeggiator::kSeqSteps; ++i) {
        Arpeggiator::SeqStep s;
        s.action = static_cast<std::uint8_t>(roundClamped(val(p_.arpStepAction[i]), 0, 3));
        s.semitones = static_cast<std::int8_t>(std::clamp(apply_detail::roundAway(val(p_.arpStepSemi[i])), -24, 24));
        s.velocity = limit(val(p_.arpStepVel[i]), 0.0f, 1.0f);
        s.gate = limit(val(p_.arpStepGate[i]), 0.05f, 1.0f);
        s.ratchet = static_cast<std::uint8_t>(std::clamp(apply_detail::roundHalf(val(p_.arpStepRatchet[i])) + 1, 1, 4));
        s.chance = limit(val(p_.arpStepProb[i]), 0.0f, 1.0f);
        s.mod = limit(val(p_.arpStepMod[i]), -1.0f, 1.0f);
        arpA_.setSeqStep(static_cast<std::int32_t>(i), s);
    }

    arpDualMode_ = static_cast<std::uint8_t>(roundClamped(val(p_.arpDualMode), 0, 3));
    splitKey_ = roundClamped(val(p_.arpSplitKey), 0, 127);

    applyArpRows(arpB_,
                 {p_.arpBRate, p_.arpBOctaves, p_.arpBGate, p_.arpBLatch, p_.arpBGrace, p_.arpBRateMode, p_.arpBHz,
                  p_.arpBSwing, p_.arpBChance, p_.arpBRatchet, p_.arpBOctMode, p_.arpBSteps},
                 tempoBpm_, val);
    // In SINGLE only arpeggiator A runs.
    arpB_.setMode(arpModeOf(flag(val(p_.arpBOn)) && arpDualMode_ != Engine::kArpSingle, val(p_.arpBMode)));
}

void Engine::applyArpTransitions(bool wasA, bool wasB) {
    const bool nowOn = arpA_.on() || arpB_.on();
    if ((wasA || wasB) && !nowOn) {
        // Arpeggiation stops: the last note-offs play, and the keys still down sound again.
        drainArpEvents(0);
        arpA_.setPedalHold(false);
        arpB_.setPedalHold(false);
        revoiceHeldNotes();
        if (sustain_) voices_.sustain_ = 1;
        return;
    }
    if (!wasA && !wasB && nowOn) {
        // Arpeggiation starts: the arpeggiators take the held keys over from the voices.
        if (voices_.sustain_ != 0) voices_.sustainPedal(false);
        releaseSoundingVoices();
    }
    switchArp(arpA_, wasA);
    switchArp(arpB_, wasB);
}

void Engine::switchArp(Arpeggiator& arp, bool wasOn) {
    if (wasOn && !arp.on()) {
        drainArpEvents(0);
        arp.setPedalHold(false);
    } else if (!wasOn && arp.on()) {
        arp.setPedalHold(sustain_);
        if (&arp == &arpA_)
            seedArpFromHeldNotes();
        else
            seedArpBFromHeldNotes();
    }
}

}  // namespace vn
