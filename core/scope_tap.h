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

// A tap's id and display name as the interface reports them.
struct ScopeTapInfo {
    const char* id;
    const char* name;
};

inline constexpr ScopeTapInfo kScopeTapInfo[kScopeTapCount] = {
    {"bus", "Bus (pre-FX)"},
    {"fx_out", "FX Out"},
    {"master", "Master"},
    {"osc1", "Osc 1"},
    {"osc2", "Osc 2"},
    {"osc3", "Osc 3"},
    {"osc4", "Osc 4"},
    {"noise", "Noise"},
    {"mixer", "Mixer"},
    {"ring_mod", "Ring Mod"},
    {"shaper1", "Shaper 1"},
    {"shaper2_pre", "Shaper 2 (pre)"},
    {"filter1", "Filter 1"},
    {"filter2", "Filter 2"},
    {"filter_out", "Filter Out"},
    {"shaper2_post", "Shaper 2 (post)"},
    {"voice_out", "Voice Out"},
    {"env1", "Env 1"},
    {"env2", "Env 2"},
    {"lfo1", "LFO 1"},
    {"cutoff_mod", "Cutoff Mod"},
};

// The tap's id and name; empty texts for a value outside 0..20.
constexpr ScopeTapInfo scopeTapInfo(ScopeTap tap) {
    const auto t = static_cast<std::uint32_t>(tap);
    return t < static_cast<std::uint32_t>(kScopeTapCount) ? kScopeTapInfo[t] : ScopeTapInfo{"", ""};
}

// 0 for the engine taps, 1 for the voice taps, -1 for a value outside 0..20.
constexpr std::int32_t scopeTapDomain(std::int32_t tap) {
    if (static_cast<std::uint32_t>(tap) >= static_cast<std::uint32_t>(kScopeTapCount)) return -1;
    return isVoiceScopeTap(tap) ? 1 : 0;
}

}  // namespace vn
