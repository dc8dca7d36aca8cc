// The bus head: neutral at 0 bit for bit, the air shelves' closed-form lift, an exciter that only
// wakes above the 3.4 kHz split, the warmth law's headroom, a width that leaves the low band and
// the mid alone, and coefficients that stay stable where a corner passes 0.45 x the rate.

#include "fx/character.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "dft.h"
#include "test_context.h"
#include "test_constants.h"

namespace vn {
namespace {

using vn::test::kRate;
constexpr int kLength = 9600;  // 200 ms: whole cycles of every test tone below
constexpr int kSettle = 2400;  // samples dropped before measuring

std::vector<double> sine(double hz, double amplitude, int n = kLength) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / kRate);
    return x;
}

// The steady-state part of a signal, as doubles, for the DFT helpers.
std::vector<double> tail(const std::vector<float>& y) { return {y.begin() + kSettle, y.end()}; }

int binOf(double hz) { return static_cast<int>(std::lround(hz * (kLength - kSettle) / kRate)); }

// |H| of the first-order shelf with corner hz and top gain g at frequency f, from its design.
double shelfMagnitude(double hz, double g, double f, double rate) {
    const double w = std::tan(std::numbers::pi * std::min(hz, 0.45 * rate) / rate);
    const double b0 = (w + g) / (w + 1.0), b1 = (w - g) / (w + 1.0), a1 = (w - 1.0) / (w + 1.0);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    return std::abs((b0 + b1 * z1) / (1.0 + a1 * z1));
}

TEST(Character, NeutralHeadPassesBitExactlyAndStillCountsTheWindows) {
    Character c;
    c.prepare(test::contextAt(kRate));
    float peak = 0.0f;  // of the pairs' means and the mono values
    for (int i = 0; i < 1000; ++i) {
        const float inL = 0.9f * std::sin(0.37f * i), inR = -0.6f * std::cos(0.11f * i);
        float l = inL, r = inR;
        c.processPair(l, r);
        c.processWidth(l, r);
        ASSERT_EQ(l, inL);
        ASSERT_EQ(r, inR);
        const float m = 0.3f * inR;
        ASSERT_EQ(c.processMono(m), m);
        peak = std::max({peak, std::fabs((inL + inR) * 0.5f), std::fabs(m)});
    }
    EXPECT_EQ(c.headInWindow().count, 2000u);
    EXPECT_EQ(c.headOutWindow().count, 2000u);
    EXPECT_EQ(c.headInWindow().peak, peak);
    EXPECT_EQ(c.headOutWindow().peak, peak);
}

TEST(Character, AirLiftsByTheTwoShelvesAndLeavesPreEqualToTheOutput) {
    Character c;
    c.prepare(test::contextAt(kRate));
    c.setAir(1.0f);
    EXPECT_FLOAT_EQ(c.airMix(), 0.15f);
    const double g = std::pow(10.0, 0.25);  // +5 dB per shelf
    for (const double hz : {100.0, 1000.0, 5000.0, 15000.0, 20000.0}) {
        // Small enough that the exciter's even harmonics stay far below the fundamental.
        const std::vector<double> x = sine(hz, 0.01);
        std::vector<float> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            float pre = 0.0f;
            y[i] = c.head(c.chan_[0], static_cast<float>(x[i]), pre);
            ASSERT_EQ(pre, y[i]);  // warmth 0: nothing between pre and the output
        }
        const double want = shelfMagnitude(2500.0, g, hz, kRate) * shelfMagnitude(10000.0, g, hz, kRate);
        EXPECT_NEAR(20.0 * std::log10(test::binAmplitude(tail(y), binOf(hz)) / 0.01), 20.0 * std::log10(want), 0.05)
            << hz;
    }
    // Near the top the two shelves together give close to +10 dB.
    EXPECT_GT(20.0 * std::log10(shelfMagnitude(2500.0, g, 20000.0, kRate) * shelfMagnitude(10000.0, g, 20000.0, kRate)),
              8.0);
}

// The exciter's even harmonics relative to the fundamental, in dB.
double secondHarmonicDb(double hz) {
    Character c;
    c.prepare(test::contextAt(kRate));
    c.setAir(1.0f);
    const std::vector<double> x = sine(hz, 0.5);
    std::vector<float> y(x.size());
    float pre = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = c.head(c.chan_[0], static_cast<float>(x[i]), pre);
    const std::vector<double> t = tail(y);
    return 20.0 * std::log10(test::binAmplitude(t, binOf(2.0 * hz)) / test::binAmplitude(t, binOf(hz)));
}

