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

// The sample index nearest a time in seconds (0 before the start).
std::size_t at(const Stereo& s, double seconds);

// The mono sum (left + right) / 2 of the samples [from, to).
std::vector<double> monoSum(const Stereo& s, std::size_t from, std::size_t to);

// Largest absolute sample in dBFS (-200 for silence).
double peakDb(const Stereo& s);

// The true peak in dBTP: the largest magnitude of either channel 4x oversampled by a windowed-sinc
// interpolator, so that a peak between two samples counts (-200 for silence).
double truePeakDb(const Stereo& s);

// The largest magnitude of the mono sum under 10 Hz (a fourth-order Butterworth low-pass), in
// dBFS: a steady offset or a thump below hearing (-200 for none).
double subAudioPeakDb(const Stereo& s);

// The steady offset of the louder channel over [from, to) seconds in dBFS: its mean weighted by a
// Hann window, so that a tone of a few cycles in the window leaves nearly nothing (-200 for none).
// With `windowSeconds`, the largest of that over windows of that length hopping by half of it, so
// that an offset which wanders (a pulse whose width an LFO moves) counts where it is widest.
double offsetDb(const Stereo& s, double fromSeconds, double toSeconds, double windowSeconds = 0.0);

// How much a second render of the same length differs from a first, sample for sample: the energy
// of their difference against the first's, both channels, in dB (-200 for identical renders).
double differenceDb(const Stereo& a, const Stereo& b);

// The signal through a fourth-order Butterworth low-pass at `hz` (two biquads by the bilinear
// transform); a sample that is not finite counts as 0.
std::vector<double> lowPassed(const std::vector<double>& x, double hz, double rate);

// Samples that are not finite, and finite samples beyond full scale.
std::size_t nonFiniteCount(const Stereo& s);
std::size_t clippedCount(const Stereo& s);

// Integrated loudness in LUFS: K-weighted, 400 ms blocks with 75 % overlap, the absolute gate at
// -70 LUFS and the relative gate 10 LU under the ungated mean. -200 when every block is gated.
// The blocks start `from` seconds in (the filters run from the start of the take).
double integratedLoudness(const Stereo& s, double fromSeconds = 0.0);

// Ungated loudness in LUFS over [from, to) seconds: the K-weighted mean square of both channels,
// the filters run from the start of the take so that they have settled (-200 for silence).
double loudnessOver(const Stereo& s, double fromSeconds, double toSeconds);

// The fundamental of the mono sum between two times, by the cumulative mean normalised difference
// over 60 ms frames (the median of the frames that found a period); 0 when none did.
double fundamentalHz(const Stereo& s, double fromSeconds, double toSeconds, double lowestHz = 25.0,
                     double highestHz = 4200.0);

// The distance in cents from `measured` to the nearest octave of `expected` (within +-600).
double centsFromNearestOctave(double measured, double expected);

// Of levels (dB) at notes in rising order: the largest step between neighbours (signed, with the
// lower note of that step, -1 for fewer than two), the least-squares slope per octave, and the
// widest spread (largest less smallest) within any octave.
void stepAndSlope(const std::vector<int>& notes, const std::vector<double>& levels, double& stepDb, int& stepFrom,
                  double& slopePerOctave, double& octaveSpreadDb);

// RMS level in dB of the mono sum over [from, to) seconds.
double rmsDb(const Stereo& s, double fromSeconds, double toSeconds);

}  // namespace bank_audition
