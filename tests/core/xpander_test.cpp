// The fifteen-mode ladder: the mode table, every mode's small-signal response against the linear
// ladder, unity DC of the compensated low-passes, the five drive characters' curves and limits,
// the drive make-up and the character fallback.

#include "xpander.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

#include "alloc_guard.h"
#include "filter_exercise.h"
#include "filter_measure.h"

namespace {

using vn::Xpander;
using vn::test::contextAt;
using vn::test::kPi;
using Cx = std::complex<double>;
using DriveChar = Xpander::DriveChar;

// Against the linear model, as a fraction of the input. Every character has slope 1 at 0; what
// moves the small-signal gain is its curvature at the level used, magnified near the resonance
// peak by up to ~7: CLEAN is exactly linear, TAPE's cube is 3e-7 at 1e-4, DIODE's and FOLD's are
// 5e-6 at 1e-6, and TUBE's two sides curve differently (an odd |u| u term), so its gain moves in
// proportion to the level and it is measured at 1e-8.
constexpr double kResponseTol = 1e-5;
constexpr double kLevel = 1e-4;
constexpr double kLevelOf[] = {1e-8, 1e-4, 1e-6, 1e-6, 1e-4};  // by character

// The mode table as designed: weights of t, y1..y4, input compensation, gain, name.
struct ModeRow {
    float mix[5];
    bool compensate;
    float gain;
    const char* name;
};
const ModeRow kExpectedModes[] = {
    {{0, 1, 0, 0, 0}, true, 1.0f, "LP 6"},
    {{0, 0, 1, 0, 0}, true, 1.0f, "LP 12"},
    {{0, 0, 0, 1, 0}, true, 1.0f, "LP 18"},
    {{0, 0, 0, 0, 1}, true, 1.0f, "LP 24"},
    {{1, -1, 0, 0, 0}, false, 1.0f, "HP 6"},
    {{1, -2, 1, 0, 0}, false, 1.0f, "HP 12"},
    {{1, -3, 3, -1, 0}, false, 1.0f, "HP 18"},
    {{0, 1, -1, 0, 0}, false, 1.6382780075073242f, "BP 12"},
    {{0, 0, 1, -2, 1}, false, 3.3156979084014893f, "BP 24"},
    {{1, -2, 2, 0, 0}, true, 1.0f, "NOTCH"},
    {{1, -3, 6, -4, 0}, false, 1.0f, "PHASE"},
    {{0, 1, -2, 1, 0}, false, 2.391669988632202f, "HP12+L"},
    {{0, 1, -3, 3, -1}, false, 3.0141959190368652f, "HP18+L"},
    {{0, 1, -2, 2, 0}, true, 1.0f, "NCH+L"},
    {{0, 1, -3, 6, -4}, false, 0.9940080046653748f, "PHS+L"},
};
static_assert(std::size(kExpectedModes) == Xpander::kModeCount);

TEST(Xpander, ModeTableHoldsTheDesignedWeightsAndGains) {
    for (int i = 0; i < Xpander::kModeCount; ++i) {
        const Xpander::Mode& m = Xpander::kModes[std::size_t(i)];
        const ModeRow& e = kExpectedModes[i];
        EXPECT_STREQ(m.name, e.name);
        for (int j = 0; j < 5; ++j) EXPECT_EQ(m.mix[j], e.mix[j]) << e.name << " weight " << j;
        EXPECT_EQ(m.compensate != 0.0f, e.compensate) << e.name;
        EXPECT_EQ(m.gain, e.gain) << e.name;
        EXPECT_EQ(m.reserved, 0.0f) << e.name;
    }
}

// The linear ladder for stage gain G: H = G (1 + z^-1) / (1 - (1 - 2G) z^-1), the anti-aliased
// saturator's average A = (1 + z^-1) / 2 inside the loop, t = comp A / (1 + k A H^4) per unit input.
Cx linearMode(const ModeRow& row, double G, double k, double f, double rate) {
    const Cx zi = std::polar(1.0, -2.0 * kPi * f / rate);
    const Cx H = G * (1.0 + zi) / (1.0 - (1.0 - 2.0 * G) * zi);
    const Cx A = (1.0 + zi) / 2.0;
    const Cx t = (row.compensate ? 1.0 + k : 1.0) * A / (1.0 + k * A * H * H * H * H);
    Cx mix = 0.0, Hn = 1.0;
    for (float w : row.mix) {
        mix += double(w) * Hn;
        Hn *= H;
    }
    return double(row.gain) * mix * t;
}

TEST(Xpander, EveryModeMatchesTheLinearLadderWithEveryCharacter) {
    const double rate = 48000.0, fc = 1000.0;
    vn::test::SineSetup s;
    s.settleSeconds = 0.15;
    s.windowsPerSecond = 10;
    const double G = Xpander::stageGain(fc, rate);
    for (int mode = 0; mode < Xpander::kModeCount; ++mode) {
        for (int ch = 0; ch <= 4; ++ch) {
            // All characters have slope 1 at 0; every mode with CLEAN and TAPE, LP 24 and PHS+L with all.
            if (ch != 1 && ch != 4 && mode != 3 && mode != 14) continue;
            for (float k : {0.0f, 2.5f}) {
                Xpander m;
                m.prepare(contextAt(rate));
                m.setCutoff(fc);
                m.setResonance(k);
                m.mode_ = mode;
                m.driveCharacter_ = ch;
                s.amp = kLevelOf[ch];
                for (int f : {250, 1000, 4000}) {
                    const Cx expected = linearMode(kExpectedModes[mode], G, k, f, rate);
                    EXPECT_LT(std::abs(vn::test::sineResponse(m, rate, f, s) - expected), kResponseTol)
                        << kExpectedModes[mode].name << ", character " << ch << ", k " << k << ", " << f << " Hz";
                }
            }
        }
    }
}

TEST(Xpander, WarpTurnsTheLoopByPiAtTheCutoff) {
    for (double rate : {48000.0, 96000.0}) {
        for (double fc : {200.0, 1000.0}) {
            const double G = Xpander::stageGain(fc, rate);
            const Cx zi = std::polar(1.0, -2.0 * kPi * fc / rate);
            const Cx H = G * (1.0 + zi) / (1.0 - (1.0 - 2.0 * G) * zi);
            const Cx loop = (1.0 + zi) / 2.0 * H * H * H * H;
            EXPECT_NEAR(std::abs(std::arg(loop)) * 180.0 / kPi, 180.0, 0.05) << fc << " at " << rate;
        }
    }
}

TEST(Xpander, CompensatedLowPassesKeepUnityDcAndTheHighPassBlocksIt) {
    struct Case {
        int mode;
        float k;
        double expected;
    };
    // (k 4.2 self-oscillates.)
    const Case cases[] = {{0, 0.0f, 1.0}, {1, 2.0f, 1.0}, {2, 3.0f, 1.0}, {3, 3.5f, 1.0},
                          {3, 0.0f, 1.0}, {4, 2.0f, 0.0}, {5, 0.0f, 0.0}, {9, 2.0f, 1.0}};
    for (const Case& c : cases) {
        Xpander m;
        m.prepare(contextAt(48000.0));
        m.setCutoff(2000.0);
        m.setResonance(c.k);
        m.mode_ = c.mode;
        m.driveCharacter_ = 4;  // CLEAN: exactly linear within +-0.6
        const float y = vn::test::settledOutput(m, float(kLevel), 48000);
        EXPECT_NEAR(y / kLevel, c.expected, 1e-6) << kExpectedModes[c.mode].name << " k " << c.k;
    }
}

TEST(Xpander, CharacterCurvesHaveTheirAntiderivativesAndJoins) {
    const DriveChar chars[] = {DriveChar::Tube, DriveChar::Tape, DriveChar::Diode, DriveChar::Fold,
                               DriveChar::Clean};
    const double points[] = {-6.0, -4.7123, -4.7, -1.3, -0.6, -0.59, -0.1, -1e-3, 1e-3, 0.2, 0.6, 0.61, 1.7,
                             4.7, 4.7124, 9.0};
    for (DriveChar c : chars) {
        for (double u : points) {
            // F' = f, by a central difference.
            const double h = 1e-5;
            const double slope = (Xpander::shapeIntegral(c, u + h) - Xpander::shapeIntegral(c, u - h)) / (2.0 * h);
            EXPECT_NEAR(slope, Xpander::shape(c, u), 1e-6) << "character " << int(c) << " at " << u;
        }
        // Continuity at the joins (0 for the two-sided laws, 0.6 for CLEAN, 3 pi / 2 for FOLD).
        for (double j : {0.0, 0.6, -0.6, 4.71238898038469, -4.71238898038469}) {
            EXPECT_NEAR(Xpander::shape(c, j + 1e-12), Xpander::shape(c, j - 1e-12), 1e-9) << int(c) << " at " << j;
            EXPECT_NEAR(Xpander::shapeIntegral(c, j + 1e-12), Xpander::shapeIntegral(c, j - 1e-12), 1e-9)
                << int(c) << " at " << j;
        }
    }
}

TEST(Xpander, LoudConstantInputSettlesAtEachCharactersLimit) {
    // LP 24 at resonance 0 passes the saturated input at DC.
    struct Case {
        int character;
        float high, low;  // the settled output for +1000 and -1000
    };
    const Case cases[] = {
        {0, 0.999001f, -0.39984f},    // TUBE: 1 and -0.4
        {1, 1.0f, -1.0f},             // TAPE
        {2, 0.707107f, -0.316228f},   // DIODE: 1/sqrt 2 and 1/sqrt 10
        {3, -1.0f, 1.0f},             // FOLD: folded once, then held
        {4, 0.8f, -0.8f},             // CLEAN
    };
    for (const Case& c : cases) {
        for (const auto& [input, expected] : {std::pair{1000.0f, c.high}, std::pair{-1000.0f, c.low}}) {
            Xpander m;
            m.prepare(contextAt(48000.0));
            m.setCutoff(5000.0);
            m.driveCharacter_ = c.character;
            EXPECT_NEAR(vn::test::settledOutput(m, input, 4800), expected, 2e-6) << c.character << " " << input;
        }
    }
}

TEST(Xpander, DriveMakeupAndTheBoundedOutput) {
    Xpander m;
    m.prepare(contextAt(48000.0));
    m.setDrive(0.05f);
    EXPECT_EQ(m.drive_, 0.1f);
    // Makeup 1 / drive: a small DC comes back at unity through the tanh's linear region.
    EXPECT_NEAR(vn::test::settledOutput(m, 0.01f, 4800), 0.01f, 1e-7);
    m.setDrive(1.0f);
    EXPECT_EQ(m.driveMakeup_, 1.0);
    m.setDrive(100.0f);
    EXPECT_NEAR(m.driveMakeup_, 1.2733, 1e-4);
    m.setDrive(2.0f);
    const double cleanMakeup = m.driveMakeup_;
    EXPECT_GT(cleanMakeup, 1.0);
    m.driveCharacter_ = 4;  // CLEAN alone carries it: 2 x 0.1 x makeup
    EXPECT_NEAR(vn::test::settledOutput(m, 0.1f, 4800), 0.2 * cleanMakeup, 1e-6);
    m.driveCharacter_ = 1;
    EXPECT_NEAR(vn::test::settledOutput(m, 0.1f, 4800), std::tanh(0.2), 1e-6);

    // FOLD at full drive and resonance on a loud signal: finite and bounded in every mode.
    for (int mode = 0; mode < Xpander::kModeCount; ++mode) {
        Xpander f;
        f.prepare(contextAt(44100.0));
        f.driveCharacter_ = 3;
        f.mode_ = mode;
        f.setDrive(100.0f);
        f.setResonance(4.2f);
        for (int n = 0; n < 2000; ++n) {
            const float in[2] = {float(3.0 * std::sin(0.02 * n) + std::sin(0.7 * n)), 0.0f};
            float y;
            f.tick(in, &y);
            ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= Xpander::kMakeupLimit) << kExpectedModes[mode].name;
        }
    }
}

