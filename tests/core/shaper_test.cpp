// The waveshaper: paths per quality, the crossfade between them, the curves' limits, the bypass and
// the alignment of the dry signal with the wet path.

#include "shaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cpu_features.h"
#include "shaper_chain_lanes.h"
#include "shaper_stages.h"
#include "test_context.h"
#include "test_constants.h"

namespace {

using Curve = vn::Shaper::Curve;
using vn::test::contextAt;

using vn::test::kPi;
constexpr Curve kCurves[] = {Curve::Tube, Curve::Tape, Curve::Diode, Curve::Fold};

void setUp(vn::Shaper& s, Curve c, float drive, float mix, int quality, double rate = 96000.0) {
    s.setCurve(c);
    s.setDrive(drive);
    s.setMix(mix);
    s.setQuality(vn::RenderQuality(quality));
    s.prepare(contextAt(rate));
}

float tick(vn::Shaper& s, float x) {
    float y;
    s.tick(&x, &y);
    return y;
}

float noise(unsigned& seed) {
    seed = seed * 1664525u + 1013904223u;
    return 0.8f * float(int(seed >> 8) - (1 << 23)) / float(1 << 23);
}

std::vector<float> run(vn::Shaper& s, int n, unsigned seed) {
    std::vector<float> out;
    for (int i = 0; i < n; ++i) out.push_back(tick(s, noise(seed)));
    return out;
}

TEST(Shaper, MixZeroIsABitExactBypassWithFrozenState) {
    vn::Shaper a, b;
    setUp(a, Curve::Tube, 8.0f, 0.7f, 2);
    setUp(b, Curve::Tube, 8.0f, 0.7f, 2);
    unsigned sa = 3, sb = 3;
    for (int n = 0; n < 100; ++n) ASSERT_EQ(tick(a, noise(sa)), tick(b, noise(sb)));
    a.setMix(0.0f);
    for (float x : {0.3f, -1.7f, 1e-38f, 123.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const float y = tick(a, x);
        if (std::isnan(x))
            EXPECT_TRUE(std::isnan(y));
        else
            EXPECT_EQ(y, x);
    }
    a.setMix(0.7f);
    for (int n = 0; n < 100; ++n) ASSERT_EQ(tick(a, noise(sa)), tick(b, noise(sb))) << n;
}

TEST(Shaper, QualitySelectsTheEconomicalOrTheHighPath) {
    for (Curve c : kCurves) {
        std::vector<float> out[5];
        for (int q = 0; q < 5; ++q) {
            vn::Shaper s;
            setUp(s, c, 6.0f, 1.0f, q);
            out[q] = run(s, 300, 5);
        }
        EXPECT_EQ(out[0], out[1]) << int(c);
        EXPECT_EQ(out[0], out[2]) << int(c);
        EXPECT_EQ(out[3], out[4]) << int(c);
        EXPECT_NE(out[2], out[4]) << int(c);
    }
}

// The wet path's DC group delay (the centroid of its small-signal impulse response) is what the dry
// signal is delayed by, within half a sample, for every curve on both paths.
TEST(Shaper, DryDelayMatchesTheWetPathLatency) {
    for (int q : {2, 4}) {
        for (Curve c : kCurves) {
            vn::Shaper s;
            setUp(s, c, c == Curve::Fold ? 100.0f : 1.0f, 1.0f, q);
            double sum = 0.0, moment = 0.0;
            for (int n = 0; n < 160; ++n) {
                const double h = tick(s, n == 0 ? 1e-3f : 0.0f);
                sum += h;
                moment += h * n;
            }
            const double latency = moment / sum;
            EXPECT_NEAR(latency, vn::Shaper::dryDelay(std::uint8_t(q), c), 0.5)
                << "quality " << q << " curve " << int(c);
        }
    }
    // The economical path: the two 31-tap pairs plus the four-sample delay put the impulse at 26.
    vn::Shaper s;
    setUp(s, Curve::Tube, 1.0f, 1.0f, 2);
    int peak = 0;
    float best = 0.0f;
    for (int n = 0; n < 64; ++n) {
        const float y = std::fabs(tick(s, n == 0 ? 1e-3f : 0.0f));
        if (y > best) best = y, peak = n;
    }
    EXPECT_EQ(peak, 26);
}

// With an undelayed dry, a half mix cancels where the wet latency is half a period (fs / 52).
TEST(Shaper, HalfMixDoesNotCombFilter) {
    const double rate = 96000.0, f = rate / 52.0;
    for (int q : {2, 4}) {
        for (Curve c : {Curve::Tube, Curve::Tape, Curve::Diode}) {
            vn::Shaper s;
            setUp(s, c, 1.0f, 0.5f, q, rate);
            double in2 = 0.0, out2 = 0.0;
            for (int n = 0; n < 4000; ++n) {
                const float x = float(1e-3 * std::sin(2.0 * kPi * f * n / rate));
                const float y = tick(s, x);
                if (n >= 1000) in2 += double(x) * x, out2 += double(y) * y;
            }
            EXPECT_NEAR(10.0 * std::log10(out2 / in2), 0.0, 0.3) << "quality " << q << " curve " << int(c);
        }
    }
}

TEST(Shaper, PathChangeCrossfadesOver96Samples) {
    vn::Shaper subject, eco, high;
    for (vn::Shaper* s : {&subject, &eco, &high}) setUp(*s, Curve::Tube, 5.0f, 1.0f, 2);
    unsigned s1 = 9, s2 = 9, s3 = 9;
    for (int n = 0; n < 200; ++n) {
        tick(subject, noise(s1));
        tick(eco, noise(s2));
        tick(high, noise(s3));
    }
    subject.setQuality(vn::RenderQuality::Master);
    EXPECT_EQ(subject.crossfade_, 96);
    high.setQuality(vn::RenderQuality::Master);
    high.setQuality(vn::RenderQuality::MasterLite);  // same path mid-crossfade: ends it, clears nothing
    EXPECT_EQ(high.crossfade_, 0);
    for (int k = 0; k < 120; ++k) {
        const float x = noise(s1);
        noise(s2), noise(s3);
        const float y = tick(subject, x), e = tick(eco, x), h = tick(high, x);
        if (k == 0) {
            EXPECT_EQ(y, e);  // entirely the economical path
        } else if (k >= 96) {
            ASSERT_EQ(y, h) << k;  // entirely the high path from the 97th sample
        } else {
            const double w = 1.0 - double(96 - k) / 96.0;
            ASSERT_NEAR(y, e + (h - e) * w, 1e-6) << k;
        }
    }

    // 3 -> 4 keeps the path: no crossfade and nothing cleared.
    vn::Shaper a, b;
    setUp(a, Curve::Diode, 5.0f, 1.0f, 3);
    setUp(b, Curve::Diode, 5.0f, 1.0f, 3);
    unsigned sa = 4, sb = 4;
    for (int n = 0; n < 50; ++n) tick(a, noise(sa)), tick(b, noise(sb));
    a.setQuality(vn::RenderQuality::Master);
    EXPECT_EQ(a.crossfade_, 0);
    for (int n = 0; n < 50; ++n) ASSERT_EQ(tick(a, noise(sa)), tick(b, noise(sb)));
}

TEST(Shaper, CurvesReachTheirLimits) {
    struct Case {
        Curve curve;
        float drive, input;
        double expected, tol;
    };
    const Case cases[] = {
        {Curve::Tube, 100.0f, 1.0f, 1.0, 0.011},                      // u / (1 + u) -> 1
        {Curve::Tube, 100.0f, -1.0f, -0.4, 0.002},                    // u / (1 - 2.5 u) -> -0.4
        {Curve::Diode, 100.0f, 1.0f, 1.0 / std::sqrt(2.0), 1e-4},     // -> 1 / sqrt 2
        {Curve::Diode, 100.0f, -1.0f, -1.0 / std::sqrt(10.0), 1e-4},  // -> -1 / sqrt 10
        {Curve::Tape, 100.0f, -1.0f, -1.0, 1e-5},
        {Curve::Fold, 100.0f, 2.0f, -1.0, 1e-5},  // past 3 pi / 2
        {Curve::Fold, 100.0f, -2.0f, 1.0, 1e-5},
        {Curve::Fold, 100.0f, 1.0f, std::sin(3.0 * std::atan(100.0 / 42.0)), 1e-4},  // past sin's peak
    };
    for (int q : {2, 4}) {
        for (const Case& c : cases) {
            vn::Shaper s;
            setUp(s, c.curve, c.drive, 1.0f, q);
            float y = 0.0f;
            for (int n = 0; n < 300; ++n) y = tick(s, c.input);
            EXPECT_NEAR(y, c.expected, c.tol)
                << "quality " << q << " curve " << int(c.curve) << " in " << c.input;
        }
    }
    vn::Shaper s;
    s.setDrive(100.0f);
    EXPECT_NEAR(s.foldGain_, 3.517, 3e-3);  // 3 atan(100 / 42)
}

TEST(Shaper, CurveChangeMidStreamStaysBounded) {
    const Curve pairs[][2] = {
        {Curve::Tube, Curve::Diode}, {Curve::Tape, Curve::Fold}, {Curve::Diode, Curve::Tube}};
    for (int q : {2, 4}) {
        for (const auto& p : pairs) {
            vn::Shaper s;
            setUp(s, p[0], 3.0f, 1.0f, q);
            double peak = 0.0;
            for (int n = 0; n < 400; ++n) {
                if (n == 200) s.curve_ = p[1];  // written directly, as the voice does
                peak = std::fmax(peak, std::fabs(tick(s, float(0.5 + 0.3 * std::sin(0.003 * n)))));
            }
            EXPECT_LT(peak, 1.5) << "quality " << q << " from " << int(p[0]);
        }
    }
}

TEST(Shaper, RecoversFromNonFiniteInput) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int q : {2, 4}) {
        for (Curve c : kCurves) {
            for (float b : bad) {
                vn::Shaper s;
                setUp(s, c, 4.0f, 0.5f, q);
                unsigned seed = 2;
                run(s, 50, seed);
                tick(s, b);
                for (int n = 0; n < 200; ++n) {
                    const float y = tick(s, noise(seed));
                    if (n >= 8) {
                        ASSERT_TRUE(std::isfinite(y)) << "quality " << q << " curve " << int(c) << " n " << n;
                    }
                }
            }
        }
    }
}

