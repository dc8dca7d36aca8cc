#pragma once
// Spectral measurements of audition renders: averaged power spectra for telling which notes of a
// chord sound, and band-level frames for telling how far two renders differ. Plain functions over
// float samples, testable on signals whose answers are known.

#include <cstddef>
#include <vector>

#include "audition_analysis.h"

namespace bank_audition {

// The power spectrum of the mono sum over [from, to) seconds: Hann-windowed frames of `size`
// samples (a power of two) with half overlap, averaged; size / 2 + 1 bins of rate / size Hz.
std::vector<double> averagedSpectrum(const Stereo& s, double fromSeconds, double toSeconds, std::size_t size = 8192);

// The spectral centroid of a power spectrum from averagedSpectrum (size / 2 + 1 bins of a render
// at `rate`), from 20 Hz up: where its power is centred, in Hz (0 for silence).
double spectralCentroidHz(const std::vector<double>& spectrum, double rate);

// How loud note k of a chord is in the chord against its own render alone, in dB: over the bins
// that are note k's own (within 30 dB of its own loudest bin and 10 dB above every other note's
// render there), the chord's power against note k's power alone. About 0 dB for a note that
// sounds, tens of dB under for one the chord lost; NaN when note k has no bin of its own.
double notePresenceDb(const std::vector<double>& chord, const std::vector<std::vector<double>>& alone, std::size_t k);

// Band levels in dB of each channel as the ear weighs them (A-weighted), one row per frame of 4096
// samples (hop 2048): sixth-octave bands from 40 Hz to 16 kHz of the left channel, then the same
// of the right (bands that hold no bin at the rate are left out).
struct BandFrames {
    std::vector<std::vector<double>> db;
    double rate = 48000.0;
    std::size_t hop = 2048;  // samples from one frame to the next
};
BandFrames bandFrames(const Stereo& s, double fromSeconds, double toSeconds);

// How far two band-level renders of the same length lie apart: the mean absolute difference in dB
// over the cells that either render fills to within 50 dB of the louder render's loudest cell
// (levels under that floor count as the floor). With `levelFree` each render is first moved by
// its mean level over those cells, so only spectrum and shape in time count. 0 for identical renders.
double bandDistanceDb(const BandFrames& a, const BandFrames& b, bool levelFree = false);

// How clearly a render differs from another of the same length: the change in dB that a tenth of
// the cells filled to within 50 dB of the louder render's loudest cell reach or exceed (levels
// under that floor count as the floor). A broad change of 3 dB gives 3; a brightening of 6 dB in
// the top third of the spectrum gives 6; 0 for identical renders.
double bandChangeDb(const BandFrames& a, const BandFrames& b);

}  // namespace bank_audition
