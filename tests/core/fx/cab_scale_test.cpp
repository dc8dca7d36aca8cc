// The cabinet's body scaling: the correction cascade is the scaled cabinet over the reference one,
// the comb moves the further drivers, the size glides without clicks, and back at size 1 the
// stage leaves and the cabinet passes bit-exactly.

#include "fx/cab_body_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "alloc_guard.h"
#include "cab_rig.h"
#include "fx/cab.h"
#include "test_constants.h"

namespace {

using namespace vn::cab_detail;
using Cab = vn::CabT<128>;

using vn::test::kRate;
constexpr int k4x12 = 0, kOpen112 = 1, kBass410 = 3, kOpen110 = 6, kBig412 = 9;

using vn::test::engagedCab;

// Sets the size on a cabinet playing built-in `index` and lets the stage settle on silence.
void settleAt(Cab& cab, int index, float size) {
    cab.builtinIndex_ = index;
    cab.size_ = size;
    cab.recomputeScale();
    for (int n = 0; n < 96000 && cab.scaleGliding_ != 0; ++n) cab.processScale(0.0f);
    ASSERT_EQ(cab.scaleGliding_, 0);
}

std::complex<double> response(const CabChain& chain, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (int k = 0; k < chain.biquadCount; ++k) {
        const CabBiquad& q = chain.biquads[static_cast<std::size_t>(k)];
        h *= (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
    }
    for (int k = 0; k < chain.onePoleCount; ++k) {
        const CabOnePole& p = chain.onePoles[static_cast<std::size_t>(k)];
        h *= (p.b0 + p.b1 * z1) / (1.0 + p.a1 * z1);
    }
    return h;
}

TEST(CabScaleDesign, CorrectionIsTheScaledCabinetOverTheReference) {
    for (int index = 0; index < kBuiltinCount; ++index) {
        const CabChain reference = chainFromSections(bodySections(index, 1.0), kRate);
        for (double size : {0.25, 0.5, 0.8, 2.0, 4.0}) {
            const ScaleCorrection c = scaleCorrection(index, size, kRate);
            ASSERT_LE(c.biquadCount, 15);
            ASSERT_LE(c.onePoleCount, 1);
            const CabChain scaled = chainFromSections(bodySections(index, size), kRate);
            for (double hz : {60.0, 250.0, 1000.0, 4000.0, 12000.0}) {
                const double w = 2.0 * std::numbers::pi * hz / kRate;
                std::complex<double> corr = 1.0;
                for (int k = 0; k < c.biquadCount; ++k) {
                    const CabBiquad& q = c.biquads[static_cast<std::size_t>(k)];
                    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
                    corr *= (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
                }
                CabChain poles;
                poles.onePoles = c.onePoles;
                poles.onePoleCount = c.onePoleCount;
                corr *= response(poles, w);
                EXPECT_NEAR(std::abs(corr * response(reference, w)) / std::abs(response(scaled, w)), 1.0, 1e-9)
                    << index << " x" << size << " at " << hz;
            }
        }
    }
}

TEST(CabScaleDesign, SectionCountsAndClampedCorners) {
    // 4X12: high-pass and low-pass one biquad each, four peaks two each.
    const ScaleCorrection fourByTwelve = scaleCorrection(k4x12, 2.0, kRate);
    EXPECT_EQ(fourByTwelve.biquadCount, 10);
    EXPECT_EQ(fourByTwelve.onePoleCount, 0);
    // A ported cabinet with a box peak and a baffle step needs the most; an open back a one-pole.
    EXPECT_EQ(scaleCorrection(kBass410, 2.0, kRate).biquadCount, 15);
    EXPECT_EQ(scaleCorrection(kOpen112, 2.0, kRate).onePoleCount, 1);
    // OPEN110 at 0.25: its cone low-pass (6,864 Hz / 0.25) lies above 0.45 x rate and is built there.
    const ScaleCorrection open = scaleCorrection(kOpen110, 0.25, kRate);
    const CabBiquad ceiling = sectionBiquad(CabSection{kLowPass2, 21600.0, 0.707, 0.0}, kRate);
    const CabBiquad& last = open.biquads[static_cast<std::size_t>(open.biquadCount - 1)];
    EXPECT_EQ(last.a1, ceiling.a1);
    EXPECT_EQ(last.a2, ceiling.a2);
}

TEST(CabScale, BigFourByTwelveCombAt48k) {
    auto cab = engagedCab();
    settleAt(*cab, kBig412, 0.5f);
    ASSERT_EQ(cab->combCount_, 3);
    const float delays[] = {46.0f, 46.0f, 67.0f};
    const float gains[] = {0.1344f, 0.1344f, 0.0954f};
    const float reads[] = {23.0f, 23.0f, 33.5f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cab->combDelay_[static_cast<std::size_t>(k)], delays[k]);
        EXPECT_NEAR(cab->combGain_[static_cast<std::size_t>(k)], gains[k], 5e-5f);
        EXPECT_EQ(cab->combDelay_[static_cast<std::size_t>(k)] * cab->sizeNow_, reads[k]);
    }
    EXPECT_EQ(cab->tailGuardSamples(), 16 * 67 + 2);
    // 4X12 has no comb: its response is a single voicing.
    settleAt(*cab, k4x12, 2.0f);
    EXPECT_EQ(cab->combCount_, 0);
    EXPECT_EQ(cab->scaleSectionCount_, 10);
    EXPECT_EQ(cab->scaleOnePoleCount_, 0);
}

// The impulse response of a cabinet's sections at a size, with its further drivers at their
// delays times the size (whole samples here), each through the beaming low-pass.
std::vector<double> cabinetAt(int index, double size, int n) {
    std::vector<double> h(static_cast<std::size_t>(n));
    CabChain main = chainFromSections(bodySections(index, size), kRate);
    for (int i = 0; i < n; ++i) h[static_cast<std::size_t>(i)] = main.process(i == 0 ? 1.0 : 0.0);
    if (index == 0) return h;
    const CabinetSpec& cabinet = builtinCabinetSpec(index);
    const CombDrivers drivers = combDrivers(cabinet, kRate, 510);
    CabChain beamed = chainFromSections(cabinetSections(cabinet, size, true), kRate);
    std::vector<double> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = beamed.process(i == 0 ? 1.0 : 0.0);
    for (int k = 0; k < drivers.count; ++k) {
        const int d = static_cast<int>(std::lround(drivers.delay[static_cast<std::size_t>(k)] * size));
        for (int i = d; i < n; ++i)
            h[static_cast<std::size_t>(i)] += drivers.gain[static_cast<std::size_t>(k)] * b[static_cast<std::size_t>(i - d)];
    }
    return h;
}

double spectrum(const std::vector<double>& h, double w) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i) sum += h[i] * std::polar(1.0, -w * static_cast<double>(i));
    return std::abs(sum);
}

