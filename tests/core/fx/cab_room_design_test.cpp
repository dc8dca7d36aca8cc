// The room's design tables: lengths per rate, the TRACKING reflections at 48 kHz for both
// microphones, the morph segments and what seeding a shape loads, at the rates in use.

#include "fx/cab_room_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "fx/cab.h"
#include "test_context.h"

namespace vn {
namespace {

using namespace cab_detail;

// A five-decimal reference is off by at most half of its last digit: 0.49273 can stand for
// anything from 0.492725 to 0.492735, hence 5e-6.
constexpr float kGainTol = 5e-6f;  // the reference gains carry five decimals

TEST(CabRoomDesign, LengthsPerRate) {
    struct Case {
        double rate;
        float depth;
        int guard, line, diffuser, diffuserLine, window;
    };
    // Depth and window scale with the rate: 44100 / 1500 = 29.4 and 44100 / 12 = 3675. The guard
    // is the depth rounded up plus 2, so 29.4 gives 30 + 2 = 32. Both line lengths are powers of
    // two, which is why 44.1 and 48 kHz share theirs.
    const Case cases[] = {
        {44100.0, 29.4f, 32, 16384, 208, 1024, 3675},
        {48000.0, 32.0f, 34, 16384, 226, 1024, 4000},
        {96000.0, 64.0f, 66, 32768, 452, 2048, 8000},
    };
    for (const Case& c : cases) {
        const float depth = airDriftDepth(c.rate);
        EXPECT_FLOAT_EQ(depth, c.depth) << c.rate;
        EXPECT_EQ(airGuard(depth), c.guard) << c.rate;
        EXPECT_EQ(airLineLength(c.rate, depth), c.line) << c.rate;
        EXPECT_EQ(airDiffuserDelay(c.rate), c.diffuser) << c.rate;
        // Takes the expected delay rather than the computed one, so a wrong delay does not fail
        // this check as well.
        EXPECT_EQ(airDiffuserLength(c.diffuser), c.diffuserLine) << c.rate;
        EXPECT_EQ(airMorphWindow(c.rate), c.window) << c.rate;
    }
}

TEST(CabRoomDesign, TrackingReflectionsAt48kHz) {
    struct Case {
        int channel;
        int delays[6];
        float gains[6];  // left only; the right row checks delays
    };
    // The right row's empty gains become zeros and must not be compared, which is why the gain
    // check below runs for channel 0 only.
    const Case cases[] = {
        {0, {111, 154, 234, 329, 455, 881}, {0.49273f, 0.42637f, 0.34169f, 0.27629f, 0.22047f, 0.13099f}},
        {1, {108, 204, 239, 324, 430, 817}, {}},
    };
    for (const Case& c : cases) {
        AirTap taps[kAirMaxTaps];
        // Starts at a value that cannot pass, so a build that leaves it unset fails the check for
        // 6.
        int first = -1;
        const int n = buildAirTaps(kAirRooms[0], c.channel, 48000.0, 16384, 34, taps, kAirMaxTaps, &first);
        // Stops the test here on a wrong count, because the loops and the checks on taps 6 and 17
        // index the array by it.
        ASSERT_EQ(n, 18) << c.channel;
        ASSERT_EQ(first, 6) << c.channel;
        double power = 0.0;
        // The squared gains of all 18 taps, both groups together, sum to one.
        for (int i = 0; i < n; ++i) power += static_cast<double>(taps[i].gain) * taps[i].gain;
        EXPECT_NEAR(power, 1.0, 1e-6) << c.channel;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(taps[i].higherOrder, 0);
            EXPECT_EQ(taps[i].delay, c.delays[i]) << c.channel << " tap " << i;
            if (c.channel == 0) {
                EXPECT_NEAR(taps[i].gain, c.gains[i], kGainTol) << "tap " << i;
            }
        }
        for (int i = 6; i < n; ++i) {
            EXPECT_EQ(taps[i].higherOrder, 1);
            // The order restarts at tap 6: on the left the last wall reflection is at 881 and the
            // first multiple bounce at 224, so comparing across the boundary would fail.
            if (i > 6) {
                EXPECT_GE(taps[i].delay, taps[i - 1].delay) << "ascending delays";
            }
        }
        if (c.channel == 0) {
            EXPECT_EQ(taps[6].delay, 224);
            EXPECT_EQ(taps[17].delay, 705);
        }
    }
}

TEST(CabRoomDesign, TapsAndSegmentsAtEveryRateInUse) {
    // Six wall reflections and twelve multiple bounces everywhere; prepare's checks on the morph
    // tables (which abort) pass, and segment 0's TRACKING delays are whole samples. The design every
    // cabinet shares is the one built for its own receiver.
    for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0}) {
        for (int channel : {0, 1}) {
            const float depth = airDriftDepth(rate);
            AirTap taps[kAirMaxTaps];
            int first = -1;
            const int n = buildAirTaps(kAirRooms[0], channel, rate, airLineLength(rate, depth), airGuard(depth), taps,
                                       kAirMaxTaps, &first);
            EXPECT_EQ(n, 18) << rate;
            EXPECT_EQ(first, 6) << rate;
            // The count is asserted before the loop, so the two arrays are compared only over
            // entries that both designs filled.
            const AirDesign& shared = sharedAirDesign(rate, channel);
            ASSERT_EQ(shared.tapCount, n);
            for (int i = 0; i < n; ++i) EXPECT_EQ(shared.taps[i].delay, taps[i].delay) << rate << " " << channel;
        }
        auto cab = std::make_unique<CabT<128>>();
        cab->prepare(test::contextAt(rate));
        // Changing the channel after prepare must replace the taps; the comparison with the right
        // design below shows that it did.
        cab->setAirChannel(1);
        const AirDesign& left = sharedAirDesign(rate, 0);
        const AirDesign& right = sharedAirDesign(rate, 1);
        const auto sameTaps = [](const AirTap* a, const AirTap* b) {
            // Compares the whole arrays, not just the 18 taps in use, so unused entries must match
            // too. Exact float equality holds only if both come from the same computation.
            return std::equal(a, a + kAirMaxTaps, b,
                              [](const AirTap& x, const AirTap& y) { return x.delay == y.delay && x.gain == y.gain; });
        };
        EXPECT_TRUE(sameTaps(cab->roomTaps_, right.taps)) << rate;
        // Without this, the match above would also pass if both channels had received one and the
        // same design.
        EXPECT_FALSE(sameTaps(left.taps, right.taps)) << rate;
        for (int k = 0; k < cab->morphSlotCount_[0]; ++k) {
            const AirSlot& s = cab->morphTables_[0][k];
            // A slot with zero gain on the A side belongs to an image that TRACKING lacks, so its
            // delay there is left unchecked.
            if (s.gainA != 0.0f) {
                EXPECT_EQ(s.delayA, std::round(s.delayA)) << rate;
            }
        }
    }
}

