// The ensemble: the wet-gain table and the pan law, the clocked delay at depth 0 and 1, the hiss
// and clock bleed of a silent input, the spread, the feedback's magnitude, the recovery after input
// that is not finite, bypass, and no allocation per sample.

#include "fx/ensemble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "alloc_guard.h"
#include "dft.h"
#include "test_context.h"
#include "test_constants.h"

namespace vn {
namespace {

using test::contextAt;

using vn::test::kRate;
constexpr double kSqrt2 = 1.4142135623730951;

std::unique_ptr<Ensemble> engaged(float depth, float mix, double rate = kRate) {
    auto e = std::make_unique<Ensemble>();
    e->prepare(contextAt(rate));
    e->bypassed_ = 0;
    e->setDepth(depth);
    e->setMix(mix);
    return e;
}

TEST(Ensemble, WetGainInterpolatesItsTable) {
    struct Case {
        double depth, gain;
    };
    const Case cases[] = {{-1.0, 0.8811}, {0.0, 0.8811}, {0.05, 0.8542}, {0.5, 0.4244},
                          {0.7, 0.43665}, {1.0, 0.5912}, {2.0, 0.5912}};
    for (const Case& c : cases) EXPECT_NEAR(Ensemble::wetGainAt(c.depth), c.gain, 1e-12) << c.depth;
    auto e = engaged(0.5f, 0.5f);
    EXPECT_NEAR(e->invWetGain_ * 0.4244, 1.0, 1e-12);
}

TEST(Ensemble, PrepareSetsTheWetGainOfTheDepthItHolds) {
    Ensemble e;  // the default depth 0.6
    e.prepare(contextAt(kRate));
    EXPECT_NEAR(e.wetGain_, 0.3737, 1e-7);  // the depth is a float
    e.setDepth(0.6f);  // no change, no recomputation: the gain must already be right
    EXPECT_NEAR(e.wetGain_, 0.3737, 1e-7);  // the depth is a float
}

TEST(Ensemble, PanGainsSpreadTheOuterVoices) {
    struct Case {
        float spread;
        std::array<double, 3> left, right;
    };
    const Case cases[] = {
        {0.0f, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}},
        {1.0f, {kSqrt2, 1.0, 0.0}, {0.0, 1.0, kSqrt2}},
        {0.5f, {kSqrt2 * std::cos(3.14159265358979 / 8), 1.0, kSqrt2 * std::cos(3 * 3.14159265358979 / 8)},
         {kSqrt2 * std::sin(3.14159265358979 / 8), 1.0, kSqrt2 * std::sin(3 * 3.14159265358979 / 8)}},
    };
    for (const Case& c : cases) {
        Ensemble e;
        e.setSpread(0.3f);
        e.setSpread(c.spread);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(e.panL_[k], c.left[k], 1e-12) << c.spread << " voice " << k;
            EXPECT_NEAR(e.panR_[k], c.right[k], 1e-12) << c.spread << " voice " << k;
        }
    }
}

TEST(Ensemble, ClockedDelayAtDepthZeroAndItsSwingAtDepthOne) {
    // 512 stages, two clock phases per sample: 256 / 17066.67 Hz = 15 ms at the centre clock,
    // 11.11 to 23.08 ms at depth 1; the line holds the longest.
    for (double rate : {44100.0, 96000.0}) {
        auto flat = engaged(0.0f, 0.5f, rate);
        flat->process(0.1f);
        for (const auto& v : flat->voices_) EXPECT_NEAR(v.delaySamples / rate * 1000.0, 15.0, 1e-9) << rate;

        auto deep = engaged(1.0f, 0.5f, rate);
        deep->setRate(10.0f);
        double lo = 1e9, hi = 0.0;
        for (int i = 0; i < static_cast<int>(rate / 10.0) + 1; ++i) {
            deep->process(0.0f);
            lo = std::min(lo, deep->delaySamples());
            hi = std::max(hi, deep->delaySamples());
        }
        EXPECT_NEAR(lo / rate * 1000.0, 256000.0 / 23040.0, 0.01) << rate;
        EXPECT_NEAR(hi / rate * 1000.0, 256000.0 / 11093.333333333334, 0.01) << rate;
        EXPECT_GE(static_cast<double>(deep->voices_[0].length), hi + 3.0) << rate;
    }
}

TEST(Ensemble, DepthZeroVoicesDifferOnlyByTheirNoise) {
    // Mono input at spread 1: voices 0 and 2 land on opposite sides alone, so L - R is their
    // difference, which is hiss only (below -70 dB of the signal).
    auto e = engaged(0.0f, 1.0f);
    e->setSpread(1.0f);
    double diff = 0.0, sum = 0.0;
    for (int i = 0; i < 9600; ++i) {
        float l = 0.5f * static_cast<float>(std::sin(0.05 * i)), r = l;
        e->processStereo(l, r);
        if (i >= 4800) diff += double(l - r) * (l - r), sum += double(l + r) * (l + r);
    }
    EXPECT_LT(10.0 * std::log10(diff / sum), -70.0);
}

