#pragma once
// The voice's patch-surface sections: the runs of modulation destinations that the tick applies
// section by section.

#include <array>
#include <cstdint>

#include "mod_routing.h"

namespace vn::voice_detail {

// The patch-surface sections, each a run of destinations; bit s of a section mask stands for
// section s.
enum PatchSection : std::int32_t {
    kLfoRateSection = 0,     // LFO 1 and LFO 2 rates
    kCvOffsetSection = 1,    // the CV amplifiers' offsets
    kRingCombSection = 2,    // ring-modulator mix, combiner blend
    kShRateSection = 3,      // the sample-and-hold clock
    kFilterSection = 4,      // vowels and envelope depths
    kMixerSection = 5,       // noise, feedback, external and spare levels
    kEnvelopeSection = 6,    // punch and hold
    kPulseWidthSection = 7,  // PWM and PW depth
    kLfoShapeSection = 8,    // LFO 1 and LFO 2 smooth, analog, spread
    kRampSection = 9,        // ramp 1's segments
    kLagSection = 10,        // the lags' rise and fall
    kShDroopSection = 11,    // the sample-and-hold droop
    kRingSection = 12,       // AM blend, imbalance, transformer
    kCombSection = 13,       // the combiner's attenuators
    kLfo3Section = 14,       // LFO 3's rate, smooth, analog and spread
};

constexpr std::uint32_t sectionBit(PatchSection s) { return 1u << s; }

// The sections applyPatchSurfaceFromEnvelopes runs: every section from the envelopes on (the
// others are applied inline in applyRunningPatchSurface).
inline constexpr std::uint32_t kFromEnvelopeSections =
    sectionBit(kEnvelopeSection) | sectionBit(kPulseWidthSection) | sectionBit(kLfoShapeSection) |
    sectionBit(kRampSection) | sectionBit(kLagSection) | sectionBit(kShDroopSection) | sectionBit(kRingSection) |
    sectionBit(kCombSection) | sectionBit(kLfo3Section);

// A section's destinations [begin, end), from its first and last.
struct PatchSectionRange {
    std::uint16_t begin;
    std::uint16_t end;
};
constexpr PatchSectionRange sectionOf(ModDestination first, ModDestination last) {
    return {toIndex(first), static_cast<std::uint16_t>(toIndex(last) + 1)};
}

// The sections' destinations, in section order. Section 5's run also holds Osc4Fm (the tick applies
// it), section 9's the four Ramp 2 destinations (kept in the list, but no module reads them since
// Ramp 2 was removed) and section 13's the bus heads' three (the effects chain's).
inline constexpr std::array<PatchSectionRange, 15> kPatchSectionRanges = [] {
    using D = ModDestination;
    return std::array<PatchSectionRange, 15>{
        sectionOf(D::Lfo1Rate, D::Lfo2Rate),        sectionOf(D::Vca1Offset, D::Vca2Offset),
        sectionOf(D::RingMix, D::CombBlend),        sectionOf(D::ShRate, D::ShRate),
        sectionOf(D::FilterVowel, D::EnvToCutoff2), sectionOf(D::Osc4Fm, D::SpareLevel),
        sectionOf(D::Env1Punch, D::Env3Hold),       sectionOf(D::Osc1Pwm, D::Osc4PwDepth),
        sectionOf(D::Lfo1Smooth, D::Lfo2Spread),    sectionOf(D::Ramp1Up, D::Ramp2Rest),
        sectionOf(D::Slew1Rise, D::Slew2Fall),      sectionOf(D::ShDroop, D::ShDroop),
        sectionOf(D::RingAmBlend, D::RingXfmrHz),   sectionOf(D::CombAttenA, D::CharacterWidth),
        sectionOf(D::Lfo3Rate, D::Lfo3Spread),
    };
}();

}  // namespace vn::voice_detail
