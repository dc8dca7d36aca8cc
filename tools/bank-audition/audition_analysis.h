#pragma once
// Measurements of one audition render: level, loudness, pitch and how the sound holds up. Plain
// functions over float samples, so that they can be tested on signals of known answers.

#include <cstddef>
#include <vector>

namespace bank_audition {

struct Stereo {
    std::vector<float> left, right;
    double rate = 48000.0;
};

// Largest absolute sample in dBFS (-200 for silence).
double peakDb(const Stereo& s);

// Samples that are not finite, and finite samples beyond full scale.
std::size_t nonFiniteCount(const Stereo& s);
std::size_t clippedCount(const Stereo& s);

// Integrated loudness in LUFS: K-weighted, 400 ms blocks with 75 % overlap, the absolute gate at
// -70 LUFS and the relative gate 10 LU under the ungated mean. -200 when every block is gated.
double integratedLoudness(const Stereo& s);

// The fundamental of the mono sum between two times, by the cumulative mean normalised difference
// over 60 ms frames (the median of the frames that found a period); 0 when none did.
double fundamentalHz(const Stereo& s, double fromSeconds, double toSeconds, double lowestHz = 25.0,
                     double highestHz = 4200.0);

// The distance in cents from `measured` to the nearest octave of `expected` (within +-600).
double centsFromNearestOctave(double measured, double expected);

// RMS level in dB of the mono sum over [from, to) seconds.
double rmsDb(const Stereo& s, double fromSeconds, double toSeconds);

}  // namespace bank_audition