TEST(Xpander, CharacterOutsideTheListRunsAsTapeAndResetKeepsTheSelection) {
    Xpander a, b;
    a.prepare(contextAt(48000.0));
    b.prepare(contextAt(48000.0));
    a.driveCharacter_ = 1;
    b.driveCharacter_ = 9;
    for (Xpander* m : {&a, &b}) {
        m->setDrive(4.0f);
        m->setResonance(3.0f);
        m->mode_ = 8;
    }
    for (int n = 0; n < 500; ++n) {
        const float in[2] = {float(std::sin(0.05 * n)), 0.0f};
        float ya, yb;
        a.tick(in, &ya);
        b.tick(in, &yb);
        ASSERT_EQ(ya, yb) << n;
    }
    b.reset();
    EXPECT_EQ(b.mode_, 8);
    EXPECT_EQ(b.driveCharacter_, 9);
    EXPECT_TRUE(std::isnan(b.cachedArg_));
    EXPECT_EQ(b.prevArg_, 0.0);
    EXPECT_EQ(b.s_[3], 0.0);

    b.setCutoff(1.0);
    EXPECT_EQ(b.cutoff_, 20.0);
    b.setCutoff(1e6);
    EXPECT_EQ(b.cutoff_, 20000.0);
    b.setResonance(-1.0f);
    EXPECT_EQ(b.resonance_, 0.0f);
    b.setResonance(7.0f);
    EXPECT_EQ(b.resonance_, 4.2f);
}

TEST(Xpander, TicksAllocateNothingWithAnyCharacter) {
    for (int ch = 0; ch <= 4; ++ch) {
        Xpander m;
        m.prepare(contextAt(48000.0));
        m.driveCharacter_ = ch;
        m.mode_ = 9;
        m.setDrive(5.0f);
        m.setResonance(3.0f);
        vn::test::AllocGuard guard;
        vn::test::tickSweep(m, 1000);
        EXPECT_EQ(guard.count(), 0u) << ch;
    }
}

}  // namespace
