// The equaliser: neutral at 0 dB bit for bit with the meters still counting, the setters' clamps,
// the measured response of each stage against the cookbook's own figures (a shelf at half its
// gain at the corner, a peak at its full gain at the centre), the 0.45 x rate cap, a stage that
// stops when its gain returns to 0, and a bypass that freezes meters and ring.

#include "eq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dft.h"
#include "test_context.h"

namespace vn {
namespace {

constexpr double kCornerDb = 0.02;  // measured sine gain vs the design's closed form at the corner

Eq prepared(double rate) {
    Eq eq;
    eq.prepare(test::contextAt(rate));
    eq.bypassed_ = 0;
    return eq;
}

// The measured gain in dB of a sine at hz: its amplitude over a whole number of cycles (at least
// 4000 samples) after half a second of settling.
double measuredDb(Eq& eq, double hz, double rate) {
    constexpr double kAmp = 0.25;
    int cycles = 1;
    while (std::fabs(cycles * rate / hz - std::round(cycles * rate / hz)) > 1e-6 || cycles * rate / hz < 4000.0) ++cycles;
    const int n = static_cast<int>(std::lround(cycles * rate / hz));
    const int settle = static_cast<int>(rate / 2.0);
    std::vector<double> y;
    for (int i = 0; i < settle + n; ++i) {
        const float out = eq.process(static_cast<float>(kAmp * std::sin(2.0 * std::numbers::pi * hz * i / rate)));
        if (i >= settle) y.push_back(out);
    }
    return 20.0 * std::log10(test::binAmplitude(y, cycles) / kAmp);
}

TEST(Eq, GainsAtZeroPassBitExactlyAndStillMeter) {
    Eq eq = prepared(48000.0);
    eq.setLow(300.0f, 0.0f);
    eq.setMid(2000.0f, 0.0f, 2.0f);
    eq.setHigh(9000.0f, 0.0f);
    float peak = 0.0f;
    for (int i = 0; i < 3000; ++i) {
        const float x = 0.8f * std::sin(0.37f * i) * std::cos(0.011f * i);
        ASSERT_EQ(eq.process(x), x);
        peak = std::max(peak, std::fabs(x));
    }
    for (const MeterWindow& m : eq.stageMeters_) {
        EXPECT_EQ(m.count, 3000u);
        EXPECT_EQ(m.peak, peak);
    }
    EXPECT_EQ(eq.spectrumWrite_, 3000 % Eq::kRingSize);
}

TEST(Eq, SettersClamp) {
    Eq eq = prepared(48000.0);
    eq.setLow(5.0f, 20.0f);
    EXPECT_EQ(eq.lowHz_, 20.0f);
    EXPECT_EQ(eq.lowDb_, 15.0f);
    eq.setMid(50000.0f, -40.0f, 9.0f);
    EXPECT_EQ(eq.midHz_, 8000.0f);
    EXPECT_EQ(eq.midDb_, -15.0f);
    EXPECT_EQ(eq.midQ_, 4.0f);
    eq.setMid(10.0f, 3.0f, 0.0f);
    EXPECT_EQ(eq.midHz_, 100.0f);
    EXPECT_EQ(eq.midQ_, 0.3f);
    eq.setHigh(100.0f, 3.0f);
    EXPECT_EQ(eq.highHz_, 1000.0f);
    eq.setHigh(30000.0f, 3.0f);
    EXPECT_EQ(eq.highHz_, 16000.0f);
}

TEST(Eq, MeasuredResponseAtTheCornerMatchesTheCookbookDesign) {
    struct Case {
        const char* name;
        int stage;
        float hz, gainDb, q;
        double rate, atHz, wantDb;
    };
    // A slope-1 shelf passes half its gain (in dB) at its corner; a peak its full gain at its centre.
    const Case cases[] = {
        {"low shelf +12 at 120", 0, 120.0f, 12.0f, 0.0f, 48000.0, 120.0, 6.0},
        {"low shelf -9 at 500", 0, 500.0f, -9.0f, 0.0f, 44100.0, 500.0, -4.5},
        {"peak -9 at 1000, Q 2", 1, 1000.0f, -9.0f, 2.0f, 48000.0, 1000.0, -9.0},
        {"peak +15 at 6000, Q 0.7", 1, 6000.0f, 15.0f, 0.7f, 96000.0, 6000.0, 15.0},
        {"high shelf +6 at 6000", 2, 6000.0f, 6.0f, 0.0f, 48000.0, 6000.0, 3.0},
        {"high shelf -12 at 2000", 2, 2000.0f, -12.0f, 0.0f, 96000.0, 2000.0, -6.0},
        // Far from the corner a shelf reaches its full gain.
        {"low shelf +12, deep lows", 0, 120.0f, 12.0f, 0.0f, 48000.0, 10.0, 12.0},
        {"high shelf +6, near the top", 2, 2000.0f, 6.0f, 0.0f, 96000.0, 40000.0, 6.0},
    };
    for (const Case& c : cases) {
        Eq eq = prepared(c.rate);
        if (c.stage == 0) eq.setLow(c.hz, c.gainDb);
        if (c.stage == 1) eq.setMid(c.hz, c.gainDb, c.q);
        if (c.stage == 2) eq.setHigh(c.hz, c.gainDb);
        const double tol = c.atHz == c.hz ? kCornerDb : 0.1;
        EXPECT_NEAR(measuredDb(eq, c.atHz, c.rate), c.wantDb, tol) << c.name;
    }
}

TEST(Eq, CornersAbove045OfTheRateAreDesignedThere) {
    // 0.45 x 44100 = 19845: 16 kHz is designed as asked; at 32 kHz it becomes 14.4 kHz, where the
    // shelf then passes half its gain.
    Eq a = prepared(44100.0);
    a.setHigh(16000.0f, 12.0f);
    EXPECT_NEAR(measuredDb(a, 16000.0, 44100.0), 6.0, kCornerDb);
    Eq b = prepared(32000.0);
    b.setHigh(16000.0f, 12.0f);
    EXPECT_NEAR(measuredDb(b, 14400.0, 32000.0), 6.0, kCornerDb);
}

TEST(Eq, ALowGainBackAtZeroStopsTheStageAndKeepsItsStates) {
    Eq eq = prepared(48000.0);
    eq.setLow(200.0f, 9.0f);
    for (int i = 0; i < 500; ++i) eq.process(0.5f * std::sin(0.01f * i));
    const Eq::State kept = eq.states_[0];
    ASSERT_NE(kept.s1, 0.0);
    eq.setLow(200.0f, 0.0f);
    for (int i = 0; i < 100; ++i) {
        const float x = 0.3f * std::sin(0.2f * i);
        ASSERT_EQ(eq.process(x), x);
    }
    EXPECT_EQ(eq.states_[0].s1, kept.s1);
    EXPECT_EQ(eq.states_[0].s2, kept.s2);
}

TEST(Eq, BypassedFreezesMetersAndRing) {
    Eq eq = prepared(48000.0);
    eq.setMid(1000.0f, 6.0f, 1.0f);
    eq.process(0.5f);
    eq.bypassed_ = 1;
    const auto ring = eq.spectrumRing_;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(eq.process(0.7f), 0.7f);
    EXPECT_EQ(eq.stageMeters_[1].count, 1u);
    EXPECT_EQ(eq.spectrumWrite_, 1);
    EXPECT_EQ(eq.spectrumRing_, ring);
}

}  // namespace
}  // namespace vn
