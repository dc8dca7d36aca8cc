// The formant model: the vowel table and its interpolation, each band peaking at its table gain at
// its (transposed) frequency with its (narrowed) bandwidth, the recompute flags and the limits.

#include "filter_formant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "alloc_guard.h"
#include "filter_exercise.h"
#include "filter_measure.h"

namespace {

using vn::Formant;
using vn::test::contextAt;
using vn::test::kPi;
using vn::test::sineGainDbFromReset;

// Sine RMS against the exact parallel-resonator sum: ~0.005 dB of window error on the narrow bands.
constexpr double kFormantDbTol = 0.02;

// Five band-passes G k s / (s^2 + k s + 1) in parallel, each on its own frequency axis warped by the
// trapezoidal rule, times the cos(pi f / 2R) of the anti-aliased saturation at twice the rate.
double parallelResonatorsDb(float vowel, double cutoff, double resonance, double f, double rate) {
    double freqs[5], bws[5], gains[5];
    Formant::resolveVowelInto(vowel, freqs, bws, gains);
    const double scale = std::sqrt(cutoff / 1200.0);
    std::complex<double> sum = 0.0;
    for (int j = 0; j < 5; ++j) {
        const double fj = freqs[j] * scale, k = bws[j] * scale / (1.0 + 1.75 * resonance) / fj;
        const std::complex<double> s(0.0, std::tan(kPi * f / rate) / std::tan(kPi * fj / rate));
        sum += gains[j] * k * s / (s * s + k * s + 1.0);
    }
    return 20.0 * std::log10(std::abs(sum)) + 20.0 * std::log10(std::cos(kPi * f / (2.0 * rate)));
}

TEST(Formant, VowelTableAndInterpolation) {
    // Spot values of the table: a, e, i, o, u.
    EXPECT_EQ(Formant::kTable[0][2], 2250.0);
    EXPECT_EQ(Formant::kTable[1][1], 1620.0);
    EXPECT_EQ(Formant::kTable[2][6], -30.0);
    EXPECT_EQ(Formant::kTable[3][9], -40.0);
    EXPECT_EQ(Formant::kTable[4][10], 40.0);
    EXPECT_EQ(sizeof(Formant::kTable) / sizeof(double), 75u);

    // Each quarter of the vowel axis lands exactly on a row.
    double f[5], b[5], g[5];
    for (int row = 0; row < 5; ++row) {
        Formant::resolveVowelInto(float(row) / 4.0f, f, b, g);
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(f[j], Formant::kTable[row][j]) << row;
            EXPECT_EQ(b[j], Formant::kTable[row][10 + j]) << row;
            EXPECT_NEAR(g[j], std::pow(10.0, Formant::kTable[row][5 + j] / 20.0), 1e-15) << row;
        }
    }
    // Halfway between a and e: frequencies and bandwidths meet geometrically, gains in dB.
    Formant::resolveVowelInto(0.125f, f, b, g);
    EXPECT_NEAR(f[0], std::sqrt(600.0 * 400.0), 1e-9);
    EXPECT_NEAR(b[0], std::sqrt(60.0 * 40.0), 1e-9);
    EXPECT_NEAR(g[1], std::pow(10.0, -9.5 / 20.0), 1e-12);
    // Out of range and NaN positions clamp.
    double f2[5], b2[5], g2[5];
    Formant::resolveVowelInto(7.0f, f, b, g);
    Formant::resolveVowelInto(1.0f, f2, b2, g2);
    EXPECT_EQ(f[4], f2[4]);
    Formant::resolveVowelInto(std::numeric_limits<float>::quiet_NaN(), f, b, g);
    EXPECT_EQ(f[0], 600.0);
}