TEST(Shaper, SettersClamp) {
    vn::Shaper s;
    s.setDrive(0.0f);
    EXPECT_EQ(s.drive_, 1.0f);
    s.setDrive(1000.0f);
    EXPECT_EQ(s.drive_, 100.0f);
    s.setMix(-1.0f);
    EXPECT_EQ(s.mix_, 0.0f);
    s.setMix(std::nanf(""));
    EXPECT_EQ(s.mix_, 0.0f);
    s.setMix(2.0f);
    EXPECT_EQ(s.mix_, 1.0f);
    s.setCurve(Curve(9));
    EXPECT_EQ(s.curve_, Curve::Tube);
    s.setQuality(vn::RenderQuality(9));
    EXPECT_EQ(s.quality_, 4);
}

#if VN_AVX_LANES
// The transposed chain's steps, entered from here only where the processor has AVX2.
VN_AVX2 void upFourTransposed(vn::shaper_detail::ChainLanes& c, float x, float (&out)[4]) {
    vn::shaper_detail::upFourLanes(c, x, out);
}
VN_AVX2 float downFourTransposed(vn::shaper_detail::ChainLanes& c, const float (&y)[4]) {
    return vn::shaper_detail::downFourLanes(c, y);
}
#endif

// The 4x chains interleave their stages' sums, or (where AVX2 runs them) carry them in transposed
// form; each output must be the stage's own, bit for bit, and the histories must end as the
// stages' own leave them, for every kind of input they guard.
TEST(Shaper, FourTimesChainsGiveTheStagesOwnOutputsBitForBit) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float kEdges[] = {0.0f, -0.0f, 1e-31f, -1e-29f, 3e38f, -kInf, std::nanf(""), 1.0f, -1.0f};
    vn::InterpStage<31> upA[2], upB[2];
    vn::DecimStage<31> downA[2], downB[2];
    for (int i = 0; i < 2; ++i) {
        for (auto* st : {&upA[i], &upB[i]}) st->design(0.19, 9.0), st->reset();
        for (auto* st : {&downA[i], &downB[i]}) st->design(0.19, 9.0), st->reset();
    }
    [[maybe_unused]] const bool lanes = VN_AVX_LANES && vn::cpu::kHasAvx2;
    vn::shaper_detail::ChainLanes chain;
    chain.design(upB, downB);
    chain.reset();
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    unsigned seed = 7;
    for (int n = 0; n < 4000; ++n) {
        // Mostly a signal loud enough to reach the taps' far ends, now and then an edge case.
        const float x = n % 97 < 9 ? kEdges[n % 97] : 4.0f * noise(seed);
        float ref[4], got[4], mid[2];
        upA[0].process(x, mid);
        upA[1].process(mid[0], ref);
        upA[1].process(mid[1], ref + 2);
        vn::shaper_detail::upFour(upB, x, got);
        for (int k = 0; k < 4; ++k) ASSERT_TRUE(same(ref[k], got[k])) << "up, sample " << n << ", output " << k;
        // Down from the chain's own outputs, with an edge case in their place now and then.
        float y[4];
        for (int k = 0; k < 4; ++k) y[k] = n % 89 < 9 ? kEdges[(n + k) % 9] : ref[k];
        const float c0 = downA[1].process(y[0], y[1]);
        const float c1 = downA[1].process(y[2], y[3]);
        const float want = downA[0].process(c0, c1);
        ASSERT_TRUE(same(want, vn::shaper_detail::downFour(downB, y))) << "down, sample " << n;
#if VN_AVX_LANES
        if (lanes) {
            upFourTransposed(chain, x, got);
            for (int k = 0; k < 4; ++k)
                ASSERT_TRUE(same(ref[k], got[k])) << "transposed up, sample " << n << ", output " << k;
            ASSERT_TRUE(same(want, downFourTransposed(chain, y))) << "transposed down, sample " << n;
        }
#endif
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(upA[i].pos_, upB[i].pos_);
        EXPECT_EQ(std::memcmp(upA[i].hist_, upB[i].hist_, sizeof upA[i].hist_), 0);
        EXPECT_EQ(downA[i].pos_, downB[i].pos_);
        EXPECT_EQ(std::memcmp(downA[i].hist_, downB[i].hist_, sizeof downA[i].hist_), 0);
    }
}

