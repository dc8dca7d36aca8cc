// The MPE zone records: channel roles, and the zone settings the parameters make.

#include <gtest/gtest.h>

#include "mpe_state.h"

namespace vn {
namespace {

TEST(MpeState, ChannelRoles) {
    MpeState s;
    s.configureZone(MpeState::kLower, 3);
    s.configureZone(MpeState::kUpper, 2);
    struct Case {
        int channel, zone;
        bool master;
    };
    const Case cases[] = {{0, 0, true},   {1, 0, false},  {3, 0, false},  {4, -1, false}, {12, -1, false},
                          {13, 1, false}, {14, 1, false}, {15, 1, true},  {-1, -1, false}, {16, -1, false}};
    for (const Case& c : cases) {
        const MpeState::Role r = s.roleOf(c.channel);
        EXPECT_EQ(r.zone, c.zone) << c.channel;
        EXPECT_EQ(r.master, c.master) << c.channel;
    }
    // Member channels take zone-wide controllers no longer; other channels still do.
    bool changed = true;
    EXPECT_EQ(s.controlChange(2, 64, 127, changed), MpeState::kZoneCcOnMember);
    EXPECT_FALSE(changed);
    EXPECT_EQ(s.controlChange(0, 64, 127, changed), MpeState::kNotMpe);
    EXPECT_EQ(s.controlChange(8, 64, 127, changed), MpeState::kNotMpe);
    EXPECT_EQ(s.controlChange(2, 11, 127, changed), MpeState::kNotMpe);
}

TEST(MpeState, ParameterZoneWithoutMembersStaysInactive) {
    MpeState s;
    s.configureZone(MpeState::kUpper, 4);
    s.configureFromParams(1, 0);  // LOWER with no member channel is no zone at all
    EXPECT_FALSE(s.zones[MpeState::kLower].active);
    EXPECT_EQ(s.zones[MpeState::kLower].members, 0);
    EXPECT_FALSE(s.anyActive());
    s.configureFromParams(2, 0);
    EXPECT_FALSE(s.anyActive());

    s.configureFromParams(2, 20);  // UPPER: members clamped, the lower zone cleared
    EXPECT_TRUE(s.zones[MpeState::kUpper].active);
    EXPECT_EQ(s.zones[MpeState::kUpper].members, 15);
    EXPECT_FALSE(s.zones[MpeState::kLower].active);
}

}  // namespace
}  // namespace vn