TEST(Formant, EachBandPeaksAtItsTableGainWithItsBandwidth) {
    struct Case {
        double rate;
        float vowel;
        double cutoff;    // 1200 Hz leaves the table in place, 4800 Hz doubles every frequency
        float resonance;  // 4 narrows every band eight times
    };
    const Case cases[] = {{48000.0, 0.0f, 1200.0, 0.0f},   {96000.0, 0.0f, 4800.0, 0.0f},
                          {48000.0, 0.5f, 1200.0, 4.0f},   {96000.0, 0.875f, 1200.0, 0.0f},
                          {48000.0, 0.875f, 4800.0, 4.0f}, {44100.0, 0.25f, 2400.0, 2.0f}};
    for (const Case& c : cases) {
        Formant m;
        m.prepare(contextAt(c.rate));
        m.setVowel(c.vowel);
        m.setCutoff(c.cutoff);
        m.setResonance(c.resonance);
        double freqs[5], bws[5], gains[5];
        Formant::resolveVowelInto(c.vowel, freqs, bws, gains);
        const double scale = std::sqrt(c.cutoff / 1200.0);
        for (int j = 0; j < 5; ++j) {
            const double f = freqs[j] * scale;
            EXPECT_NEAR(sineGainDbFromReset(m, c.rate, f, 1e-3, 0.0f, 0.5, 0.5),
                        parallelResonatorsDb(c.vowel, c.cutoff, c.resonance, f, c.rate), kFormantDbTol)
                << "band " << j << " of vowel " << c.vowel << ", cutoff " << c.cutoff << ", res "
                << c.resonance;
        }
        // The first formant dominates its neighbourhood: at its peak it stands at its table gain,
        // 0 dB, give or take its neighbours' skirts, and its upper band edge, where the narrowed
        // bandwidth puts it, falls on the resonators' sum.
        EXPECT_NEAR(sineGainDbFromReset(m, c.rate, freqs[0] * scale, 1e-3, 0.0f, 0.5, 0.5), 0.0, 0.05);
        const double q = freqs[0] * scale / (bws[0] * scale / (1.0 + 1.75 * c.resonance));
        const double edge = freqs[0] * scale * (std::sqrt(1.0 + 1.0 / (4.0 * q * q)) + 1.0 / (2.0 * q));
        EXPECT_NEAR(sineGainDbFromReset(m, c.rate, edge, 1e-3, 0.0f, 0.5, 0.5),
                    parallelResonatorsDb(c.vowel, c.cutoff, c.resonance, edge, c.rate), kFormantDbTol);
    }
}

TEST(Formant, RecomputeFlagsAndLimits) {
    Formant m;
    m.prepare(contextAt(48000.0));
    EXPECT_TRUE(m.vowelDirty_);
    EXPECT_TRUE(m.coefficientsDirty_);
    const float in[2] = {0.0f, 0.0f};
    float y;
    m.tick(in, &y);
    EXPECT_FALSE(m.vowelDirty_);
    EXPECT_FALSE(m.coefficientsDirty_);
    EXPECT_EQ(m.freqs_[0], 600.0);

    m.setDrive(5.0f);
    EXPECT_FALSE(m.coefficientsDirty_);  // the drive acts before the bands
    m.setCutoff(2000.0);
    EXPECT_TRUE(m.coefficientsDirty_);
    EXPECT_FALSE(m.vowelDirty_);
    m.tick(in, &y);
    m.setResonance(1.0f);
    EXPECT_TRUE(m.coefficientsDirty_);
    m.tick(in, &y);

    // The voice's path: write the vowel, raise both flags; the next sample resolves it.
    m.vowel_ = 1.0f;
    m.vowelDirty_ = m.coefficientsDirty_ = true;
    m.tick(in, &y);
    EXPECT_EQ(m.freqs_[0], 350.0);
    m.setVowel(-1.0f);
    EXPECT_EQ(m.vowel_, 0.0f);
    EXPECT_TRUE(m.vowelDirty_);

    // A formant pushed past 0.45 fs is held there: at 8 kHz, F5 of "a" x 2 = 5.5 kHz -> 3.6 kHz.
    Formant low;
    low.prepare(contextAt(8000.0));
    low.setCutoff(4800.0);
    low.tick(in, &y);
    EXPECT_NEAR(low.a2_[4] / low.a1_[4], std::tan(kPi * 0.45), 1e-9);
    EXPECT_LT(low.a2_[0] / low.a1_[0], std::tan(kPi * 0.45));

    m.setCutoff(1.0);
    EXPECT_EQ(m.cutoff_, 20.0);
    m.setResonance(10.0f);
    EXPECT_EQ(m.resonance_, 4.0f);
    m.setDrive(0.0f);
    EXPECT_EQ(m.drive_, 0.1f);
}

