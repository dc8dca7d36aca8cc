#pragma once
// MIDI Polyphonic Expression: the two zones, the expression values each channel last sent and the
// registered-parameter (RPN) messages that configure zones and bend ranges.
//
// Channels are 0..15: the lower zone has master 0 and members 1..n, the upper zone master 15 and
// members 15-m..14. Everything here runs on the thread that drives the engine and never allocates.

#include <array>
#include <cstdint>

namespace vn {

struct MpeState {
    static constexpr int kChannels = 16;
    static constexpr int kLower = 0;
    static constexpr int kUpper = 1;
    static constexpr float kMaxRange = 96.0f;  // semitones
    static constexpr std::int32_t kNoRpn = 127;

    // controlChange results.
    enum CcResult : int { kConsumed = 0, kZoneCcOnMember = 1, kTimbreStored = 2, kNotMpe = 3 };

    struct Zone {
        bool active = false;
        std::int32_t members = 0;  // 0..15
        float masterRange = 2.0f;  // semitones, 0..96
        float memberRange = 48.0f;
        float masterBend = 0.0f;      // -1..1, as last received on the master channel
        float masterPressure = 0.0f;  // 0..1
        float masterTimbre = 0.0f;    // -1..1
        // The whole semitones a data-entry MSB set last; a data-entry LSB adds cents to them.
        float masterCoarse = 2.0f;
        float memberCoarse = 48.0f;
        // A range received by RPN 0 is kept over the parameter defaults until the zone is reconfigured.
        bool masterRangeByRpn = false;
        bool memberRangeByRpn = false;
    };

    // What a channel is to the zones: zone kLower or kUpper (-1 none), master or member.
    struct Role {
        int zone = -1;
        bool master = false;
        bool any() const { return zone >= 0; }
    };

    // Sees every controller before the engine's fixed meanings; returns a CcResult. zoneChanged
    // reports a new zone configuration.
    int controlChange(int channel, int controller, int value, bool& zoneChanged);
    // Data entry MSB (controller 6) with value 0..127: the selected RPN 6 or RPN 0. False when the
    // message is no MPE matter.
    bool dataEntryMsb(int channel, int value, bool& zoneChanged);
    // Controllers that only a zone's master channel may send.
    static bool isZoneOnlyCc(int controller);

    // RPN 6 and the engine interface: zone kUpper or kLower gets `members` (clamped to 0..15)
    // member channels, active from 1; the other zone shrinks to make room. Clears every channel.
    void configureZone(int zone, int members);
    // The parameters: zone 0 OFF, 1 LOWER, anything else UPPER; the chosen zone is active only
    // with at least one member, the other is cleared. Clears every channel.
    void configureFromParams(int zone, int members);
    // The default ranges from the parameters, clamped to 0..96; every range not set by RPN follows.
    void setDefaultRanges(float master, float member);

    Role roleOf(int channel) const;
    // A member channel of an active zone.
    bool isMemberChannel(int channel) const {
        const Role r = roleOf(channel);
        return r.any() && !r.master;
    }
    bool anyActive() const { return zones[kLower].active || zones[kUpper].active; }

    std::array<Zone, 2> zones{};  // lower, upper
    std::array<float, kChannels> bend{};      // -1..1
    std::array<float, kChannels> pressure{};  // 0..1
    std::array<float, kChannels> timbre{};    // -1..1
    // The RPN each channel selected (controllers 101 and 100); 127/127 selects none.
    std::array<std::int32_t, kChannels> rpnMsb = noRpn();
    std::array<std::int32_t, kChannels> rpnLsb = noRpn();
    // Ranges a newly configured zone starts with: `pitch_bend_range` and `mpe_bend_range`.
    float defaultMasterRange = 2.0f;
    float defaultMemberRange = 48.0f;

private:
    static constexpr std::array<std::int32_t, kChannels> noRpn() {
        std::array<std::int32_t, kChannels> a{};
        a.fill(kNoRpn);
        return a;
    }
    // Data entry LSB (controller 38): cents added to the selected RPN 0 range.
    bool dataEntryLsb(int channel, int value);
    // Inactive or freshly configured: default ranges, no RPN ranges, no master expression.
    void resetZone(Zone& z, bool active, std::int32_t members) const;
    void clearChannels();
    bool rpnSelected(int channel, std::int32_t msb, std::int32_t lsb) const;
};

}  // namespace vn
