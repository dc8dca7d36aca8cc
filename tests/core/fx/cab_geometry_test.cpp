// The cabinet's enclosure geometry: the box of each built-in, the reflection delays at 48 kHz,
// the glides, the magnitude for the cabinet curve and the stage's exit at resonance 0.

#include "fx/cab_body_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "alloc_guard.h"
#include "cab_rig.h"
#include "fx/cab.h"
#include "test_constants.h"

namespace {

using namespace vn::cab_detail;
using Cab = vn::CabT<128>;

using vn::test::kRate;

using vn::test::engagedCab;

// Tests the reflections inside the cabinet's box, from the dimensions through the delays in
// samples to the running stage. The tests set the cab's fields directly and then call
// `recomputeGeometry`, which turns them into targets; a changed field has no effect on the taps
// before that call. `processGeometry` then glides towards those targets sample by sample, and
// flags show whether the stage is on and still moving. The sine has amplitude 0.5 and takes the
// sample index as its time, so callers have to keep counting for the phase to stay continuous.
float sine(int n, double hz = 220.0) { return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * n / kRate)); }

TEST(CabGeometry, FourByTwelveBoxAt48k) {
    const Enclosure box = enclosureOf(builtinCabinetSpec(0));
    EXPECT_NEAR(box.width, 0.7493, 1e-9);
    EXPECT_NEAR(box.height, 0.75565, 1e-9);  // 29.75 inches
    EXPECT_NEAR(box.depth, 0.4239, 5e-5);     // 0.24 m^3 over the baffle
    EXPECT_NEAR(box.depthPath, 0.8477, 5e-5);
    const auto d = reflectionDelays(box, kRate);
    // The first two are round trips across the width and height: 2 x 0.7493 / 343 x 48000 = 209.7.
    // The third uses the depth path as it stands, since that is already twice the depth, and the
    // last three are the first three doubled.
    const double expected[] = {209.7, 211.5, 118.6, 419.4, 423.0, 237.3};
    for (int k = 0; k < kGeometryTaps; ++k) EXPECT_NEAR(d[static_cast<std::size_t>(k)], expected[k], 0.06) << k;

    auto cab = engagedCab();
    EXPECT_EQ(cab->geometryLength_, 2404);
    // The resonance is raised from zero first so that the taps are checked with the stage in use.
    cab->reso_ = 0.5f;
    cab->recomputeGeometry();
    for (int k = 0; k < kGeometryTaps; ++k) {
        const Cab::GeometryTap& tap = cab->geometryTaps_[static_cast<std::size_t>(k)];
        EXPECT_FLOAT_EQ(tap.reference, static_cast<float>(d[static_cast<std::size_t>(k)]));
        EXPECT_EQ(tap.weight, kGeometryWeights[static_cast<std::size_t>(k)]);
    }
}

TEST(CabGeometry, EnclosuresOfTheOtherKinds) {
    // Ported: the depth is 0.58 of the width; open back: half what the path leaves past the height.
    const Enclosure bass = enclosureOf(builtinCabinetSpec(3));
    EXPECT_NEAR(bass.depth, 0.58 * 24 * 0.0254, 1e-12);
    const Enclosure open = enclosureOf(builtinCabinetSpec(6));  // 15 in baffle, one 10 in driver
    // 13 inches is the 10 inch cone plus 3. The 4X12 follows the same pattern with its second row
    // added: 12 + 3 + 14.75 = 29.75.
    EXPECT_NEAR(open.height, 13 * 0.0254, 1e-12);
    EXPECT_NEAR(open.depth, 0.12, 1e-12);  // max(0.42 - 0.33, 0.24) / 2
    EXPECT_NEAR(open.depthPath, 0.24, 1e-12);
    const Enclosure lofi = enclosureOf(builtinCabinetSpec(5));  // 11 in baffle: clamped widths
    EXPECT_NEAR(lofi.width, 11 * 0.0254, 1e-12);
    EXPECT_NEAR(lofi.depthPath, 0.24, 1e-12);  // a shallow box reflects over a fixed path
}

TEST(CabGeometry, DelaysStayInsideTheLineAtEverySize) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        auto cab = engagedCab(rate);
        // The longest delay allowed stays three samples short of the line. At 48 kHz the line has
        // 2404 samples, so the limit is 2401.
        const float limit = static_cast<float>(cab->geometryLength_ - 3);
        for (int index = 0; index < kBuiltinCount; ++index) {
            cab->builtinIndex_ = index;
            for (float size : {0.25f, 1.0f, 4.0f}) {
                cab->size_ = size;
                cab->reso_ = 1.0f;
                cab->recomputeGeometry();
                for (const Cab::GeometryTap& tap : cab->geometryTaps_) {
                    EXPECT_LE(tap.scaled, limit);
                    EXPECT_GE(tap.scaled, 1.0f);
                    // Size multiplies the reference delay, which is then held between 1 and the
                    // limit. The longest 4X12 tap at size 4 needs about 423 x 4 = 1692 samples at
                    // 48 kHz and is not cut.
                    EXPECT_FLOAT_EQ(tap.scaled, std::min(limit, std::max(1.0f, tap.reference * size)));
                }
            }
        }
    }
}

