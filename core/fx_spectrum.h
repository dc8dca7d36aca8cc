#pragma once
// The meter frame's equaliser spectrum: 32 bands from 20 Hz to 20 kHz, each the largest bin
// magnitude of a Hann-windowed 2048-point transform within the band's range, in dB (a full-scale
// sine reads about 0 dB; floor -100).
//
// Threads: any; allocation-free after the transform's table has been built (first use).

namespace vn {

inline constexpr int kFxSpectrumSamples = 2048;
inline constexpr int kFxSpectrumBands = 32;

// samples: kFxSpectrumSamples values, oldest first; out: kFxSpectrumBands dB values.
void fxSpectrum(const float* samples, float* out, float rate);

}  // namespace vn
