// The MPE zone configuration and the RPN messages that set it.

#include "mpe_state.h"

#include <algorithm>

#include "apply_conversions.h"

namespace vn {

namespace {

constexpr int kDataEntryMsb = 6;
constexpr int kDataEntryLsb = 38;
constexpr int kRpnLsb = 100;
constexpr int kRpnMsb = 101;
constexpr int kTimbre = 74;
constexpr std::int32_t kBendSensitivity = 0;  // RPN 0
constexpr std::int32_t kMpeConfiguration = 6;  // RPN 6
constexpr std::int32_t kMaxMembers = 15;

// The cast turns a negative channel into a huge unsigned number, so one comparison rejects both
// ends.
bool isChannel(int channel) { return static_cast<unsigned>(channel) < 16u; }

float rangeOf(float semitones) { return apply_detail::limit(semitones, 0.0f, MpeState::kMaxRange); }

}  // namespace

bool MpeState::isZoneOnlyCc(int controller) {
    switch (controller) {
        case 0: case 1: case 7: case 32: case 33: case 39: case 64: case 66: case 67:
        case 98: case 99: case 120: case 121: case 123:
            return true;
        default:
            return false;
    }
}

// The lower zone is tested first and wins wherever the two ranges would overlap. A zone with 15
// members reaches the opposite master: lower members 1..15 include channel 15. Inactive zones
// claim nothing, and a channel outside both gets zone -1.
MpeState::Role MpeState::roleOf(int channel) const {
    if (!isChannel(channel)) return {};
    const Zone& lower = zones[kLower];
    if (lower.active) {
        if (channel == 0) return {kLower, true};
        if (channel <= lower.members) return {kLower, false};
    }
    const Zone& upper = zones[kUpper];
    if (upper.active) {
        if (channel == 15) return {kUpper, true};
        if (channel >= 15 - upper.members) return {kUpper, false};
    }
    return {};
}

// The channel indexes the arrays unchecked, so it must already be 0..15. Both halves have to
// match; the 127/127 start value therefore selects neither RPN handled here.
bool MpeState::rpnSelected(int channel, std::int32_t msb, std::int32_t lsb) const {
    const auto c = static_cast<std::size_t>(channel);
    return rpnMsb[c] == msb && rpnLsb[c] == lsb;
}

// RPN selection and data entry are handled before the role lookup because a zone must be
// configurable on channel 0 or 15 while no zone is active yet.
int MpeState::controlChange(int channel, int controller, int value, bool& zoneChanged) {
    zoneChanged = false;
    if (!isChannel(channel)) return kNotMpe;
    value = std::clamp(value, 0, 127);
    const auto c = static_cast<std::size_t>(channel);
    switch (controller) {
        // The selection stays until it is overwritten, so several data entries can follow one
        // selection.
        case kRpnMsb: rpnMsb[c] = value; return kConsumed;
        case kRpnLsb: rpnLsb[c] = value; return kConsumed;
        case kDataEntryMsb: return dataEntryMsb(channel, value, zoneChanged) ? kConsumed : kNotMpe;
        case kDataEntryLsb: return dataEntryLsb(channel, value) ? kConsumed : kNotMpe;
        default: break;
    }

    const Role role = roleOf(channel);
    if (!role.any()) return kNotMpe;
    if (controller == kTimbre) {
        // Centre 64 maps to 0, 0 to -1 and 127 to 63/64, just under 1.
        const float t = static_cast<float>(value - 64) / 64.0f;
        (role.master ? zones[static_cast<std::size_t>(role.zone)].masterTimbre : timbre[c]) = t;
        return kTimbreStored;
    }
    // Zone-wide controllers count on the master channel only.
    if (!role.master && isZoneOnlyCc(controller)) return kZoneCcOnMember;
    return kNotMpe;
}

// Only ever raises zoneChanged; controlChange clears it beforehand.
bool MpeState::dataEntryMsb(int channel, int value, bool& zoneChanged) {
    if (rpnSelected(channel, 0, kMpeConfiguration)) {
        // Only the two master channels configure a zone; elsewhere the message is taken and dropped.
        if (channel == 0 || channel == 15) {
            // The value is the member count, so 0 switches the zone off.
            configureZone(channel == 15 ? kUpper : kLower, value);
            zoneChanged = true;
        }
        return true;
    }
    if (!rpnSelected(channel, 0, kBendSensitivity)) return false;
    const Role role = roleOf(channel);
    if (!role.any()) return false;
    Zone& z = zones[static_cast<std::size_t>(role.zone)];
    const float r = static_cast<float>(std::min(value, static_cast<int>(kMaxRange)));
    if (role.master) {
        // Setting the coarse part together with the range drops cents from an earlier LSB.
        z.masterRange = z.masterCoarse = r;
        z.masterRangeByRpn = true;
    } else {
        // One member channel sets the range for all members of its zone.
        z.memberRange = z.memberCoarse = r;
        z.memberRangeByRpn = true;
    }
    return true;
}

bool MpeState::dataEntryLsb(int channel, int value) {
    if (rpnSelected(channel, 0, kMpeConfiguration)) return true;  // the configuration has no fine part
    if (!rpnSelected(channel, 0, kBendSensitivity)) return false;
    const Role role = roleOf(channel);
    if (!role.any()) return false;
    Zone& z = zones[static_cast<std::size_t>(role.zone)];
    // Cents are added to the coarse part, not to the current range, so repeats don't pile up:
    // coarse 48 with LSB 50 gives 48.5, and a following LSB 25 gives 48.25. At coarse 96 the limit
    // swallows them.
    const float cents = static_cast<float>(value) / 100.0f;
    if (role.master) {
        z.masterRange = rangeOf(z.masterCoarse + cents);
        z.masterRangeByRpn = true;
    } else {
        z.memberRange = rangeOf(z.memberCoarse + cents);
        z.memberRangeByRpn = true;
    }
    return true;
}

void MpeState::configureZone(int zone, int members) {
    const std::int32_t n = std::clamp(members, 0, kMaxMembers);
    const bool upper = zone == kUpper;
    // Runs before the other zone is fitted, so the newest configuration takes precedence.
    resetZone(zones[upper ? kUpper : kLower], members >= 1, n);
    Zone& other = zones[upper ? kLower : kUpper];
    if (members >= 1 && other.active) {
        // Both zones together hold at most 14 members besides the two masters.
        const std::int32_t room = n < kMaxMembers ? 14 - n : 0;
        if (other.members > room) {
            other.members = room;
            other.active = room > 0;
        }
    }
    clearChannels();
}

void MpeState::configureFromParams(int zone, int members) {
    const std::int32_t n = std::clamp(members, 0, kMaxMembers);
    // -1 matches neither index, so OFF resets both zones in the loop below.
    const int chosen = zone == 0 ? -1 : (zone == 1 ? kLower : kUpper);
    // A zone without members is no zone: the chosen one stays inactive at 0 members.
    for (int k = kLower; k <= kUpper; ++k)
        resetZone(zones[static_cast<std::size_t>(k)], k == chosen && n > 0, k == chosen ? n : 0);
    clearChannels();
}

void MpeState::setDefaultRanges(float master, float member) {
    defaultMasterRange = rangeOf(master);
    defaultMemberRange = rangeOf(member);
    for (Zone& z : zones) {
        // The coarse part follows too, so a later LSB adds its cents to the new default.
        if (!z.masterRangeByRpn) z.masterRange = z.masterCoarse = defaultMasterRange;
        if (!z.memberRangeByRpn) z.memberRange = z.memberCoarse = defaultMemberRange;
    }
}

void MpeState::resetZone(Zone& z, bool active, std::int32_t members) const {
    // Assigning a fresh Zone also clears the by-RPN flags, which lets later parameter defaults
    // apply again.
    z = Zone{};
    z.active = active;
    z.members = members;
    z.masterRange = z.masterCoarse = defaultMasterRange;
    z.memberRange = z.memberCoarse = defaultMemberRange;
}

// Covers all 16 channels, including those of a zone that did not change. The RPN selections are
// left alone.
void MpeState::clearChannels() {
    bend.fill(0.0f);
    pressure.fill(0.0f);
    timbre.fill(0.0f);
}

}  // namespace vn
