#pragma once
// The 2,048-point inverse FFT that synthesises wavetable cycles from their spectra.

namespace vn::wt {

inline constexpr int kFftSize = 2048;
inline constexpr int kFftBits = 11;

// In-place inverse DFT of kFftSize complex points, not divided by N:
//   x[n] = sum over k of X[k] e^(+2 pi i k n / N).
// Radix-2, decimation in time, twiddles from a process-wide table built on first use.
// [any thread] Allocation-free after the first call.
void inverseFft(double* re, double* im);

}  // namespace vn::wt
