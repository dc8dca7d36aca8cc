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

TEST(AuditionAnalysis, TruePeakFindsThePeakBetweenSamples) {
    // A full-scale sine at a quarter of the rate, sampled 45 degrees off its crests: every sample
    // reads 0.707 (-3 dBFS) while the wave itself reaches 1 (0 dBTP).
    Stereo s;
    for (int i = 0; i < 4800; ++i) {
        const float x = float(std::sin(std::numbers::pi / 2.0 * i + std::numbers::pi / 4.0));
        s.left.push_back(x);
        s.right.push_back(0.5f * x);
    }
    EXPECT_NEAR(peakDb(s), -3.01, 0.01);
    EXPECT_NEAR(truePeakDb(s), 0.0, 0.1);
    EXPECT_NEAR(truePeakDb(sine(997.0, 0.5, 0.2)), 20.0 * std::log10(0.5), 0.05);
    EXPECT_EQ(truePeakDb(sine(997.0, 0.0, 0.2)), -200.0);
}

TEST(AuditionAnalysis, LoudnessOverAWindowSubAudioAndDifference) {
    // A 997 Hz sine at 0.1 in both channels reads -20 LUFS over any stretch once the filters settle.
    const Stereo s = sine(997.0, 0.1, 2.0);
    EXPECT_NEAR(loudnessOver(s, 1.0, 1.5), -20.0, 0.05);
    EXPECT_EQ(loudnessOver(sine(997.0, 0.0, 1.0), 0.2, 0.8), -200.0);

    // A step of 0.1 (a thump's offset) shows under 10 Hz at its size (with the low-pass's overshoot
    // of about 1 dB); a full-scale 100 Hz tone faded in over 20 ms does not.
    Stereo step = sine(100.0, 0.0, 1.0);
    for (std::size_t i = 4800; i < step.left.size(); ++i) step.left[i] = step.right[i] = 0.1f;
    EXPECT_NEAR(subAudioPeakDb(step), -19.1, 0.3);
    Stereo tone = sine(100.0, 1.0, 1.0);
    for (std::size_t i = 0; i < 960; ++i) {
        const float fade = float(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / 960.0));
        tone.left[i] *= fade;
        tone.right[i] *= fade;
    }
    EXPECT_LT(subAudioPeakDb(tone), -45.0);

    // The same render differs by nothing; one at half the level by -6 dB; one from silence by everything.
    Stereo half = s;
    for (auto* ch : {&half.left, &half.right})
        for (float& x : *ch) x *= 0.5f;
    EXPECT_EQ(differenceDb(s, s), -200.0);
    EXPECT_NEAR(differenceDb(s, half), -6.02, 0.01);
    EXPECT_EQ(differenceDb(sine(997.0, 0.0, 0.1), sine(997.0, 0.1, 0.1)), 200.0);
}

TEST(AuditionAnalysis, StepSlopeAndOctaveSpreadOfWholeTones) {
    struct Case {
        const char* name;
        std::vector<double> levels;  // at notes 36, 38, ... 60
        double step, slope, octave;
        int from;
    };
    const std::vector<int> notes = {36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60};
    const Case cases[] = {
        {"even", std::vector<double>(13, -20.0), 0.0, 0.0, 0.0, -1},
        // One whole tone 7 dB over its neighbours.
        {"hot spot", {-20, -20, -20, -20, -20, -13, -20, -20, -20, -20, -20, -20, -20}, 7.0, -0.23, 7.0, 44},
        // Falling 3 dB per octave, a whole tone at a time.
        {"falling", {0, -0.5, -1, -1.5, -2, -2.5, -3, -3.5, -4, -4.5, -5, -5.5, -6}, -0.5, -3.0, 3.0, 36},
    };
    for (const Case& c : cases) {
        double step = 0, slope = 0, octave = 0;
        int from = 0;
        stepAndSlope(notes, c.levels, step, from, slope, octave);
        EXPECT_NEAR(step, c.step, 1e-9) << c.name;
        EXPECT_NEAR(slope, c.slope, 0.02) << c.name;
        EXPECT_NEAR(octave, c.octave, 1e-9) << c.name;
        EXPECT_EQ(from, c.from) << c.name;
    }
}

TEST(AuditionAnalysis, ASteadyOffsetUnderALowNote) {
    // E1 (41.2 Hz) at half scale over an offset of -48 dBFS in one channel: the offset is read, and
    // the tone under it is not taken for one.
    const double offset = std::pow(10.0, -48.0 / 20.0);
    Stereo s = sine(41.2, 0.5, 1.5);
    EXPECT_LT(offsetDb(s, 0.2, 1.5), -90.0);
    for (float& x : s.right) x += float(offset);
    EXPECT_NEAR(offsetDb(s, 0.2, 1.5), -48.0, 0.1);
    EXPECT_EQ(offsetDb(sine(41.2, 0.0, 1.0), 0.2, 1.0), -200.0);

    // An offset that wanders at 0.3 Hz (a pulse whose width an LFO moves) averages out over the
    // whole hold but not over half a second where it is widest.
    Stereo wandering = sine(41.2, 0.5, 3.5);
    for (std::size_t i = 0; i < wandering.left.size(); ++i)
        wandering.left[i] += float(offset * std::sin(2.0 * std::numbers::pi * 0.3 * double(i) / wandering.rate));
    EXPECT_LT(offsetDb(wandering, 0.2, 3.5), -60.0);
    EXPECT_NEAR(offsetDb(wandering, 0.2, 3.5, 0.5), -48.0, 1.0);
    EXPECT_NEAR(offsetDb(s, 0.2, 1.5, 0.5), -48.0, 0.1);
}
