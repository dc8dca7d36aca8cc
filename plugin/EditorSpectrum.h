#pragma once
// The analysis frame's spectrum: a Hann-windowed 2048-point transform of each channel, folded
// into 128 linearly spaced bands of peak level in dB (floor -120), the louder channel per band.

#include <juce_dsp/juce_dsp.h>

namespace velorin::pushes {

// work: 4096 floats; scope: `channels` windows of 2048 samples; levels: 128 floats.
void spectrumLevels(juce::dsp::FFT& fft, float* work, const float* const* scope, int channels, float* levels);

}  // namespace velorin::pushes