TEST(CabScale, TurnsTheReferenceCabinetIntoTheScaledOne) {
    constexpr int kLength = 3000;
    for (int index : {k4x12, kBig412}) {
        auto cab = engagedCab();
        settleAt(*cab, index, 2.0f);
        const std::vector<double> in = cabinetAt(index, 1.0, kLength);
        const std::vector<double> expected = cabinetAt(index, 2.0, kLength);
        double peak = 0.0, worst = 0.0;
        for (int i = 0; i < kLength; ++i) {
            const double y = cab->processScale(static_cast<float>(in[static_cast<std::size_t>(i)]));
            peak = std::max(peak, std::fabs(expected[static_cast<std::size_t>(i)]));
            worst = std::max(worst, std::fabs(y - expected[static_cast<std::size_t>(i)]));
        }
        EXPECT_LT(worst, 2e-3 * peak) << index;

        // The curve's magnitude is the ratio of the two cabinets' spectra, comb included.
        for (double hz : {80.0, 700.0, 3000.0, 9000.0}) {
            const double w = 2.0 * std::numbers::pi * hz / kRate;
            EXPECT_NEAR(cab->scaleMagnitude(w) / (spectrum(expected, w) / spectrum(in, w)), 1.0, 2e-3) << index << " " << hz;
        }
    }
}