TEST(CabRoomDesign, MorphSegmentsAt48kHz) {
    struct Case {
        int channel;
        int slots[4];
        int firstOrder[4];
        int maxDelay;
    };
    // A first order of -1 means not checked, as in the whole right row.
    const Case cases[] = {
        {0, {22, 24, 23, 28}, {6, 6, 6, 5}, 3029},
        {1, {22, 23, 24, 28}, {-1, -1, -1, -1}, 2983},
    };
    for (const Case& c : cases) {
        auto cab = std::make_unique<CabT<128>>();
        cab->prepare(test::contextAt(48000.0));
        cab->setAirChannel(c.channel);
        double longestRead = 0.0;
        for (int s = 0; s < kAirMorphSegments; ++s) {
            EXPECT_EQ(cab->morphSlotCount_[s], c.slots[s]) << c.channel << " segment " << s;
            if (c.firstOrder[s] >= 0) {
                EXPECT_EQ(cab->morphFirstOrder_[s], c.firstOrder[s]) << "segment " << s;
            }
            for (int k = 0; k < cab->morphSlotCount_[s]; ++k) {
                const AirSlot& slot = cab->morphTables_[s][k];
                // The furthest sample a read can reach: the longer end of the slot plus 32 samples
                // of drift, times the largest size of 3, plus 2. On the left the longest delay is
                // about 3028.97, so (3028.97 + 32) x 3 + 2 = 9184.9, well inside the 16384-sample
                // line. Rounded up, that delay is the 3029 in the table.
                longestRead = std::max(longestRead, (std::max(slot.delayA, slot.delayB) + 32.0) * 3.0 + 2.0);
                if (k > 0) {
                    // First-order slots come before higher-order ones within a segment; no order
                    // of delays is required.
                    EXPECT_LE(cab->morphTables_[s][k - 1].higherOrder, slot.higherOrder);
                }
            }
        }
        EXPECT_EQ(cab->morphMaxDelay_, c.maxDelay) << c.channel;
        if (c.channel == 0) {
            EXPECT_NEAR(longestRead, 9184.9, 0.05);
        }
    }
}

