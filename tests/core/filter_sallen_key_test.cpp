// SALLEN-K: each revision and response against its small-signal equation, the -3 dB point its table
// puts on the cutoff, its output limits, and switching between the routines mid-signal.

#include "filter_sallen_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <limits>

#include "alloc_guard.h"
#include "filter_measure.h"

namespace {

using vn::test::contextAt;
using cd = std::complex<double>;

// Relative error. The one-unknown Newton is exact on linear signals; what remains is the ADAA
// quotient of 216 log cosh(u / 3), which loses about 5e-14 / |du| to rounding: a few 1e-5 of the
// signal at these levels, more in the deep bins of the high-pass.
constexpr double kSallenKeyLinearTol = 5e-4;
// The table is linear in log frequency with 16 points per octave; between points the -3 dB gain
// drifts by a few thousandths of a dB.
constexpr double kCornerTolDb = 0.01;
constexpr int kSallenKeyImpulseLength = 1 << 15;

double sallenKeyGridCutoff(int i, double rate) {
    return std::exp(std::log(20.0) + double(i) / 159.0 * (std::log(0.45 * rate) - std::log(20.0)));
}

// With H1 the trapezoidal stage (G = g / (1 + g)), A = (1 + z) / 2 the ADAA's average and the
// feedback's band-pass H1 (1 - H1), for small signals:
//   VINTAGE:  y = A X / (1 - 0.9 r A H1 (1 - H1))       (one ADAA in the loop)
//   LATE:     y = A X / (1 - 0.9 r A^2 H1 (1 - H1))     (the output and the feedback saturator)
// with X = H1^2 x for LP 12 and (1 - H1) x for HP 6, times the drive.
cd sallenKeyResponse(std::uint32_t revision, std::uint32_t response, double g, float res, float drive, double hz,
                     double rate) {
    const cd z = vn::test::unitDelay(hz, rate);
    const double G = g / (1.0 + g);
    const cd h1 = G * (1.0 + z) / (1.0 + (2.0 * G - 1.0) * z);
    const cd a = 0.5 * (1.0 + z);
    const cd x = response ? 1.0 - h1 : h1 * h1;
    const cd loop = 0.9 * double(res) * (revision ? a * a : a) * h1 * (1.0 - h1);
    return double(drive) * a * x / (1.0 - loop);
}

struct Routine {
    const char* name;
    std::uint32_t revision, response;
};
const Routine kRoutines[] = {{"VINTAGE LP 12", 0, 0}, {"VINTAGE HP 6", 0, 1}, {"LATE LP 12", 1, 0}, {"LATE HP 6", 1, 1}};

TEST(SallenKey, EachRoutineFollowsItsSmallSignalEquation) {
    struct Case {
        double rate;
        int entry;
        float res, drive;
    };
    // The band-pass in the loop peaks at 1/2, so the loop reaches 1 near r = 2.22 (the top of the
    // bank's resonance law, 2.3129, lies just past it): linear cases stay below.
    const Case cases[] = {{48000.0, 60, 0.0f, 1.0f}, {48000.0, 100, 1.0f, 1.0f}, {96000.0, 90, 2.1f, 0.5f},
                          {44100.0, 140, 1.8f, 2.0f}};
    for (const Routine& r : kRoutines) {
        for (const Case& c : cases) {
            vn::SallenKey m;
            m.prepare(contextAt(c.rate));
            m.revision_ = r.revision;
            m.response_ = r.response;
            const double fc = sallenKeyGridCutoff(c.entry, c.rate);
            m.setCutoff(fc);
            m.setResonance(c.res);
            m.setDrive(c.drive);
            const double g = r.response ? m.tables_->highpass[c.entry] : m.tables_->lowpass[c.entry];
            const auto h = vn::test::impulseResponse(m, kSallenKeyImpulseLength, 1e-3f);
            for (double ratio : {0.1, 0.5, 1.0, 2.0}) {
                const double f = ratio * fc;
                const cd want = sallenKeyResponse(r.revision, r.response, g, c.res, c.drive, f, c.rate);
                const cd got = vn::test::spectrumAt(h, f, c.rate);
                EXPECT_LT(std::abs(got - want) / std::abs(want), kSallenKeyLinearTol)
                    << r.name << ", " << fc << " Hz, res " << c.res << ", at " << f << " Hz";
            }
        }
    }
}

// LP 12's table includes the ADAA's half-sample average, so the cutoff is 3 dB down; HP 6's is the
// single stage's complement, so the average's cos(pi f / rate) comes on top.
TEST(SallenKey, CutoffIsThreeDecibelsDownAtResonanceZero) {
    for (const Routine& r : kRoutines) {
        for (double rate : {44100.0, 96000.0}) {
            for (double fc : {100.0, 1234.0, 5000.0}) {
                vn::SallenKey m;
                m.prepare(contextAt(rate));
                m.revision_ = r.revision;
                m.response_ = r.response;
                m.setCutoff(fc);
                const auto h = vn::test::impulseResponse(m, kSallenKeyImpulseLength, 1e-3f);
                const double got = vn::test::toDb(std::abs(vn::test::spectrumAt(h, fc, rate)));
                const double kPi = 3.14159265358979323846;
                const double want = -3.0103 + (r.response ? vn::test::toDb(std::cos(kPi * fc / rate)) : 0.0);
                EXPECT_NEAR(got, want, kCornerTolDb) << r.name << ", " << fc << " Hz at " << rate;
            }
        }
    }
}

TEST(SallenKey, LoudInputStaysBelowTheOutputLimit) {
    for (const Routine& r : kRoutines) {
        vn::SallenKey m;
        m.prepare(contextAt(48000.0));
        m.revision_ = r.revision;
        m.response_ = r.response;
        m.setCutoff(1500.0);
        m.setResonance(4.0f);
        m.setDrive(40.0f);
        for (int i = 0; i < 20000; ++i) {
            const float in[2] = {2.0f * float(std::sin(0.013 * i)) + (i % 89 == 0 ? 30.0f : 0.0f),
                                 float(2.0 * std::sin(0.0004 * i))};
            float y;
            m.tick(in, &y);
            // VINTAGE: 72 tanh / 24; LATE: 2 + tanh(|u| - 2), and the ADAA's average of values
            // below 3 stays below 3.
            ASSERT_LE(std::fabs(y), 3.0f) << r.name << ", sample " << i;
        }
    }
}

// VINTAGE carries tanh of its output saturator's last argument from sample to sample; it must
// give what the library's tanh every sample gives, also after LATE has moved that argument.
TEST(SallenKey, VintageCarriedTanhFollowsTheLibrarys) {
    for (std::uint32_t response : {0u, 1u}) {
        vn::SallenKey m, ref;
        for (vn::SallenKey* f : {&m, &ref}) {
            f->prepare(contextAt(96000.0));
            f->response_ = response;
            f->setCutoff(900.0);
            f->setResonance(3.5f);
            f->setDrive(12.0f);
        }
        double worst = 0.0;
        for (int i = 0; i < 30000; ++i) {
            const std::uint32_t revision = i >= 12000 && i < 12300 ? 1u : 0u;
            m.revision_ = ref.revision_ = revision;
            // The library's tanh of the kept argument, every sample.
            ref.outTanh_ = std::tanh(ref.prevOutArg_ * vn::SallenKey::kVintageOutput.inv);
            ref.outTanhArg_ = ref.prevOutArg_;
            const float in[2] = {1.5f * float(std::sin(0.021 * i) + 0.4 * std::sin(0.0031 * i)),
                                 float(3.0 * std::sin(0.0007 * i))};
            float y, want;
            m.tick(in, &y);
            ref.tick(in, &want);
            worst = std::max(worst, std::fabs(double(y) - double(want)));
        }
        EXPECT_LE(worst, 1e-6) << "response " << response;

        // A carried tanh that belongs to another argument is not read.
        vn::SallenKey stale = m;
        stale.outTanh_ = 0.5;
        stale.outTanhArg_ = m.prevOutArg_ + 0.25;
        const float in[2] = {0.3f, 0.0f};
        float y, want;
        stale.tick(in, &y);
        m.tick(in, &want);
        EXPECT_EQ(y, want) << "response " << response;
    }
}

TEST(SallenKey, SwitchingRoutineMidSignalStaysFinite) {
    vn::SallenKey m;
    m.prepare(contextAt(44100.0));
    m.setCutoff(800.0);
    m.setResonance(4.0f);
    m.setDrive(5.0f);
    float y;
    for (int i = 0; i < 8000; ++i) {
        if (i % 500 == 0) {
            const Routine& r = kRoutines[(i / 500) % 4];
            m.revision_ = r.revision;
            m.response_ = r.response;
        }
        const float in[2] = {0.8f * float(std::sin(0.07 * i)), 0.0f};
        m.tick(in, &y);
        ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 3.0f) << "sample " << i;
    }
}

