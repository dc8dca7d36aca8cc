#pragma once
// The oscilloscope's taps: three points of the engine's output path and eighteen signals inside
// a voice. The values are the interface's tap numbers; append only.

#include <cstdint>

namespace vn {

enum class ScopeTap : std::int32_t {
    Bus = 0,     // the voices' bus before the effects
    FxOut = 1,   // the effects chain's output
    Master = 2,  // the final output (written by the output stage)
    Osc1 = 3,
    Osc2 = 4,
    Osc3 = 5,
    Osc4 = 6,
    Noise = 7,
    Mixer = 8,
    RingMod = 9,
    Shaper1 = 10,
    Shaper2Pre = 11,
    Filter1 = 12,
    Filter2 = 13,
    FilterOut = 14,
    Shaper2Post = 15,
    VoiceOut = 16,
    Env1 = 17,
    Env2 = 18,
    Lfo1 = 19,
    CutoffMod = 20,
};

inline constexpr std::int32_t kScopeTapCount = 21;
inline constexpr std::int32_t kScopeCapacity = 2048;

constexpr bool isVoiceScopeTap(std::int32_t tap) { return tap >= 3 && tap <= 20; }

}  // namespace vn