TEST(Character, ExciterAddsEvenHarmonicsOnlyAboveTheSplit) {
    const double low = secondHarmonicDb(500.0);
    const double high = secondHarmonicDb(4000.0);
    EXPECT_LT(low, -90.0);
    EXPECT_GT(high, -45.0);
}

TEST(Character, WarmthLawSetsTheHeadroomOfBothStages) {
    Character c;
    c.prepare(test::contextAt(kRate));
    c.warmth_ = 1e-6f;
    c.updateWarmth();
    EXPECT_NEAR(c.chan_[0].busAmp.ceiling_, 2.0f, 1e-4f);
    EXPECT_NEAR(c.chan_[1].outputBuffer.ceiling_, 2.0f, 1e-4f);
    c.warmth_ = 1.0f;
    c.updateWarmth();
    EXPECT_FLOAT_EQ(c.chan_[0].busAmp.ceiling_, 0.09f);
    EXPECT_FLOAT_EQ(c.chan_[1].busAmp.ceiling_, 0.09f);
    EXPECT_FLOAT_EQ(c.chan_[0].outputBuffer.ceiling_, 0.14f);
    EXPECT_FLOAT_EQ(c.chan_[1].outputBuffer.ceiling_, 0.14f);
    // At 0 the stages keep their settings and the head passes.
    c.warmth_ = 0.0f;
    c.updateWarmth();
    EXPECT_FLOAT_EQ(c.chan_[0].busAmp.ceiling_, 0.09f);
}

TEST(Character, WarmthKeepsTheLevelOfTheReferenceSine) {
    for (const float warmth : {0.3f, 1.0f}) {
        Character c;
        c.prepare(test::contextAt(kRate));
        c.warmth_ = warmth;
        c.updateWarmth();
        const std::vector<double> x = sine(1000.0, 0.37);
        std::vector<float> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) y[i] = c.processMono(static_cast<float>(x[i]));
        double sum = 0.0;
        for (double v : tail(y)) sum += v * v;
        const double rmsDb = 10.0 * std::log10(sum / (kLength - kSettle));
        EXPECT_NEAR(rmsDb, 20.0 * std::log10(0.37 / std::sqrt(2.0)), 1.0) << warmth;
        EXPECT_LT(c.headOutWindow().peak, 0.37f * 1.6f);
    }
}

TEST(Character, WidthSpreadsOnlyTheHighBandAndKeepsTheMid) {
    auto sideToMidDb = [](double hz) {
        Character c;
        c.prepare(test::contextAt(kRate));
        c.width_ = 1.0f;
        const std::vector<double> x = sine(hz, 0.5);
        double side = 0.0, mid = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const float m = static_cast<float>(x[i]);
            float l = m, r = m;
            c.processWidth(l, r);
            EXPECT_NEAR(l + r, 2.0f * m, 1e-6f);
            if (i >= static_cast<std::size_t>(kSettle)) {
                side += double(l - r) * (l - r);
                mid += double(m) * m;
            }
        }
        return 10.0 * std::log10(side / (4.0 * mid));
    };
    EXPECT_LT(sideToMidDb(60.0), -40.0);
    EXPECT_GT(sideToMidDb(6000.0), -3.0);
}

TEST(Character, SetAirIgnoresTheStoredValueAndZeroStopsTheAirPath) {
    Character c;
    c.prepare(test::contextAt(kRate));
    c.setAir(0.5f);
    EXPECT_FLOAT_EQ(c.airMix(), 0.075f);
    c.setAir(2.0f);  // clamped to 1
    EXPECT_FLOAT_EQ(c.air(), 1.0f);
    c.setAir(std::nanf(""));  // not finite: off
    EXPECT_EQ(c.air(), 0.0f);
    EXPECT_EQ(c.airMix(), 0.0f);
    float l = 0.25f, r = -0.5f;
    c.processPair(l, r);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, -0.5f);
}

TEST(Character, CornersAboveTheLimitAreCappedAtLowRates) {
    // At 22,050 Hz the 10 kHz shelf and the 14 kHz all-pass sit above 0.45 x the rate; uncapped,
    // the all-pass pole would leave the unit circle.
    Character c;
    c.prepare(test::contextAt(22050.0));
    c.setAir(1.0f);
    c.width_ = 1.0f;
    c.warmth_ = 0.5f;
    c.updateWarmth();
    std::uint32_t seed = 1;
    float peak = 0.0f;
    for (int i = 0; i < 44100; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        float l = x, r = -x;
        c.processPair(l, r);
        c.processWidth(l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << i;
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    EXPECT_LT(peak, 4.0f);
}

}  // namespace
}  // namespace vn