TEST(SallenKey, SettersClampAndEmptyTablesSilenceTheLowPass) {
    vn::SallenKey m;
    m.setResonance(5.0f);
    EXPECT_EQ(m.resonance_, 4.0f);
    m.setResonance(-1.0f);
    EXPECT_EQ(m.resonance_, 0.0f);
    m.setCutoff(3.0);
    EXPECT_EQ(m.cutoff_, 20.0);
    m.setDrive(0.01f);
    EXPECT_EQ(m.drive_, 0.1f);

    // Before prepare g = 0: the low-pass routines have no path from input to output.
    for (std::uint32_t revision : {0u, 1u}) {
        vn::SallenKey u;
        u.revision_ = revision;
        for (int i = 0; i < 100; ++i) {
            const float in[2] = {0.5f, 0.0f};
            float y = 1.0f;
            u.tick(in, &y);
            ASSERT_EQ(y, 0.0f);
        }
    }
}

TEST(SallenKey, NonFiniteInputIsForgottenAndTickingAllocatesNothing) {
    for (const Routine& r : kRoutines) {
        vn::SallenKey m;
        m.prepare(contextAt(96000.0));
        m.revision_ = r.revision;
        m.response_ = r.response;
        m.setResonance(3.5f);
        vn::test::AllocGuard g;
        float y;
        const float bad[][2] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                {std::numeric_limits<float>::infinity(), 0.0f},
                                {0.1f, std::numeric_limits<float>::quiet_NaN()}};
        for (const auto& in : bad) {
            m.tick(in, &y);
            for (int i = 0; i < 100; ++i) {
                const float ok[2] = {0.3f * float(std::sin(0.1 * i)), 0.0f};
                m.tick(ok, &y);
                ASSERT_TRUE(std::isfinite(y)) << r.name << ", sample " << i;
            }
        }
        EXPECT_EQ(g.count(), 0u);
    }
}

}  // namespace
