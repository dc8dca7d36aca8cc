// The amplifier's tone networks: the passive stack's polynomial, its bilinear image, the RC network,
// the mid bell, and the bass models' four-pole network against a direct solve of its circuit and
// the levels it was voiced to.

#include "fx/amp_tone_stack.h"
#include "test_constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace vn {
namespace {

using cd = std::complex<double>;
using vn::test::kPi;
// At this rate the bilinear transform hardly bends the audio band: 20 kHz lands on about 20.18 kHz
// in the analogue circuit. That is why levels set for the circuit can be checked directly on the
// digital filter.
constexpr double kFastRate = 384000.0;  // eight times a 48 kHz host

// Response of a digital filter b(z) / (1 + a1 z^-1 + ...) at f.
template <std::size_t NB, std::size_t NA>
double digitalDb(const std::array<double, NB>& b, const std::array<double, NA>& a, double f, double rate) {
    // At f = 0 this is 1 and at half the rate it is -1, the two points where a filter's response
    // reduces to plain sums of its coefficients.
    const cd z1 = std::polar(1.0, -2.0 * kPi * f / rate);
    cd n = 0.0, d = 1.0, zk = 1.0;
    // The denominator's leading 1 is not stored, so a[k - 1] goes with z^-k. The loop is bounded
    // by NB, so NB must be at least NA + 1 or trailing feedback terms would be dropped.
    for (std::size_t k = 0; k < NB; ++k, zk *= z1) {
        n += b[k] * zk;
        if (k > 0 && k - 1 < NA) d += a[k - 1] * zk;
    }
    return 20.0 * std::log10(std::abs(n / d));
}

// Reads whatever coefficients are stored, so updateCoeffs() must have run after the last change to
// a knob or the rate.
double stackDb(const ToneStack& t, double f) {
    return digitalDb<4, 3>({t.b0_, t.b1_, t.b2_, t.b3_}, {t.a1_, t.a2_, t.a3_}, f, t.rate_);
}

// The analogue response at the frequency the bilinear transform maps f to.
cd analogAt(const ToneStack::Analog& h, double f, double rate) {
    // The tangent is the transform's frequency warping, valid below half the rate. At 48 kHz, 15
    // kHz maps to about 22.87 kHz, so comparing both sides at the same f would fail.
    const cd s(0.0, 2.0 * rate * std::tan(kPi * f / rate));
    return (h.b1 * s + h.b2 * s * s + h.b3 * s * s * s) / (1.0 + h.a1 * s + h.a2 * s * s + h.a3 * s * s * s);
}

TEST(AmpToneStack, AllKnobsAtZeroLeaveOnlyTheMidResistorTerms) {
    ToneStack t;
    t.spec_ = &ampSpec(AmpModel::Clean);
    t.bass_ = t.mid_ = t.treble_ = 0.0f;
    const AmpSpec& s = *t.spec_;
    const ToneStack::Analog h = t.analog();
    EXPECT_DOUBLE_EQ(h.b1, s.c1 * s.r3 + s.c2 * s.r3);
    EXPECT_DOUBLE_EQ(h.b2, s.c1 * s.c2 * s.r1 * s.r3 + s.c1 * s.c2 * s.r3 * s.r4 + s.c1 * s.c3 * s.r3 * s.r4);
    // Exact on purpose: no part of the cubic term may survive with the knobs at zero.
    EXPECT_EQ(h.b3, 0.0);
}

TEST(AmpToneStack, WithoutAMidPotTheBassPotShuntsTheMidResistor) {
    ToneStack t;
    t.spec_ = &ampSpec(AmpModel::Chime);
    t.bass_ = 1.0f;  // the shunt bottoms out at 1 kilohm
    t.treble_ = 0.0f;
    t.mid_ = 0.0f;   // ignored: the mid wiper is taken as full
    const AmpSpec& s = *t.spec_;
    // 10 kilohms in parallel with the 1 kilohm shunt: about 909 ohms.
    const double r3 = 10000.0 * 1000.0 / 11000.0;
    const ToneStack::Analog h = t.analog();
    EXPECT_DOUBLE_EQ(h.a1, (s.c1 * s.r1 + s.c1 * r3 + s.c2 * r3 + s.c2 * s.r4 + s.c3 * s.r4) + s.c3 * r3 +
                               (s.c1 * s.r2 + s.c2 * s.r2));
    // The c3 * r3 term shows that the mid wiper counts as full although mid_ is 0; the Clean row
    // at mid 0 has no such term in b1.
    EXPECT_DOUBLE_EQ(h.b1, s.c3 * r3 + (s.c1 * s.r2 + s.c2 * s.r2) + (s.c1 * r3 + s.c2 * r3));
}

TEST(AmpToneStack, DigitalResponseIsTheBilinearImageOfTheAnalogue) {
    struct Case {
        AmpModel model;
        float bass, mid, treble;
        double rate;
    };
    const Case cases[] = {{AmpModel::Clean, 0.5f, 0.5f, 0.5f, 48000.0},
                          {AmpModel::Crunch, 1.0f, 0.0f, 0.3f, 44100.0},
                          {AmpModel::Chime, 0.2f, 0.9f, 1.0f, kFastRate},
                          {AmpModel::Tube, 0.0f, 1.0f, 0.0f, kFastRate}};
    for (const Case& c : cases) {
        ToneStack t;
        t.spec_ = &ampSpec(c.model);
        t.rate_ = c.rate;
        t.bass_ = c.bass;
        t.mid_ = c.mid;
        t.treble_ = c.treble;
        t.updateCoeffs();
        for (double f : {30.0, 300.0, 3000.0, 15000.0}) {
            const double want = 20.0 * std::log10(std::abs(analogAt(t.analog(), f, c.rate)));
            EXPECT_NEAR(stackDb(t, f), want, 1e-6) << int(c.model) << " at " << f;
        }
    }
}

TEST(AmpToneStack, ProcessingFollowsTheCoefficients) {
    ToneStack t;
    t.rate_ = 48000.0;
    t.updateCoeffs();
    // A 1 kHz sine settles at the response's magnitude.
    double peak = 0.0;
    // The first 4800 samples, 100 periods, are run only to let the start-up transient die away;
    // the peak is taken over the next 100.
    for (int i = 0; i < 9600; ++i) {
        const double y = t.process(std::sin(2.0 * kPi * 1000.0 * i / 48000.0));
        if (i >= 4800) peak = std::max(peak, std::fabs(y));
    }
    EXPECT_NEAR(20.0 * std::log10(peak), stackDb(t, 1000.0), 0.01);
}

// Copies the model's parts but computes no coefficients: callers set p_ if they need to, then call
// updateCoeffs().
RcNetwork rcNetworkOf(AmpModel m) {
    const AmpSpec& s = ampSpec(m);
    RcNetwork rc;
    rc.rate_ = kFastRate;
    rc.rs_ = s.rcSeries;
    rc.cr_ = s.rcCap;
    rc.potAt1_ = s.rcPotAt1;
    rc.potAt0_ = s.rcPotAt0;
    return rc;
}

TEST(AmpRcNetwork, ChimeCutControlSpansItsPotFromFlatToMinusTwentySeven) {
    RcNetwork rc = rcNetworkOf(AmpModel::Chime);
    auto db = [&rc](double f) { return digitalDb<2, 1>({rc.b0_, rc.b1_}, {rc.a1_}, f, rc.rate_); };

    rc.p_ = 0.0f;
    rc.updateCoeffs();
    EXPECT_NEAR(db(0.0), 0.0, 1e-9);
    // Half the rate is the image of infinite frequency, where the capacitor is a short and only
    // the resistive divider remains: 250 over 250 + 65.5, about -2.0 dB. At the other end of the
    // pot the lower leg falls from 250 to 3.
    EXPECT_NEAR(db(kFastRate / 2), 20.0 * std::log10(250.0 / 315.5), 1e-6);

    rc.p_ = 1.0f;
    rc.updateCoeffs();
    EXPECT_NEAR(db(kFastRate / 2), 20.0 * std::log10(3.0 / 68.5), 1e-6);  // -27.2 dB
    for (double f : {11000.0, 20000.0, 40000.0}) EXPECT_NEAR(db(f), -27.0, 3.0) << f;
}

TEST(AmpRcNetwork, HiGainNetworkIsAFixedLowPassAndThePoleStaysBelowTheRate) {
    RcNetwork rc = rcNetworkOf(AmpModel::HiGain);
    rc.updateCoeffs();
    // tau = 97 us: -3 dB at 1641 Hz, mapped by the bilinear transform.
    const double fc = 1.0 / (2.0 * kPi * 97e-6);
    // The inverse of the tangent in analogAt: the digital frequency at which the analogue corner
    // appears, here only about 0.1 Hz below fc.
    const double fd = kFastRate / kPi * std::atan(kPi * fc / kFastRate);
    const double db = digitalDb<2, 1>({rc.b0_, rc.b1_}, {rc.a1_}, fd, kFastRate);
    EXPECT_NEAR(db, -3.0103, 1e-3);

    // A network with no time constant gets its pole at 0.45 of the rate.
    RcNetwork bare;
    bare.rate_ = 48000.0;
    bare.updateCoeffs();
    const double tau = 1.0 / (2.0 * kPi * 0.45 * 48000.0);
    // The bilinear image of 1 / (1 + s tau), with 2 * rate = 96000. Here tau * 96000 is about
    // 0.707, so a1 is about 0.171. A tau of zero would give a1 = 1, a pole on the unit circle that
    // never decays.
    EXPECT_DOUBLE_EQ(bare.a1_, (1.0 - tau * 96000.0) / (tau * 96000.0 + 1.0));
}

TEST(AmpMidBell, CentreIsFlatAndTheEndsGiveTheRowsGains) {
    const AmpSpec& s = ampSpec(AmpModel::Bass);
    MidBell m;
    m.rate_ = kFastRate;
    m.f0_ = s.bell[0];
    m.q_ = s.bell[1];
    m.gainAt0_ = s.bell[2];
    m.gainAt1_ = s.bell[3];
    auto db = [&m](double f) { return digitalDb<3, 2>({m.b0_, m.b1_, m.b2_}, {m.a1_, m.a2_}, f, m.rate_); };

    m.mid_ = 0.5f;
    m.updateCoeffs();
    // Exact values, because the centre must be a true pass-through; a bell computed at 0 dB would
    // have nonzero poles cancelled by equal zeros.
    EXPECT_EQ(m.b0_, 1.0);
    EXPECT_EQ(m.b1_, 0.0);
    EXPECT_EQ(m.a2_, 0.0);

    // The gain is linear in dB on each side of the centre, with its own slope: 0.25 is halfway to
    // -20 dB, 0.75 halfway to +10 dB.
    const struct {
        float mid;
        double db;
    } cases[] = {{0.0f, -20.0}, {0.25f, -10.0}, {1.0f, 10.0}, {0.75f, 5.0}};
    for (const auto& c : cases) {
        m.mid_ = c.mid;
        m.updateCoeffs();
        EXPECT_NEAR(db(450.0), c.db, 0.02) << c.mid;
        EXPECT_NEAR(db(20.0), 0.0, std::fabs(c.db) * 0.1) << c.mid;
    }

    // A centre above 0.45 of the rate moves down to it.
    MidBell high = m, capped = m;
    high.rate_ = capped.rate_ = 48000.0;
    high.f0_ = 30000.0;
    capped.f0_ = 21600.0;
    high.updateCoeffs();
    capped.updateCoeffs();
    EXPECT_EQ(high.b0_, capped.b0_);
    EXPECT_EQ(high.a2_, capped.a2_);
}

// The four-pole network solved directly: seven nodes, complex admittances, Gaussian elimination.
cd jamesNodal(const std::array<double, 11>& p, float bassKnob, float trebleKnob, double f) {
    // Two straight segments meeting at 0.1 for a half-turned knob. The clamp leaves at least 1
    // kilohm on each side of the wiper, so the divisions by a and 1 - a below stay finite.
    auto taper = [](float k, double pot) {
        const double pos = k < 0.5f ? 0.2 * k : 1.8 * k - 0.8;
        return std::clamp(pos, 1000.0 / pot, 1.0 - 1000.0 / pot);
    };
    const double a = taper(bassKnob, p[3]), b = taper(trebleKnob, p[4]);
    const cd s(0.0, 2.0 * kPi * f);
    // N counts the nodes with unknown voltage. The input and ground are negative because their
    // voltages are known and they get no row.
    enum { A, W, B, T, O, U, N, In = -1, Gnd = -2 };
    std::vector<std::vector<cd>> y(N, std::vector<cd>(N + 1, 0.0));  // last column: source currents
    auto branch = [&](int i, int j, cd g) {
        for (int k : {i, j})
            if (k >= 0) y[std::size_t(k)][std::size_t(k)] += g;
        if (i >= 0 && j >= 0) {
            y[std::size_t(i)][std::size_t(j)] -= g;
            y[std::size_t(j)][std::size_t(i)] -= g;
        }
        // The known 1 V times g moves to the right-hand side, so the solved voltage at O is itself
        // the transfer function.
        if (j == In && i >= 0) y[std::size_t(i)][N] += g;  // the source at 1 V
        if (i == In && j >= 0) y[std::size_t(j)][N] += g;
    };
    branch(In, A, 1.0 / p[0]);
    // A capacitor across one half of a pot is in parallel with it, so the admittances add.
    branch(A, W, 1.0 / ((1.0 - a) * p[3]) + s * p[5]);
    branch(W, B, 1.0 / (a * p[3]) + s * p[6]);
    branch(B, Gnd, 1.0 / p[1]);
    branch(W, Gnd, 1.0 / p[10]);
    branch(W, O, 1.0 / p[2]);
    branch(In, T, s * p[7]);
    branch(T, O, 1.0 / ((1.0 - b) * p[4]));
    branch(O, U, 1.0 / (b * p[4]));
    branch(U, Gnd, s * p[8]);
    branch(O, Gnd, 1.0 / p[9]);
    for (int c = 0; c < N; ++c) {
        int piv = c;
        for (int r = c + 1; r < N; ++r)
            if (std::abs(y[std::size_t(r)][std::size_t(c)]) > std::abs(y[std::size_t(piv)][std::size_t(c)])) piv = r;
        std::swap(y[std::size_t(c)], y[std::size_t(piv)]);
        // Clears the column above the pivot as well as below, so no back substitution is needed
        // and each unknown is its last column over its diagonal.
        for (int r = 0; r < N; ++r) {
            if (r == c) continue;
            const cd m = y[std::size_t(r)][std::size_t(c)] / y[std::size_t(c)][std::size_t(c)];
            for (int k = c; k <= N; ++k) y[std::size_t(r)][std::size_t(k)] -= m * y[std::size_t(c)][std::size_t(k)];
        }
    }
    return y[O][N] / y[O][O];
}

TEST(AmpJamesStack, PolynomialsAreTheNodalSolutionOfTheCircuit) {
    for (AmpModel model : {AmpModel::Bass, AmpModel::BassXl}) {
        JamesStack j;
        j.parts_ = ampSpec(model).james;
        for (const auto& [bass, treble] : {std::pair{0.5f, 0.5f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.3f, 0.8f}, {0.9f, 0.1f}}) {
            j.bass_ = bass;
            j.treble_ = treble;
            const JamesStack::Polynomials p = j.polynomials();
            for (double f : {5.0, 50.0, 500.0, 5000.0, 50000.0}) {
                const cd s(0.0, 2.0 * kPi * f);
                cd n = 0.0, d = 0.0, sk = 1.0;
                for (std::size_t k = 0; k < 5; ++k, sk *= s) {
                    n += p.n[k] * sk;
                    d += p.d[k] * sk;
                }
                const cd want = jamesNodal(j.parts_, bass, treble, f);
                // The error is taken on the complex ratio, so a phase error fails as well as a
                // wrong level. Both sides are analogue, so no warping applies.
                EXPECT_NEAR(std::abs(n / d - want) / std::abs(want), 0.0, 1e-9) << bass << "/" << treble << " at " << f;
            }
        }
    }
}

TEST(AmpJamesStack, BassRowMeetsItsVoicingLevels) {
    JamesStack j;
    j.parts_ = ampSpec(AmpModel::Bass).james;
    j.rate_ = kFastRate;
    auto db = [&j](double f) { return digitalDb<5, 4>(j.b_, j.a_, f, j.rate_); };
    const struct {
        float bass, treble;
        double hz, db, tol;
    } cases[] = {
        {0.5f, 0.5f, 20.0, -24.5, 0.3},    {0.5f, 0.5f, 200.0, -22.0, 0.3}, {0.5f, 0.5f, 1000.0, -21.0, 0.3},
        {0.5f, 0.5f, 20000.0, -21.0, 0.3}, {1.0f, 0.5f, 20.0, -8.0, 0.5},   {0.5f, 1.0f, 20000.0, -0.2, 0.2},
        {0.0f, 0.0f, 20.0, -35.0, 0.5},    {0.0f, 0.0f, 20000.0, -50.0, 0.5},
    };
    for (const auto& c : cases) {
        j.bass_ = c.bass;
        j.treble_ = c.treble;
        j.updateCoeffs();
        EXPECT_NEAR(db(c.hz), c.db, c.tol) << c.bass << "/" << c.treble << " at " << c.hz;
    }
    // At the centre of both knobs: flat within 1 dB of -21 dB above 200 Hz (200 Hz itself above).
    j.bass_ = j.treble_ = 0.5f;
    j.updateCoeffs();
    // The steps run from 250 Hz to about 14.4 kHz; the table above covers 20 kHz.
    for (double f = 250.0; f <= 20000.0; f *= 1.5) EXPECT_NEAR(db(f), -21.0, 1.0) << f;
}

TEST(AmpJamesStack, WithoutTheNetworkItIsTheIdentity) {
    JamesStack j;  // Ra 0
    j.rate_ = kFastRate;
    j.updateCoeffs();
    EXPECT_EQ(j.b_[0], 1.0);
    EXPECT_EQ(j.b_[4], 0.0);
    EXPECT_EQ(j.a_[0], 0.0);
    // With b_[0] at 1, no feedback and an empty history, the sample must come back bit for bit.
    EXPECT_EQ(j.process(0.25), 0.25);
}

}  // namespace
}  // namespace vn
