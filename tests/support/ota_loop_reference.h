#pragma once
// What the tests of the four-stage loop models (CASCADE, PRO 3, PRO 2) compare against: the cutoffs
// of the models' 192-point table, at which G and K are read without interpolation, the small-signal
// response of one trapezoidal stage, and the settings of the comparison with the loop equations.

#include <cmath>
#include <complex>

namespace vn::test::ota_loop {

// Relative error of the measured transfer function: one Newton step is exact on the linear system,
// so what remains is float output rounding and the truncated impulse response.
inline constexpr double kLinearTol = 1e-4;
inline constexpr int kImpulseLength = 1 << 15;

// Cutoff i of the table: exp(ln 20 + i / 191 (ln(0.45 rate) - ln 20)).
inline double gridCutoff(int i, double rate) {
    return std::exp(std::log(20.0) + double(i) / 191.0 * (std::log(0.45 * rate) - std::log(20.0)));
}

// One trapezoidal stage of gain g at the unit delay z: H1 = g (1 + z) / (g (1 + z) + 2 (1 - z)).
inline std::complex<double> stageResponse(double g, std::complex<double> z) {
    return g * (1.0 + z) / (g * (1.0 + z) + 2.0 * (1.0 - z));
}

}  // namespace vn::test::ota_loop
