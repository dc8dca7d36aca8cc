// The audition's spectral measurements on signals whose answers are known: which notes of a chord
// sound, and how far two renders lie apart.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audition_spectra.h"

using namespace bank_audition;

namespace {

// A tone of three harmonics at each frequency, summed, in both channels.
Stereo tones(std::initializer_list<double> hz, double amplitude = 0.1, double seconds = 0.6) {
    Stereo s;
    const auto n = std::size_t(seconds * s.rate);
    for (std::size_t i = 0; i < n; ++i) {
        double x = 0.0;
        for (double f : hz)
            for (int k = 1; k <= 3; ++k) x += amplitude / k * std::sin(2.0 * std::numbers::pi * f * k * double(i) / s.rate);
        s.left.push_back(float(x));
        s.right.push_back(float(x));
    }
    return s;
}

Stereo scaled(Stereo s, float gain) {
    for (auto* ch : {&s.left, &s.right})
        for (float& x : *ch) x *= gain;
    return s;
}

}  // namespace

TEST(AuditionSpectra, EachNoteOfAChordIsFoundOrMissed) {
    // C3, G#3 and D4 (130.8, 207.7 and 293.7 Hz): each alone, then together and with D4 lost.
    const double hz[] = {130.81, 207.65, 293.66};
    std::vector<std::vector<double>> alone;
    for (double f : hz) alone.push_back(averagedSpectrum(tones({f}), 0.1, 0.5, 4096));
    const auto chord = averagedSpectrum(tones({hz[0], hz[1], hz[2]}), 0.1, 0.5, 4096);
    const auto lost = averagedSpectrum(tones({hz[0], hz[1]}), 0.1, 0.5, 4096);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(notePresenceDb(chord, alone, k), 0.0, 1.0) << k;
    EXPECT_NEAR(notePresenceDb(lost, alone, 0), 0.0, 1.0);
    EXPECT_LT(notePresenceDb(lost, alone, 2), -25.0);  // what is left is the other notes' leakage
    // A note with no bin of its own cannot be told, and an index past the notes neither.
    EXPECT_TRUE(std::isnan(notePresenceDb(chord, {alone[0], alone[0]}, 0)));
    EXPECT_TRUE(std::isnan(notePresenceDb(chord, alone, 3)));
}

TEST(AuditionSpectra, BandDistancesOfLevelAndOfShape) {
    const Stereo a = tones({220.0}, 0.1, 1.0);
    const BandFrames fa = bandFrames(a, 0.0, 1.0), louder = bandFrames(scaled(a, 2.0f), 0.0, 1.0);
    EXPECT_EQ(bandDistanceDb(fa, fa), 0.0);
    EXPECT_EQ(bandChangeDb(fa, fa), 0.0);
    // Twice the level: 6 dB everywhere, nothing once the level is taken out.
    EXPECT_NEAR(bandDistanceDb(fa, louder), 6.02, 0.05);
    EXPECT_NEAR(bandDistanceDb(fa, louder, true), 0.0, 0.05);
    EXPECT_NEAR(bandChangeDb(fa, louder), 6.02, 0.05);
    // Another note is another spectrum, whatever its level.
    const BandFrames other = bandFrames(tones({330.0}, 0.3, 1.0), 0.0, 1.0);
    EXPECT_GT(bandDistanceDb(fa, other, true), 10.0);
    // Left and right are banded apart: a render panned hard right differs from the centred one.
    Stereo right = a;
    for (float& x : right.left) x = 0.0f;
    EXPECT_GT(bandChangeDb(fa, bandFrames(right, 0.0, 1.0)), 20.0);
}

TEST(AuditionSpectra, TheCentroidOfASpectrum) {
    // One tone sits at its own frequency; three harmonics at 1, 1/2 and 1/3 of 220 Hz's amplitude
    // weigh 220, 440 and 660 Hz by their powers (36 : 9 : 4), 296 Hz; silence has none.
    Stereo one;
    for (std::size_t i = 0; i < 24000; ++i) {
        const float x = float(0.1 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / one.rate));
        one.left.push_back(x);
        one.right.push_back(x);
    }
    EXPECT_NEAR(spectralCentroidHz(averagedSpectrum(one, 0.0, 0.5), one.rate), 1000.0, 2.0);
    EXPECT_NEAR(spectralCentroidHz(averagedSpectrum(tones({220.0}), 0.0, 0.6), 48000.0), 220.0 * (36 + 18 + 12) / 49.0, 3.0);
    EXPECT_EQ(spectralCentroidHz(averagedSpectrum(scaled(one, 0.0f), 0.0, 0.5), one.rate), 0.0);
}
