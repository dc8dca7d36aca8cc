// The STEINER model: its small-signal response against the linearised network, oscillation
// exactly at the cutoff at the critical resonance, the DC gain of the feedback, the diode-pair
// continuation and its anti-aliasing series, the coefficient cache and limits, and recovery from bad
// input.

#include "filter_steiner_parker.h"
#include "filter_steiner_buffer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "fast_math.h"
#include "filter_exercise.h"
#include "filter_measure.h"

namespace {

using vn::SteinerParker;
using vn::test::contextAt;
using vn::test::kPi;
using vn::test::settledOutputFromReset;
using vn::test::sineGainDbFromReset;
using Cx = std::complex<double>;

constexpr double kSteinerDbTol = 0.01;         // sine RMS over a non-integer number of periods: ~0.003 dB
constexpr double kRingFreqTol = 1e-4;   // relative; zero crossings interpolated over ~1 s
constexpr double kRingLevelTol = 0.01;  // relative drift of the ring over 0.75 s

// Critical gain c and integrator coefficient a of a cutoff, as the design states them.
struct Design {
    double a, c;
};
Design designFor(double fc, double rate) {
    const double s = std::sin(kPi * fc / rate);
    const double d = 2.0 / (3.0 * s + std::sqrt(s * s + 4.0));
    return {s / ((1.0 - s * s) * d), (1.0 - d * d) / (s * d)};
}

// The network linearised at rest: each capacitor integrates its diode current trapezoidally,
// Y = a (1 + z^-1) / (1 - z^-1) i, and each anti-aliased nonlinearity averages its last two
// inputs, m = (1 + z^-1) / 2. With out = m k (xHP + Y2):
//   Y1 = J (v1 - v2), Y2 = J v2, v1 = xLP - Y1 - out - xBP, v2 = Y1 + out + xBP - Y2 - xHP.
double linearisedDb(double position, double f, double fc, double rate, double resonance) {
    const Design d = designFor(fc, rate);
    const double k = 1.0 + 0.375 * resonance * (d.c - 1.0);
    const Cx zi = std::polar(1.0, -2.0 * kPi * f / rate);
    const Cx m = (1.0 + zi) / 2.0;
    const Cx j = d.a * (1.0 + zi) / (1.0 - zi) * m;
    const double wl = position <= 0.5 ? 1.0 - 2.0 * position : 0.0;
    const double wb = position <= 0.5 ? 2.0 * position : 2.0 - 2.0 * position;
    const double wh = position <= 0.5 ? 0.0 : 2.0 * position - 1.0;
    const Cx mk = m * k;
    const Cx a11 = 1.0 + 2.0 * j, a12 = -j + 2.0 * j * mk;
    const Cx a21 = -j, a22 = 1.0 + j - j * mk;
    const Cx b1 = j * (wl - 2.0 * wb + wh) - 2.0 * j * mk * wh;
    const Cx b2 = j * (wb - wh) + j * mk * wh;
    const Cx y2 = (a11 * b2 - a21 * b1) / (a11 * a22 - a12 * a21);
    return 20.0 * std::log10(std::abs(mk * (wh + y2)));
}

TEST(SteinerParker, SmallSignalResponseMatchesTheLinearisedNetwork) {
    // Positions 0, 0.5 and 1 are the low-pass, band-pass and high-pass inputs; 0.25 and 0.75 mix.
    for (double rate : {44100.0, 96000.0}) {
        for (double fc : {100.0, 1000.0, 8000.0}) {
            for (float position : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
                for (float res : {0.0f, 2.0f}) {
                    SteinerParker m;
                    m.prepare(contextAt(rate));
                    m.setCutoff(fc);
                    m.setResonance(res);
                    m.setInput(position);
                    for (double ratio : {0.5, 1.0, 2.0}) {
                        const double f = fc * ratio;
                        if (f > 0.45 * rate) continue;
                        EXPECT_NEAR(sineGainDbFromReset(m, rate, f, 1e-3, 0.0f, 0.1, 0.25),
                                    linearisedDb(position, f, fc, rate, res), kSteinerDbTol)
                            << "input " << position << ", res " << res << ", " << f << " Hz (cutoff " << fc
                            << ") at " << rate;
                    }
                }
            }
        }
    }
    // Far below the sampling rate the low-pass input at resonance 0 is two coincident poles at the
    // cutoff: -6.02 dB there.
    SteinerParker m;
    m.prepare(contextAt(96000.0));
    m.setCutoff(100.0);
    EXPECT_NEAR(sineGainDbFromReset(m, 96000.0, 100.0), -6.02, 0.1);
}

TEST(SteinerParker, RingsExactlyAtTheCutoffAtTheCriticalResonance) {
    // At resonance 8/3 the feedback gain equals c, the gain at which the loop (anti-aliasing
    // averages included) oscillates at the cutoff: a small impulse rings on at the cutoff.
    for (double rate : {44100.0, 96000.0}) {
        for (double fc : {100.0, 2000.0, 8000.0}) {
            SteinerParker m;
            m.prepare(contextAt(rate));
            m.setCutoff(fc);
            m.setResonance(8.0f / 3.0f);
            const int n = int(rate);
            std::vector<double> y(std::size_t(n), 0.0);
            for (int i = 0; i < n; ++i) {
                const float in[2] = {i == 0 ? 1e-4f : 0.0f, 0.0f};
                float out;
                m.tick(in, &out);
                y[std::size_t(i)] = out;
            }
            double first = -1.0, last = -1.0;
            int crossings = 0;
            for (int i = n / 4; i + 1 < n; ++i) {
                const double a = y[std::size_t(i)], b = y[std::size_t(i + 1)];
                if (a <= 0.0 && b > 0.0) {
                    const double t = i + a / (a - b);
                    if (first < 0.0) first = t;
                    last = t;
                    ++crossings;
                }
            }
            ASSERT_GT(crossings, 10);
            const double freq = (crossings - 1) / ((last - first) / rate);
            EXPECT_NEAR(freq / fc, 1.0, kRingFreqTol) << fc << " Hz at " << rate;

            auto peak = [&](int from) {
                double p = 0.0;
                for (int i = from; i < from + int(rate / 20); ++i)
                    p = std::fmax(p, std::fabs(y[std::size_t(i)]));
                return p;
            };
            EXPECT_NEAR(peak(n - int(rate / 20)) / peak(n / 4), 1.0, kRingLevelTol)
                << fc << " Hz at " << rate;
        }
    }
}

TEST(SteinerParker, DcGainOfTheLowpassInputIsTheFeedbackGain) {
    const double rate = 48000.0, fc = 1000.0;
    const double c = designFor(fc, rate).c;
    EXPECT_NEAR(designFor(1.0, rate).c, 3.0, 1e-3);  // the analogue critical gain, far below fs
    for (float res : {0.0f, 1.0f, 2.0f}) {
        SteinerParker m;
        m.prepare(contextAt(rate));
        m.setCutoff(fc);
        m.setResonance(res);
        const double k = 1.0 + 0.375 * double(res) * (c - 1.0);
        EXPECT_NEAR(settledOutputFromReset(m, 1e-4f, int(rate)) / 1e-4, k, 1e-4 * k) << res;
    }
    // The high-pass input blocks DC.
    SteinerParker hp;
    hp.prepare(contextAt(rate));
    hp.setInput(1.0f);
    EXPECT_NEAR(settledOutputFromReset(hp, 1e-3f, int(rate)), 0.0f, 1e-9f);
}

TEST(SteinerParker, DiodePairContinuationIsSmoothAndFinite) {
    using namespace vn::steiner_detail;
    // |0.75 v| = 6 at v = 8: value, slope and antiderivative meet the Taylor continuation.
    for (double v : {8.0, -8.0}) {
        const double below = v * (1.0 - 1e-12), above = v * (1.0 + 1e-12);
        EXPECT_NEAR(diodeCurrent(above) / diodeCurrent(below), 1.0, 1e-9);
        EXPECT_NEAR(diodeSlope(above) / diodeSlope(below), 1.0, 1e-9);
        EXPECT_NEAR(diodeAnti(above) / diodeAnti(below), 1.0, 1e-9);
    }
    // The antiderivative's slope is the current, inside and beyond the knee; small values keep
    // their precision (cosh v - 1 without cancellation).
    for (double v : {-20.0, -3.0, 0.01, 5.0, 12.0}) {
        const double h = 1e-6 * std::fmax(1.0, std::fabs(v));
        const double numeric = (diodeAnti(v + h) - diodeAnti(v - h)) / (2.0 * h);
        EXPECT_NEAR(numeric / diodeCurrent(v), 1.0, 1e-6) << v;
    }
    EXPECT_NEAR(diodeAnti(1e-6) / (0.5e-12), 1.0, 1e-9);
    for (double v : {1e6, -1e12, 1e150}) {
        EXPECT_TRUE(std::isfinite(diodeCurrent(v)));
        EXPECT_TRUE(std::isfinite(diodeSlope(v)));
    }
    EXPECT_EQ(diodeSlope(100.0), 201.71563612245987);

    // Large node voltages through the model stay finite.
    SteinerParker m;
    m.prepare(contextAt(48000.0));
    m.setDrive(100.0f);
    m.setResonance(4.0f);
    for (int n = 0; n < 2000; ++n) {
        const float in[2] = {n % 50 < 25 ? 50.0f : -50.0f, 0.0f};
        float y;
        m.tick(in, &y);
        ASSERT_TRUE(std::isfinite(y)) << n;
    }
}

// The diode pair's anti-aliased current about p against long double, (cosh(0.75 v) - cosh(0.75 p))
// / (0.5625 (v - p)) = 2 sinh(0.75 (v + p) / 2) sinh(0.75 (v - p) / 2) / (0.5625 (v - p)), which
// has no cancellation: within 1e-15 of cosh at the larger argument (/ 0.75), for every step from
// 0 to past the series' reach; the slope (Newton's) against a central difference of the same.
// Past the knee the quotient of the continued antiderivative takes over.
TEST(SteinerParker, DiodeSeriesMatchesTheQuotientToDoublePrecision) {
    using namespace vn::steiner_detail;
    constexpr long double k = 0.75L;
    auto exact = [](long double p, long double d) {
        if (d == 0.0L) return sinhl(k * p) / k;
        return 2.0L * sinhl(k * (p + 0.5L * d)) * sinhl(0.5L * k * d) / (k * k * d);
    };
    for (double p : {-7.9, -3.0, -0.4, 0.0, 1e-9, 0.7, 2.5, 7.99}) {
        for (double step : {0.0, 1e-12, 1e-7, 1e-6, 1.1e-6, 1e-3, 0.05, 0.3, 0.66, 0.7, 3.0}) {
            for (double d : {step, -step}) {
                const double v = p + d;
                if (std::fabs(0.75 * v) > 6.0) continue;
                DiodeAbout about(p);
                const Adaa a = about.at(v);
                const long double dl = static_cast<long double>(v) - p;
                const double scale = std::cosh(0.75 * std::fmax(std::fabs(p), std::fabs(v))) / 0.75;
                EXPECT_NEAR(a.value, double(exact(p, dl)), 1e-15 * scale) << p << " " << d;
                const long double h = 1e-7L;
                const double slope = double((exact(p, dl + h) - exact(p, dl - h)) / (2.0L * h));
                EXPECT_NEAR(a.slope, slope, 1e-9 * scale) << p << " " << d;
            }
        }
    }
    // Past the knee, and steps leaving it: the quotient of the continued antiderivative.
    for (auto [p, v] : {std::pair{9.0, 9.1}, std::pair{7.9, 8.2}, std::pair{-8.5, -8.4}}) {
        DiodeAbout about(p);
        EXPECT_DOUBLE_EQ(about.at(v).value, (diodeAnti(v) - diodeAnti(p)) / (v - p)) << p;
    }
    DiodeAbout about(0.3);
    EXPECT_TRUE(std::isnan(about.at(std::numeric_limits<double>::quiet_NaN()).value));
}

// The buffer's anti-aliased value for a try beyond the series' reach, after an earlier try there
// whose quotient the later ones continue by the series about its argument: against long double,
// within the library quotient's own rounding (1e-15 of the antiderivatives over the step), for
// steps from the anchor within each of the series' forms and beyond them all; the slope likewise
// over the step squared. A NaN try before them does no harm.
TEST(SteinerParker, BufferBeyondTheSeriesKeepsTheQuotientsPrecision) {
    using namespace vn::steiner_detail;
    auto logCoshL = [](long double u) {
        const long double a = fabsl(u);
        return a + log1pl(expl(-2.0L * a)) - logl(2.0L);
    };
    for (double p : {-30.0, -2.5, -0.3, 0.0, 0.4, 3.0, 25.0})
        for (double first : {0.1001, -0.15, 0.7, -3.0, 12.0})
            for (double delta : {0.0, 1e-9, -3e-3, 1.2e-2, -0.05, 0.06, 0.3}) {
                const double v = p + first + delta;
                if (std::fabs(v - p) <= 0.1) continue;
                BufferAbout buffer(p, std::tanh(0.5 * p), vn::adaa_detail::logCosh(0.5 * p));
                buffer.at(std::numeric_limits<double>::quiet_NaN());
                buffer.at(p + first);
                const Adaa got = buffer.at(v);
                const long double d = static_cast<long double>(v) - p;
                const long double fv = 4.0L * logCoshL(0.5L * v), fp = 4.0L * logCoshL(0.5L * p);
                const long double dF = fv - fp;
                const double bound = 1e-15 * double(1.0L + fabsl(fv) + fabsl(fp));
                EXPECT_NEAR(got.value, double(dF / d), bound / std::fabs(double(d))) << p << " " << first << " " << delta;
                const long double slope = (2.0L * tanhl(0.5L * v) * d - dF) / (d * d);
                EXPECT_NEAR(got.slope, double(slope), 2.0 * (bound + 1e-15 * std::fabs(double(d))) / double(d * d)) << p << " " << first << " " << delta;
            }
}

// tanh and log cosh of half the buffer's argument, carried from sample to sample between the
// library's refreshes, against long double at every sample: a driven input at high resonance,
// whose buffer leaves the series' reach most samples, and a quiet one that stays within it.
TEST(SteinerParker, CarriedBufferTanhAndLogCoshStayWithinBound) {
    if constexpr (vn::fast_math::kExact) GTEST_SKIP() << "the exact-math build carries neither";
    struct Case {
        float drive, resonance;
        double level;
    };
    for (const Case c : {Case{40.0f, 3.5f, 1.0}, Case{1.0f, 1.0f, 0.01}}) {
        SteinerParker f;
        f.prepare(contextAt(48000.0));
        f.setCutoff(700.0);
        f.setResonance(c.resonance);
        f.setDrive(c.drive);
        double worstTanh = 0.0, worstLogCosh = 0.0;
        for (int i = 0; i < 4000; ++i) {
            const float in[2] = {float(c.level * (2.0 * std::fmod(i * 0.0071, 1.0) - 1.0)), float(std::sin(i * 0.003))};
            float out;
            f.tick(in, &out);
            const long double u = 0.5L * f.prevBuffer_;
            const long double logCosh = fabsl(u) + log1pl(expl(-2.0L * fabsl(u))) - logl(2.0L);
            worstTanh = std::fmax(worstTanh, double(fabsl(f.bufferHalfTanh_ - tanhl(u))));
            worstLogCosh = std::fmax(worstLogCosh, double(fabsl(f.bufferHalfLogCosh_ - logCosh) / (1.0L + fabsl(u))));
        }
        EXPECT_LT(worstTanh, 1e-13) << c.drive;
        EXPECT_LT(worstLogCosh, 1e-13) << c.drive;
    }
}

TEST(SteinerParker, CoefficientCacheLimitsAndSetters) {
    const double rate = 48000.0;
    SteinerParker m;
    m.prepare(contextAt(rate));
    EXPECT_EQ(m.cachedCutoff_, -1.0);
    m.setCutoff(1000.0);
    const float in[2] = {0.0f, 0.0f};
    float y;
    m.tick(in, &y);
    EXPECT_EQ(m.cachedCutoff_, 1000.0);
    // A held cutoff computes its coefficients once: a planted value survives the next sample.
    m.coefC_ = 2.5;
    m.tick(in, &y);
    EXPECT_EQ(m.coefC_, 2.5);

    const float high[2] = {0.0f, 10.0f}, low[2] = {0.0f, -10.0f};
    m.tick(high, &y);
    EXPECT_EQ(m.cachedCutoff_, 0.45 * rate);
    m.tick(low, &y);
    EXPECT_EQ(m.cachedCutoff_, 20.0);
    const float nanOffset[2] = {0.1f, std::numeric_limits<float>::quiet_NaN()};
    m.tick(nanOffset, &y);
    EXPECT_EQ(m.cachedCutoff_, 20.0);
    EXPECT_TRUE(std::isfinite(y));

    m.reset();
    EXPECT_EQ(m.cachedCutoff_, -1.0);
    EXPECT_EQ(m.cutoff_, 1000.0);  // settings survive a reset

    m.setResonance(6.0f);
    EXPECT_EQ(m.resonance_, 4.0f);
    m.setCutoff(1.0);
    EXPECT_EQ(m.cutoff_, 20.0);
    m.setDrive(-5.0f);
    EXPECT_EQ(m.drive_, 0.1f);
    m.setInput(1.5f);
    EXPECT_EQ(m.input_, 1.0f);
    m.setInput(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m.input_, 0.0f);
}

// Filters taking the cutoff's offset from a shared table of powers play as filters alone, bit for
// bit: one following the sweep the other took first, one whose offset crosses and leaves it, a NaN
// and an offset beyond the limits.
TEST(SteinerParker, PooledCutoffPowersPlayAsTheFilterAlone) {
    auto pool = std::make_unique<vn::Exp2Pool>();
    SteinerParker a, b, aloneA, aloneB;
    for (SteinerParker* m : {&a, &b, &aloneA, &aloneB}) {
        m->prepare(contextAt(48000.0));
        m->setCutoff(300.0);
        m->setResonance(2.0f);
        m->setInput(1.0f);
    }
    a.powPool_ = b.powPool_ = pool.get();
    std::uint32_t seed = 1;
    for (int n = 0; n < 4000; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const float x = float(seed >> 8) / 8388608.0f - 1.0f;
        float sweep = 4.0f * float(n) / 4000.0f;  // a riser's ramp
        if (n == 1000) sweep = std::numeric_limits<float>::quiet_NaN();
        if (n == 2000) sweep = 40.0f;
        const float inA[2] = {x, sweep};
        const float inB[2] = {x, n % 3 == 0 ? sweep : -sweep};
        float ya, yb, wantA, wantB;
        b.tick(inB, &yb);
        a.tick(inA, &ya);
        aloneA.tick(inA, &wantA);
        aloneB.tick(inB, &wantB);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(ya), std::bit_cast<std::uint32_t>(wantA)) << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(yb), std::bit_cast<std::uint32_t>(wantB)) << n;
        ASSERT_EQ(a.cachedCutoff_, aloneA.cachedCutoff_) << n;
    }
}

TEST(SteinerParker, NonFiniteInputIsForgotten) {
    for (float position : {0.0f, 0.5f, 1.0f}) {
        SteinerParker m;
        m.prepare(contextAt(48000.0));
        m.setResonance(2.0f);
        m.setInput(position);
        (void)vn::test::settledOutput(m, 0.3f, 100);
        const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
        float y;
        m.tick(nan, &y);
        EXPECT_TRUE(std::isnan(y));
        for (double s :
             {m.s1_, m.s2_, m.prevY1_, m.prevY2_, m.prevDiode1_, m.prevDiode2_, m.prevBuffer_, m.bufferAnti_})
            EXPECT_TRUE(std::isfinite(s));
        EXPECT_TRUE(std::isfinite(vn::test::settledOutput(m, 0.3f, 1))) << position;
    }
}

TEST(SteinerParker, AudioThreadCallsAllocateNothing) {
    SteinerParker m;
    m.prepare(contextAt(44100.0));
    vn::test::AllocGuard g;
    vn::test::tickWithChanges(m, [&](int n) {
        m.setInput(float(n) / 1000.0f);
        m.setResonance(float(n) / 250.0f);
    });
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
