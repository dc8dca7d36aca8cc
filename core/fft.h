#pragma once
// In-place forward radix-2 FFT of complex doubles, for the cabinet's convolution and its
// response measurements.

#include <complex>
#include <vector>

namespace vn {

// X_k = sum over n of x_n e^(-2 pi i k n / N), not scaled. N = v.size() must be a power of two;
// nothing happens when N < 2. The inverse is conj(fft(conj(X))) / N. [any thread] No allocation.
void fft(std::vector<std::complex<double>>& v);

}  // namespace vn