// The running entries above a gain, as (delay, gain) sorted by delay.
std::vector<std::pair<float, float>> sounding(const CabT<128>& cab, float above = 0.0f) {
    // The comparison is strict, so with the default threshold a slot at exactly zero gain is left
    // out. Sorting makes the result independent of slot order, so lists from different sources can
    // be compared entry by entry.
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < cab.morphCount_; ++i)
        if (cab.morphGain_[i] > above) out.emplace_back(cab.morphDelay_[i], cab.morphGain_[i]);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CabRoomDesign, SeededShapesAreTheRoomsThemselves) {
    for (int channel : {0, 1}) {
        auto cab = std::make_unique<CabT<128>>();
        cab->prepare(test::contextAt(48000.0));
        cab->setAirChannel(channel);

        // Just above shape 0: the fixed taps (the upper room's images only just fading in).
        cab->seedAirMorph(1e-7f);
        std::vector<std::pair<float, float>> fixed;
        for (int i = 0; i < cab->roomTapCount_; ++i)
            fixed.emplace_back(static_cast<float>(cab->roomTapDelay_[i]), cab->roomTapGain_[i]);
        std::sort(fixed.begin(), fixed.end());
        // Shape 1e-7 is only 4e-7 of the way through a segment 0.25 wide, so the upper room's
        // images are still below 1e-5 and drop out. The delays have started to move as well, hence
        // their tolerance of 1e-3 instead of equality.
        const auto nearZero = sounding(*cab, 1e-5f);
        ASSERT_EQ(nearZero.size(), fixed.size());
        for (std::size_t i = 0; i < fixed.size(); ++i) {
            EXPECT_NEAR(nearZero[i].first, fixed[i].first, 1e-3f) << i;
            EXPECT_NEAR(nearZero[i].second, fixed[i].second, 1e-6f) << i;
        }

        // 0.25, 0.5, 0.75 and 1: the other four rooms' own image sets, at unit power.
        for (int room = 1; room < kAirRoomCount; ++room) {
            cab->seedAirMorph(0.25f * static_cast<float>(room));
            // A shape on a boundary belongs to the segment that starts there: 0.5 gives segment 2.
            // Shape 1 has no segment after it and is the far end of segment 3.
            EXPECT_EQ(cab->morphSegment_, std::min(room, 3));
            AirImage images[kAirMaxTaps];
            // 4000 and 34 are the morph window and the guard at 48 kHz, as in the table of lengths
            // above.
            const int n = buildAirImages(kAirRooms[room], channel, 48000.0, 4000, 34, false, images, kAirMaxTaps);
            std::vector<std::pair<float, float>> expected;
            for (int i = 0; i < n; ++i) expected.emplace_back(static_cast<float>(images[i].delay), images[i].gain);
            std::sort(expected.begin(), expected.end());
            // With the threshold at zero, an image of the neighbouring room left at even a tiny
            // gain would change the count, so the blend must reach exactly zero at its ends.
            const auto got = sounding(*cab);
            ASSERT_EQ(got.size(), expected.size()) << kAirRooms[room].name;
            double power = 0.0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_FLOAT_EQ(got[i].first, expected[i].first) << kAirRooms[room].name << " " << i;
                EXPECT_NEAR(got[i].second, expected[i].second, 1e-6f) << kAirRooms[room].name << " " << i;
                power += static_cast<double>(got[i].second) * got[i].second;
            }
            EXPECT_NEAR(power, 1.0, 1e-5) << kAirRooms[room].name;
        }
    }
}

TEST(CabRoomDesign, ImageKeysNameLatticePositions) {
    // A slot holds one image of both rooms: no key appears twice in a segment.
    auto cab = std::make_unique<CabT<128>>();
    cab->prepare(test::contextAt(48000.0));
    // A segment switch carries an image's gain and delay over by its key, so a repeated key would
    // make that match ambiguous. Comparing every pair is cheap: the largest segment has 28 slots,
    // or 378 pairs.
    for (int s = 0; s < kAirMorphSegments; ++s)
        for (int a = 0; a < cab->morphSlotCount_[s]; ++a)
            for (int b = a + 1; b < cab->morphSlotCount_[s]; ++b)
                EXPECT_NE(cab->morphTables_[s][a].key, cab->morphTables_[s][b].key) << s;
}

}  // namespace
}  // namespace vn