TEST(CabScale, CabinetChangeRebuildsAtTheCurrentSize) {
    auto cab = engagedCab();
    settleAt(*cab, k4x12, 0.5f);
    cab->reso_ = 0.5f;
    cab->recomputeGeometry();
    for (int n = 0; n < 9600; ++n) cab->processGeometry(0.0f);
    // A completed switch recomputes both stages: the comb appears, the cascade is the new
    // cabinet's at the size it has now, and the geometry sweeps again from the new box at size 1.
    cab->builtinIndex_ = kBig412;
    cab->recomputeScale();
    cab->recomputeGeometry();
    EXPECT_EQ(cab->scaleBuiltin_, kBig412);
    EXPECT_EQ(cab->combCount_, 3);
    EXPECT_EQ(cab->scaleRamp_, 0);
    const ScaleCorrection design = scaleCorrection(kBig412, 0.5, kRate);
    ASSERT_EQ(cab->scaleSectionCount_, design.biquadCount);
    EXPECT_EQ(cab->scaleSections_[0].c[3], static_cast<float>(design.biquads[0].a1));
    EXPECT_EQ(cab->geometryBuiltin_, kBig412);
    for (const Cab::GeometryTap& tap : cab->geometryTaps_) EXPECT_EQ(tap.glided, tap.reference);
    EXPECT_EQ(cab->geometryGliding_, 1);
}

TEST(CabScale, ExtrasStayOnWhileAnyStageRuns) {
    auto cab = engagedCab();
    cab->micPosition_ = 2.0f;
    cab->recomputeMic();
    cab->size_ = 2.0f;
    cab->recomputeScale();
    cab->size_ = 1.0f;
    cab->recomputeScale();
    for (int n = 0; n < 96000 && cab->scaleOn_ != 0; ++n) cab->process(0.1f);
    EXPECT_EQ(cab->scaleOn_, 0);
    EXPECT_EQ(cab->extrasOn_, 1);  // the microphone still runs
    cab->roomOn_ = 1;
    cab->micPosition_ = 0.0f;
    cab->recomputeMic();
    EXPECT_EQ(cab->extrasOn_, 1);  // and then the room
    cab->roomOn_ = 0;
    cab->refreshExtrasOn();
    EXPECT_EQ(cab->extrasOn_, 0);
}

TEST(CabScale, SizeGlidesWithoutClicks) {
    auto cab = engagedCab();
    cab->builtinIndex_ = kBig412;
    float previous = 0.0f;
    float steady = 0.0f, moving = 0.0f;
    vn::test::AllocGuard guard;
    for (int n = 0; n < 4 * 9600; ++n) {
        if (n == 9600 || n == 19200 || n == 28800) {
            cab->size_ = n == 9600 ? 4.0f : (n == 19200 ? 0.25f : 2.0f);
            cab->recomputeScale();
        }
        const float x = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * n / kRate));
        const float y = cab->processScale(x);
        const float step = std::fabs(y - previous);
        previous = y;
        if (n % 9600 < 2400)
            moving = std::max(moving, step);
        else
            steady = std::max(steady, step);
    }
    EXPECT_EQ(guard.count(), 0u);
    EXPECT_EQ(cab->scaleGliding_, 0);
    // The sweeps carry the box resonance past the tone, which lifts it by up to 7 dB on the way;
    // a click (a state or coefficient jump) would step by the signal itself.
    EXPECT_LT(moving, 2.5f * steady);
}