// The economical path in lanes (the transposed chain, TUBE's curve and the quotients four at a
// time) against the path one sub-sample at a time: the same output bit for bit for every curve,
// through silence (tiny steps), a loud signal, edge cases and a curve change.
TEST(Shaper, EconomicalLanesGiveTheScalarPathBitForBit) {
    if (!vn::cpu::kHasAvx2) GTEST_SKIP() << "no AVX2: only the scalar path runs";
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float kEdges[] = {0.0f, -0.0f, 1e-31f, -1e-29f, 3e38f, -kInf, std::nanf(""), 1e-7f, -1e-7f};
    for (Curve c : kCurves) {
        for (float drive : {1.0f, 8.0f, 100.0f}) {
            vn::Shaper lanes, scalar;
            lanes.ecoLanes_ = true;
            scalar.ecoLanes_ = false;
            setUp(lanes, c, drive, 0.7f, 1);
            setUp(scalar, c, drive, 0.7f, 1);
            unsigned seed = 11;
            for (int n = 0; n < 3000; ++n) {
                const float x = n < 200        ? 0.0f
                                : n % 101 < 5 ? kEdges[n % 9]
                                              : (n < 1500 ? 0.05f : 1.5f) * noise(seed);
                if (n == 2500) lanes.setCurve(Curve((int(c) + 1) % 4)), scalar.setCurve(Curve((int(c) + 1) % 4));
                const float a = tick(lanes, x), b = tick(scalar, x);
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                    << "curve " << int(c) << ", drive " << drive << ", sample " << n << ": " << a << " against " << b;
            }
        }
    }
}

}  // namespace