TEST(CabGeometry, StartSweepsFromTheReferenceBoxAndSettles) {
    auto cab = engagedCab();
    cab->size_ = 2.0f;
    cab->recomputeScale();
    cab->reso_ = 0.8f;
    cab->recomputeGeometry();
    ASSERT_EQ(cab->geometryOn_, 1);
    EXPECT_EQ(cab->geometryGliding_, 1);
    // Tap 4, the doubled height, is the longest of this box. At size 2 it is about 846 samples,
    // which gives a guard of 848.
    EXPECT_EQ(cab->tailGuardSamples(), static_cast<int>(std::ceil(cab->geometryTaps_[4].scaled)) + 2);
    for (const Cab::GeometryTap& tap : cab->geometryTaps_) EXPECT_EQ(tap.glided, tap.reference);
    // The bound of 48000 samples, one second, keeps the loop finite if the glide doesn't settle.
    // The lower bound of 100 below rules out a jump straight to the target.
    int n = 0;
    while (cab->geometryGliding_ != 0 && n < 48000) cab->processGeometry(sine(n++));
    EXPECT_GT(n, 100);
    EXPECT_LT(n, 48000);
    // The match is exact, so the glide must end by landing on its target and not merely come close
    // to it.
    for (const Cab::GeometryTap& tap : cab->geometryTaps_) EXPECT_EQ(tap.glided, tap.scaled);
    EXPECT_EQ(cab->resoNow_, 0.8f);

    // Settled: the response to DC is 1 + 1.25 x amount x the weights' sum, and the magnitude agrees.
    double sum = 0.0;
    for (float w : kGeometryWeights) sum += w;
    const double dc = 1.0 + 1.25 * 0.8 * sum;
    EXPECT_NEAR(cab->geometryMagnitude(0.0), dc, 1e-6);
    float y = 0.0f;
    // 4000 samples are far more than the longest delay of about 846, so every tap reads the
    // constant input by the end.
    for (int k = 0; k < 4000; ++k) y = cab->processGeometry(0.25f);
    EXPECT_NEAR(y, 0.25 * dc, 1e-6);
}

TEST(CabGeometry, ResoBackToZeroLeavesAndPassesBitExactly) {
    auto cab = engagedCab();
    // The resonance of this second cab stays as it was set up, which makes it the reference for
    // the comparison at the end.
    auto untouched = engagedCab();
    cab->reso_ = 1.0f;
    cab->recomputeGeometry();
    int n = 0;
    for (; n < 4800; ++n) cab->process(sine(n));
    cab->reso_ = 0.0f;
    cab->recomputeGeometry();
    EXPECT_EQ(cab->geometryOn_, 1);  // it glides out first
    while (cab->geometryOn_ != 0 && n < 96000) cab->process(sine(n++));
    ASSERT_EQ(cab->geometryOn_, 0);
    // Once the glide has ended, the flag for the extra stages must drop too, and the curve's
    // magnitude must be exactly 1.
    EXPECT_EQ(cab->extrasOn_, 0);
    EXPECT_EQ(cab->geometryMagnitude(1.0), 1.0);
    for (int k = 0; k < 2000; ++k, ++n) ASSERT_EQ(cab->process(sine(n)), untouched->process(sine(n)));
}

TEST(CabGeometry, SizeSweepHasNoClick) {
    auto cab = engagedCab();
    cab->reso_ = 1.0f;
    cab->recomputeGeometry();
    float previous = 0.0f, steady = 0.0f, moving = 0.0f;
    // The guard starts after the setup, so it covers the recomputations during the sweep as well
    // as the samples.
    vn::test::AllocGuard guard;
    for (int n = 0; n < 48000; ++n) {
        if (n >= 9600 && n % 128 == 0) {
            // The size moves every 128 samples from 0.25 at n = 9600 towards 4; at n = 28800 it is
            // 2.125.
            cab->size_ = 0.25f + 3.75f * static_cast<float>(n - 9600) / 38400.0f;
            cab->recomputeGeometry();
        }
        const float y = cab->processGeometry(sine(n, 110.0));
        // The largest step between neighbouring outputs stands for a click. Steps in the first
        // 4800 samples are left out, so the stage's own start doesn't raise the steady figure.
        const float step = std::fabs(y - previous);
        (n < 9600 ? steady : moving) = std::max(n < 9600 ? steady : moving, n > 4800 ? step : 0.0f);
        previous = y;
    }
    EXPECT_EQ(guard.count(), 0u);
    EXPECT_LT(moving, 2.0f * steady);
}

}  // namespace
