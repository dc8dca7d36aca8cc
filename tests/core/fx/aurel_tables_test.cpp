// The reverb's constant tables: the mode rows, the computed room and shape-bank reflections, the
// shape interpolation of the tank's line factors, and the shimmer scales.

#include "fx/aurel_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace aurelis {
namespace {

// Pins the constant tables by spot values and by the rules their computed entries obey: order in
// time, counts, normalised loudness and interpolation between archetypes. The two reflection tests
// share this helper, which sums the squared gains into one output channel over a half-open range
// of taps, gLL and gLR for the left or gRL and gRR for the right.
double channelEnergy(const EarlyTap* first, const EarlyTap* last, bool left) {
    double s = 0.0;
    for (const EarlyTap* t = first; t != last; ++t)
        s += left ? t->gLL * t->gLL + t->gLR * t->gLR : t->gRL * t->gRL + t->gRR * t->gRR;
    return s;
}

TEST(AurelTables, ModeRowsCarryTheirKeysAndCharacter) {
    const char* keys[] = {"hall", "bloom", "cosmic", "chorus", "plate", "vintage", "room", "gated", "reverse", "realRoom"};
    const auto& m = modes();
    // A row's position is its mode number, so reordering the rows would change what a stored mode
    // selects.
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(m[static_cast<std::size_t>(i)].name, keys[i]);
    EXPECT_EQ(m[kVintage].bits, 11);
    EXPECT_EQ(m[kVintage].dampingFloor, 0.35);
    EXPECT_EQ(m[kGated].envelope, kGate);
    EXPECT_EQ(m[kReverse].envelope, kReverseSwell);
    EXPECT_EQ(m[kCosmic].lineMs[7], 733.0);
    EXPECT_EQ(m[kBloom].diffuserLeftMs.size(), 5u);
    EXPECT_EQ(m[kRealRoom].diffuserRightMs.size(), 3u);
    EXPECT_TRUE(m[kRealRoom].roomScaled);
    EXPECT_EQ(m[kRealRoom].taps.size(), 64u);
    // Asserted rather than expected, because the next lines index into the list.
    ASSERT_EQ(m[kRoom].taps.size(), 7u);
    EXPECT_EQ(m[kRoom].taps[0].tL, 9.7);
    EXPECT_EQ(m[kRoom].taps[0].gRR, 0.12);
    EXPECT_TRUE(m[kHall].taps.empty());
    ASSERT_EQ(defaultEarlyTaps().size(), 6u);
    EXPECT_EQ(defaultEarlyTaps()[5].tR, 45.1);
    EXPECT_EQ(defaultEarlyTaps()[5].gRR, 0.085);
}

TEST(AurelTables, RoomTapsAreTheSixtyFourEarliestImagesNormalised) {
    const std::vector<EarlyTap> taps = realRoomTaps();
    ASSERT_EQ(taps.size(), 64u);
    // Strictly rising sums of the two arrival times also rule out two taps with equal sums.
    for (std::size_t i = 1; i < taps.size(); ++i)
        EXPECT_LT(taps[i - 1].tL + taps[i - 1].tR, taps[i].tL + taps[i].tR) << i;
    // One scale serves both channels: the louder reaches an energy of 0.58 squared, 0.3364, and
    // the other stays at or below it, which keeps the balance between them.
    const double louder = std::max(channelEnergy(taps.data(), taps.data() + 64, true),
                                   channelEnergy(taps.data(), taps.data() + 64, false));
    EXPECT_NEAR(louder, 0.58 * 0.58, 1e-12);
    // The earliest image is the floor's or a near wall's, a few metres away.
    EXPECT_GT(taps[0].tL, 5.0);
    EXPECT_LT(taps[0].tL, 20.0);
}

TEST(AurelTables, StudioBankHasFortySixImagesThenThreeSilentObjects) {
    const std::array<EarlyTap, kBankTaps> taps = shapeBankTaps(shapeArchetypes()[0].geometry);
    for (int i = 0; i < 46; ++i) EXPECT_GT(taps[static_cast<std::size_t>(i)].gLL, 0.0) << i;
    // The bank has a fixed size, so a geometry whose objects are silent still fills the last three
    // places, with zero gains but real arrival times.
    for (int i = 46; i < 49; ++i) {
        const EarlyTap& t = taps[static_cast<std::size_t>(i)];
        EXPECT_EQ(t.gLL + t.gLR + t.gRL + t.gRR, 0.0) << i;
        EXPECT_GT(t.tL, 0.0);
    }
    const double louder = std::max(channelEnergy(taps.data(), taps.data() + 49, true),
                                   channelEnergy(taps.data(), taps.data() + 49, false));
    EXPECT_NEAR(louder, 0.58 * 0.58, 1e-12);
    // The corridor's first object sounds.
    const std::array<EarlyTap, kBankTaps> corridor = shapeBankTaps(shapeArchetypes()[1].geometry);
    EXPECT_GT(corridor[46].gLL, 0.0);
    EXPECT_NEAR(corridor[46].gLR / corridor[46].gLL, 0.205 / 0.795, 1e-12);
}

TEST(AurelTables, LineFactorsMorphBetweenTheArchetypes) {
    const auto& a = shapeArchetypes();
    for (int j = 0; j < 8; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(lineFactor(0.0, j), 1.0);
        EXPECT_NEAR(lineFactor(1.0 / 3.0, j), a[1].lineFactors[j], 1e-12);
        EXPECT_NEAR(lineFactor(1.0, j), a[3].lineFactors[j], 1e-12);
        // The four archetypes sit at shapes 0, 1/3, 2/3 and 1, so shape 0.05 lies 3 x 0.05 = 0.15
        // of the way from the first to the second.
        const double v = a[0].lineFactors[j] + 0.15 * (a[1].lineFactors[j] - a[0].lineFactors[j]);
        // Near shape 0 only part of the departure from 1 applies, a third of it at 0.05: a v of
        // 1.3 would give 1.1. This lets the factor start at exactly 1 at shape 0.
        EXPECT_NEAR(lineFactor(0.05, j), 1.0 + (v - 1.0) / 3.0, 1e-12);
    }
    // Shape 0.5 is halfway between the second and third archetypes, so the first dimension is the
    // mean of 14.0 and 6.4, which is 10.2.
    EXPECT_NEAR(shapeGeometry(0.5).dims[0], 0.5 * (14.0 + 6.4), 1e-12);
    EXPECT_EQ(shapeGeometry(0.5).objects[2].z, 1.4);
}

TEST(AurelTables, ShimmerScales) {
    const auto& s = shimmerScales();
    // Empty means no snapping: the chromatic setting leaves the pitch as set.
    EXPECT_TRUE(s[0].empty());
    EXPECT_EQ(s[1], (std::vector<int>{0, 2, 4, 5, 7, 9, 11, 12}));
    EXPECT_EQ(s[2], (std::vector<int>{0, 2, 3, 5, 7, 8, 10, 12}));
    EXPECT_EQ(s[3], (std::vector<int>{0, 2, 4, 7, 9, 12}));
    EXPECT_EQ(s[4], (std::vector<int>{0, 5, 7, 12}));
}

}  // namespace
}  // namespace aurelis