TEST(Formant, NonFiniteInputAndOffsetStayContained) {
    Formant m;
    m.prepare(contextAt(48000.0));
    float y;
    for (int n = 0; n < 200; ++n) {
        const float in[2] = {float(0.5 * std::sin(0.1 * n)), 0.0f};
        m.tick(in, &y);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[][2] = {{nan, 0.0f}, {0.2f, nan}, {std::numeric_limits<float>::infinity(), 0.0f}};
    for (const auto& b : bad) {
        m.tick(b, &y);
        EXPECT_TRUE(std::isfinite(vn::test::settledOutput(m, 0.2f, 4)));
        for (int j = 0; j < Formant::kBands; ++j)
            EXPECT_TRUE(std::isfinite(m.s1_[j]) && std::isfinite(m.s2_[j]));
    }
}

// The saturation's anti-aliased tanh, step by step, against long double: (L(u) - L(p)) / (u - p)
// with L = log cosh, or tanh p at no step. The series about p keeps double precision for the
// short steps (and carries tanh of the input across them); the quotient beyond loses 1e-16 / |d|
// to cancellation, so long steps get a looser bound. Each case walks a sine whose step per sample
// is at most the one named, and the carried tanh runs 2000 steps without the refresh a tick gives
// it every 512 (its roundings add up to about 1e-14).
TEST(Formant, SaturationStepsMatchLogCoshQuotient) {
    struct Case {
        double amplitude, step, tol;
    };
    const Case cases[] = {
        {0.3, 1e-9, 2e-14},   {0.3, 1e-6, 2e-14},          {4.0, 0x1p-10, 2e-14}, {4.0, 0x1p-8, 2e-14},
        {20.0, 0x1p-6, 2e-14}, {0.9, 0x1p-5 * 0.999, 2e-14}, {3.0, 0.04, 1e-13},    {3.0, 0.5, 1e-13},
    };
    // log cosh(p + d) - log cosh p = log(cosh d + tanh p sinh d), with E = e^d - 1 taken whole.
    const auto exact = [](long double p, long double u) {
        const long double d = u - p, T = tanhl(p);
        if (d == 0.0L) return T;
        const long double E = expm1l(d);
        return log1pl(E * (E + T * (2.0L + E)) / (2.0L * (1.0L + E))) / d;
    };
    for (const Case& c : cases) {
        Formant m;
        m.prepare(contextAt(48000.0));
        const double w = c.step / c.amplitude;  // the sine's step is at most amplitude x w
        double worst = 0.0;
        for (int n = 0; n < 2000; ++n) {
            const double p = m.saturation_.previous();
            const double u = c.amplitude * std::sin(w * n + 0.3);
            const double y = m.saturateStep(u);
            worst = std::fmax(worst, std::fabs(y - double(exact(p, u))));
        }
        EXPECT_LE(worst, c.tol) << c.amplitude << " " << c.step;
    }
}

TEST(Formant, AudioThreadCallsAllocateNothing) {
    Formant m;
    m.prepare(contextAt(44100.0));
    vn::test::AllocGuard g;
    vn::test::tickWithChanges(m, [&](int n) {
        m.setVowel(float(n) / 1000.0f);
        m.setResonance(float(n) / 250.0f);
    });
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace

namespace {

std::uint64_t fnv1a(std::uint64_t h, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int b = 0; b < 4; ++b) {
        h ^= (bits >> (8 * b)) & 0xffu;
        h *= 0x100000001b3ull;
    }
    return h;
}

// A vowel written on every sample as a route writes it (the voice's path: value, then both flags),
// sweeping the whole table and back, with the cutoff offset held for stretches and then moving, the
// resonance stepping; the output hashed bit for bit.
std::uint64_t movingVowelHash(double rate) {
    Formant m;
    m.prepare(contextAt(rate));
    m.setCutoff(900.0);
    m.setDrive(2.0f);
    std::uint64_t h = 0xcbf29ce484222325ull;
    constexpr int kLength = 24000;
    for (int n = 0; n < kLength; ++n) {
        if (n % 6000 == 0) m.setResonance(float(n / 6000) * 0.9f);
        m.vowel_ = float(0.5 - 0.5 * std::cos(2.0 * kPi * n / kLength));
        m.vowelDirty_ = m.coefficientsDirty_ = true;
        const double offset = (n / 3000) % 2 == 0 ? 0.25 * (n / 3000) : 0.7 * std::sin(0.0021 * n);
        const float in[2] = {float(0.6 * std::sin(0.031 * n) + 0.3 * std::sin(0.173 * n)), float(offset)};
        float y;
        m.tick(in, &y);
        h = fnv1a(h, y);
    }
    return h;
}

}  // namespace

// Speed-ups of the coefficient path must leave the output the same to the bit: these hashes were
// recorded before the vowel's and the prewarp's work was shared and cached.
TEST(Formant, MovingVowelRendersAsRecorded) {
#ifdef VELORIN_EXACT_MATH
    GTEST_SKIP() << "the hashes hold for the shared approximations";
#endif
    const struct {
        double rate;
        std::uint64_t hash;
    } cases[] = {{96000.0, 0xf41ea1af54622ad6ull},
                 {88200.0, 0x188697d3341bfbe6ull},
                 {44100.0, 0xa1ca66a34d7cd295ull},
                 {8000.0, 0x659b752507989058ull}};  // the upper bands held at 0.45 of the rate
    for (const auto& c : cases) {
        const std::uint64_t got = movingVowelHash(c.rate);
        EXPECT_EQ(got, c.hash) << c.rate << " Hz: 0x" << std::hex << got;
    }
}

// The spread side channel's copy takes the main channel's coefficients when they were worked out
// from its own inputs, and works out its own when any differs: either way it renders the bytes a
// model on its own renders, while the vowel moves on every sample.
TEST(Formant, SideCopyTakingTheLeadsCoefficientsRendersAsAlone) {
    const struct {
        const char* name;
        float resonanceOffset;  // the side's resonance against the lead's
        double cutoffOffset;    // octaves added to the side's cutoff modulation
        float vowelOffset;
    } cases[] = {{"same inputs", 0.0f, 0.0, 0.0f},
                 {"other resonance", 0.5f, 0.0, 0.0f},
                 {"other offset", 0.0f, 0.1, 0.0f},
                 {"other vowel", 0.0f, 0.0, 0.01f}};
    for (const auto& c : cases) {
        Formant lead, side, alone;
        for (Formant* m : {&lead, &side, &alone}) {
            m->prepare(contextAt(96000.0));
            m->setCutoff(700.0);
        }
        side.lead_ = &lead;
        for (int n = 0; n < 6000; ++n) {
            const float r = float(n / 1500) * 0.8f;
            const float v = float(n) / 6000.0f;
            const double offset = n < 3000 ? 0.0 : 0.5 * std::sin(0.002 * n);
            const float x = float(std::sin(0.02 * n) + 0.4 * std::sin(0.13 * n));
            lead.setResonance(r);
            lead.setVowel(v);
            for (Formant* m : {&side, &alone}) {
                m->setResonance(r + c.resonanceOffset);
                m->setVowel(v + c.vowelOffset);
            }
            const float in[2] = {x, float(offset)}, sideIn[2] = {x, float(offset + c.cutoffOffset)};
            float yl, ys, ya;
            lead.tick(in, &yl);
            side.tick(sideIn, &ys);
            alone.tick(sideIn, &ya);
            ASSERT_EQ(std::memcmp(&ys, &ya, sizeof ys), 0) << c.name << ", sample " << n;
        }
    }
}

// A model reset in the middle of a loud, moving render carries nothing of it over: from the reset
// on it renders the bytes of a fresh model fed the same samples, driven hard or not.
TEST(Formant, ResetMidRenderRendersAsFresh) {
    for (const float drive : {1.0f, 40.0f}) {
        Formant used, fresh;
        for (Formant* m : {&used, &fresh}) {
            m->prepare(contextAt(96000.0));
            m->setCutoff(900.0);
            m->setDrive(drive);
        }
        auto input = [](int n) { return float(std::sin(0.03 * n) + 0.5 * std::sin(0.31 * n)); };
        for (int n = 0; n < 777; ++n) {
            used.setVowel(float(n % 500) / 500.0f);
            const float in[2] = {input(n), 0.0f};
            float y;
            used.tick(in, &y);
        }
        used.reset();
        for (int n = 0; n < 2000; ++n) {
            const float v = float(n) / 2000.0f;
            used.setVowel(v);
            fresh.setVowel(v);
            const float in[2] = {input(n + 5), float(0.3 * std::sin(0.001 * n))};
            float a, b;
            used.tick(in, &a);
            fresh.tick(in, &b);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "drive " << drive << ", sample " << n;
        }
    }
}

// Voices sharing resolved vowels: two on the same moving vowel, one a little apart and one jumping
// over the whole axis (its values fall on entries the others wrote), each renders the bytes of a
// model resolving alone.
TEST(Formant, VoicesSharingResolvedVowelsRenderAsAlone) {
    auto memo = std::make_unique<Formant::VowelMemo>();
    constexpr int kVoices = 4;
    Formant shared[kVoices], alone[kVoices];
    for (int v = 0; v < kVoices; ++v) {
        for (Formant* m : {&shared[v], &alone[v]}) {
            m->prepare(contextAt(96000.0));
            m->setCutoff(500.0 + 300.0 * v);
        }
        shared[v].memo_ = memo.get();
    }
    const auto vowelOf = [](int v, int n) {
        const float sweep = float(n) / 8000.0f;
        return v < 2 ? sweep : (v == 2 ? sweep + 0.003f : float((n * 7919) % 1000) / 999.0f);
    };
    for (int n = 0; n < 8000; ++n) {
        const float x = float(std::sin(0.02 * n) + 0.4 * std::sin(0.13 * n));
        for (int v = 0; v < kVoices; ++v) {
            const float in[2] = {x, float(0.1 * v)};
            float ys, ya;
            shared[v].setVowel(vowelOf(v, n));
            alone[v].setVowel(vowelOf(v, n));
            shared[v].tick(in, &ys);
            alone[v].tick(in, &ya);
            ASSERT_EQ(std::memcmp(&ys, &ya, sizeof ys), 0) << "voice " << v << ", sample " << n;
        }
    }
}
