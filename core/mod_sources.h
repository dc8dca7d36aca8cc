#pragma once
// The modulation sources. Append only: the numbers are stored in host states, patch files and the
// page, index for index. A retired source keeps its number and is refused; it is never reused.

#include <cstdint>

#include "param_choices.h"

namespace vn {

enum class ModSource : std::uint16_t {
    Lfo1 = 0,
    Env1 = 1,          // amplifier envelope
    Env2 = 2,          // filter envelope
    Velocity = 3,
    KeyFollow = 4,     // octaves from A4
    RandomNote = 5,
    StackIndex = 6,
    PitchBend = 7,     // raw -1..1, not scaled by the bend range
    ModWheel = 8,
    Aftertouch = 9,
    Env3 = 10,
    EnvFollower = 11,
    Ramp1 = 12,
    Ramp2 = 13,        // retired
    SampleHold = 14,
    Lag1 = 15,
    Lag2 = 16,
    Noise = 17,        // patching it takes the noise out of the audio mix
    CvAmp1 = 18,
    CvAmp2 = 19,
    Lfo2 = 20,
    Mapper = 21,
    Macro1 = 22,
    Macro2 = 23,
    Macro3 = 24,
    Macro4 = 25,
    KeyFollow2 = 26,
    Timbre = 27,
    Alternate = 28,
    Gate = 29,
    Drift = 30,
    Combiner = 31,
    Osc1 = 32,         // 32..42 run at audio rate
    Osc2 = 33,
    Osc3 = 34,
    Osc4 = 35,
    Mix = 36,
    Ring = 37,
    Shape1 = 38,
    Shape2 = 39,
    Filt1 = 40,
    Filt2 = 41,
    Ext = 42,
    ArpMod = 43,
    ArpVel = 44,
    ArpGate = 45,
    WahFollower = 46,  // block rate, one block late
    ModFxLfo = 47,     // block rate, one block late
    SustainPedal = 48,
    Lfo3 = 49,
};

inline constexpr std::uint16_t kModSourceCount = 50;

// The audio-rate sources, one bit per source number.
inline constexpr std::uint64_t kModSourceAudioMask = 0x7ff00000000ull;

constexpr std::uint16_t toIndex(ModSource s) { return static_cast<std::uint16_t>(s); }

// The source labels are the choice list's texts, in enumeration order.
static_assert(param_choices::kModSource.size() == kModSourceCount);
static_assert(toIndex(ModSource::Lfo3) + 1 == kModSourceCount);
static_assert(kModSourceAudioMask == (((std::uint64_t{1} << (toIndex(ModSource::Ext) + 1)) - 1) &
                                      ~((std::uint64_t{1} << toIndex(ModSource::Osc1)) - 1)));

}  // namespace vn