TEST(CabScale, NeutralSizeIsABitExactPass) {
    auto cab = engagedCab();
    auto untouched = engagedCab();
    cab->size_ = 1.0f;
    cab->recomputeScale();
    EXPECT_EQ(cab->scaleOn_, 0);
    EXPECT_EQ(cab->extrasOn_, 0);
    EXPECT_EQ(cab->scaleMagnitude(0.3), 1.0);

    cab->size_ = 2.0f;
    cab->recomputeScale();
    ASSERT_EQ(cab->scaleOn_, 1);
    EXPECT_EQ(cab->extrasOn_, 1);
    EXPECT_EQ(cab->scaleGliding_, 1);
    int n = 0;
    auto x = [](int i) { return static_cast<float>(0.4 * std::sin(0.03 * i) + 0.1 * std::sin(0.31 * i)); };
    for (; n < 4800; ++n) cab->process(x(n));
    cab->size_ = 1.0f;
    cab->recomputeScale();
    // Back at 1 the stage leaves once it passes its input, or a quarter second after settling.
    int settledAt = -1;
    while (cab->scaleOn_ != 0 && n < 96000) {
        cab->process(x(n));
        if (settledAt < 0 && cab->sizeNow_ == 1.0f && cab->scaleRamp_ == 0) settledAt = n;
        ++n;
    }
    ASSERT_EQ(cab->scaleOn_, 0);
    EXPECT_LE(n - settledAt, cab->scaleHoldLength_ + 1);
    EXPECT_EQ(cab->scaleHoldLength_, 12000);
    EXPECT_EQ(cab->extrasOn_, 0);
    EXPECT_EQ(cab->scaleGliding_, 0);
    for (int k = 0; k < 2000; ++k, ++n) ASSERT_EQ(cab->process(x(n)), untouched->process(x(n)));
}

TEST(CabScale, EveryStageRecoversFromANonFiniteSample) {
    auto cab = engagedCab();
    settleAt(*cab, kBig412, 0.5f);
    cab->reso_ = 1.0f;
    cab->recomputeGeometry();
    cab->micType_ = 3;
    cab->micPosition_ = 4.0f;
    cab->recomputeMic();
    auto stages = [&cab](float x) { return cab->processMic(cab->processGeometry(cab->processScale(x))); };
    auto x = [](int n) { return static_cast<float>(0.3 * std::sin(0.05 * n)); };
    int n = 0;
    for (; n < 2000; ++n) stages(x(n));
    for (float bad : {std::nanf(""), INFINITY}) {
        EXPECT_TRUE(std::isfinite(stages(bad)));
        float last = 0.0f;
        for (int k = 0; k < 200; ++k, ++n) last = stages(x(n));
        EXPECT_TRUE(std::isfinite(last));
        EXPECT_NE(last, 0.0f);
        EXPECT_TRUE(std::isfinite(cab->scaleSections_[0].s1) && std::isfinite(cab->micSlots_[1].s1));
    }
}

TEST(CabScale, PrepareStartsAtTheTargetWithoutAGlide) {
    auto cab = std::make_unique<Cab>();
    cab->size_ = 3.0f;
    cab->reso_ = 0.5f;
    cab->prepare(vn::test::contextAt(44100.0));
    EXPECT_EQ(cab->scaleOn_, 1);
    EXPECT_EQ(cab->geometryOn_, 1);
    EXPECT_EQ(cab->sizeNow_, 3.0f);
    EXPECT_EQ(cab->scaleGliding_, 0);
    EXPECT_EQ(cab->geometryGliding_, 0);
    EXPECT_TRUE(cab->restConditionsHold());
    EXPECT_EQ(cab->combLength_, 512);  // ceil(0.008 x 44,100) + 4 = 357
    // A NaN size reads as neutral.
    cab->size_ = std::nanf("");
    cab->recomputeScale();
    EXPECT_EQ(cab->sizeTarget_, 1.0f);
}

}  // namespace
