#pragma once
// MIDI Polyphonic Expression: the zones and the expression values each channel last sent.
//
// Placeholder: the zone configuration (RPN 6 and RPN 0, the engine-interface and parameter
// configuration) comes with the MPE layer. Until then no zone is ever active, every controller is a
// plain one, and only the per-channel values the engine's handlers store exist.

#include <array>

namespace vn {

struct MpeState {
    static constexpr int kChannels = 16;

    // controlChange results.
    enum CcResult : int { kConsumed = 0, kZoneCcOnMember = 1, kTimbreStored = 2, kNotMpe = 3 };

    // Sees every controller before the engine's fixed meanings; zoneChanged reports a new zone
    // configuration.
    int controlChange(int channel, int controller, int value, bool& zoneChanged) {
        (void)channel;
        (void)controller;
        (void)value;
        zoneChanged = false;
        return kNotMpe;
    }

    // A member channel of an active zone.
    bool isMemberChannel(int channel) const {
        (void)channel;
        return false;
    }

    std::array<float, kChannels> bend{};      // -1..1
    std::array<float, kChannels> pressure{};  // 0..1
    std::array<float, kChannels> timbre{};    // -1..1
};

}  // namespace vn
