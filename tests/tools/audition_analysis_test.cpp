// The factory bank's audition measurements on signals whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audition_analysis.h"

using namespace bank_audition;

namespace {

Stereo sine(double hz, double amplitude, double seconds, bool bothChannels = true, double rate = 48000.0) {
    Stereo s;
    s.rate = rate;
    const auto n = std::size_t(seconds * rate);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
        s.left.push_back(x);
        s.right.push_back(bothChannels ? x : 0.0f);
    }
    return s;
}

}  // namespace

TEST(AuditionAnalysis, LoudnessOfAFullScaleSineAtOneKilohertz) {
    // A full-scale 997 Hz sine in one channel reads -3.01 LUFS, in both 0 LUFS.
    EXPECT_NEAR(integratedLoudness(sine(997.0, 1.0, 3.0, false)), -3.01, 0.05);
    EXPECT_NEAR(integratedLoudness(sine(997.0, 1.0, 3.0, true)), 0.0, 0.05);
    EXPECT_NEAR(integratedLoudness(sine(997.0, 0.1, 3.0, true)), -20.0, 0.05);
    EXPECT_NEAR(integratedLoudness(sine(997.0, 1.0, 3.0, true, 96000.0)), 0.0, 0.05);
    EXPECT_EQ(integratedLoudness(sine(997.0, 0.0, 3.0)), -200.0);
}

TEST(AuditionAnalysis, FundamentalOfTonesAcrossTheKeyboard) {
    for (double hz : {32.7, 110.0, 440.0, 1046.5, 3520.0}) {
        const double measured = fundamentalHz(sine(hz, 0.5, 1.0), 0.1, 0.9);
        EXPECT_NEAR(centsFromNearestOctave(measured, hz), 0.0, 0.5) << hz;
    }
    // A saw's fundamental, not a harmonic.
    Stereo saw;
    for (std::size_t i = 0; i < 48000; ++i) {
        const float x = float(std::fmod(double(i) * 220.0 / 48000.0, 1.0) - 0.5);
        saw.left.push_back(x);
        saw.right.push_back(x);
    }
    EXPECT_NEAR(fundamentalHz(saw, 0.1, 0.9), 220.0, 0.2);
    EXPECT_EQ(fundamentalHz(sine(440.0, 0.0, 1.0), 0.1, 0.9), 0.0);
}

TEST(AuditionAnalysis, CentsFoldToTheNearestOctaveAndCountsFindBadSamples) {
    const struct { double measured, expected, cents; } cases[] = {
        {440.0, 440.0, 0.0}, {880.0, 440.0, 0.0}, {220.0, 440.0, 0.0}, {445.0, 440.0, 19.56}, {435.0, 880.0, -19.79}, {0.0, 440.0, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(centsFromNearestOctave(c.measured, c.expected), c.cents, 0.01) << c.measured;

    Stereo s = sine(440.0, 0.5, 0.1);
    s.left[10] = NAN;
    s.right[20] = INFINITY;
    s.left[30] = 1.5f;
    s.right[40] = -1.0f;
    EXPECT_EQ(nonFiniteCount(s), 2u);
    EXPECT_EQ(clippedCount(s), 1u);
    EXPECT_NEAR(peakDb(s), 20.0 * std::log10(1.5), 1e-6);
}