TEST(Ensemble, SilentInputCarriesHissAndClockBleedUnlessMixIsZero) {
    auto e = engaged(0.0f, 1.0f);
    // Depth 0: the clock stands at 17066.67 Hz, its half (8533.3 Hz) bleeds through: 1024 cycles
    // in 5760 samples.
    const int n = 5760;
    std::vector<double> y(static_cast<std::size_t>(n));
    for (int i = 0; i < 4800; ++i) e->process(0.0f);
    for (auto& v : y) v = e->process(0.0f);
    const double bleed = test::binAmplitude(y, 1024);
    EXPECT_GT(bleed, 1e-4);
    EXPECT_LT(bleed, 1e-2);
    double rest = 0.0;  // everything away from the bleed: the hiss
    for (int k = 20; k < 900; k += 37) rest += test::binPower(y, k);
    EXPECT_GT(rest, 0.0);

    e->setMix(0.0f);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(e->process(0.0f), 0.0f) << i;
    float l = 0.0f, r = 0.0f;
    e->processStereo(l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
}

TEST(Ensemble, SpreadZeroGivesAMonoWet) {
    for (float spread : {0.0f, 1.0f}) {
        auto e = engaged(0.8f, 1.0f);
        e->setSpread(spread);
        float maxDiff = 0.0f;
        for (int i = 0; i < 4800; ++i) {
            float l = 0.4f * static_cast<float>(std::sin(0.02 * i)), r = l;
            e->processStereo(l, r);
            maxDiff = std::max(maxDiff, std::fabs(l - r));
        }
        if (spread == 0.0f)
            EXPECT_EQ(maxDiff, 0.0f);
        else
            EXPECT_GT(maxDiff, 0.01f);
    }
}

TEST(Ensemble, FeedbackTakesTheMagnitude) {
    Ensemble e;
    for (const auto& [in, out] : {std::pair{-0.5f, 0.5f}, {0.25f, 0.25f}, {-3.0f, 1.0f}, {std::nanf(""), 0.0f}}) {
        e.setFeedback(in);
        EXPECT_EQ(e.feedback_, out) << in;
    }
}

TEST(Ensemble, RecoversAfterInputThatIsNotFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const float feedback : {0.0f, 1.0f}) {
        for (const float bad : {std::nanf(""), inf, -inf}) {
            // One ensemble hears 10 ms of the bad value, the other silence; then both the same tone.
            auto hit = engaged(0.6f, 0.5f), clean = engaged(0.6f, 0.5f);
            hit->setFeedback(feedback);
            clean->setFeedback(feedback);
            for (int i = 0; i < 480; ++i) {
                float l = bad, r = bad, zl = 0.0f, zr = 0.0f;
                hit->processStereo(l, r);
                clean->processStereo(zl, zr);
            }
            double sumHit = 0.0, sumClean = 0.0;
            for (int i = 0; i < 24000; ++i) {
                const auto x = static_cast<float>(0.3 * std::sin(0.05 * i));
                float l = x, r = x, cl = x, cr = x;
                hit->processStereo(l, r);
                clean->processStereo(cl, cr);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << feedback << " " << bad << " sample " << i;
                if (i >= 12000) {
                    sumHit += double(l) * l + double(r) * r;
                    sumClean += double(cl) * cl + double(cr) * cr;
                }
            }
            EXPECT_NEAR(10.0 * std::log10(sumHit / sumClean), 0.0, 0.05) << feedback << " " << bad;
        }
    }
}

TEST(Ensemble, BypassedPassesTheInput) {
    Ensemble e;
    e.prepare(contextAt(kRate));
    EXPECT_EQ(e.process(0.3f), 0.3f);
    float l = 0.1f, r = -0.2f;
    e.processStereo(l, r);
    EXPECT_EQ(l, 0.1f);
    EXPECT_EQ(r, -0.2f);
}

TEST(Ensemble, EveryShapeRunsBoundedWithoutAllocating) {
    for (int shape = Lfo::kSine; shape <= Lfo::kRossler; ++shape) {
        auto e = engaged(1.0f, 0.5f);
        e->setLfoShape(static_cast<float>(shape));
        e->setRate(8.0f);
        e->setFeedback(-1.0f);
        test::AllocGuard guard;
        float peak = 0.0f;
        std::uint32_t seed = 9;
        e->process(std::nanf(""));
        for (int i = 0; i < 4800; ++i) {
            seed = seed * 1664525u + 1013904223u;
            float l = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f, r = -l;
            e->processStereo(l, r);
            peak = std::max({peak, std::fabs(l), std::fabs(r), std::fabs(e->process(l))});
        }
        EXPECT_EQ(guard.count(), 0u) << shape;
        EXPECT_TRUE(std::isfinite(peak)) << shape;
        EXPECT_LT(peak, 4.0f) << shape;
    }
}

}  // namespace
}  // namespace vn
