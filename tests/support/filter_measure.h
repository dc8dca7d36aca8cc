#pragma once
// Measurements for the filter-model tests: the complex response to a small sine, the settled value
// for a constant input, and the pitch of a self-oscillation.

#include <cmath>
#include <complex>
#include <vector>

#include "filter_model.h"

namespace vn::test {

inline constexpr double kPi = 3.14159265358979323846;

inline vn::Context contextAt(double rate) {
    vn::Context c;
    c.rate = rate;
    return c;
}

struct SineSetup {
    double amp = 1e-4;          // small enough for the saturators' linear region
    float octaves = 0.0f;       // cutoff offset
    double settleSeconds = 0.25;
    int windowsPerSecond = 1;   // the window is 1 / this second; hz must be a multiple of it
};

// Output over input at frequency hz, from one DFT bin over a window of whole periods (so the bin
// has no leakage) after the model settled from a reset.
inline std::complex<double> sineResponse(vn::FilterModel& m, double rate, int hz, const SineSetup& s = {}) {
    m.reset();
    const double amp = s.amp;
    const float octaves = s.octaves;
    const long settle = long(rate * s.settleSeconds), len = long(rate) / s.windowsPerSecond;
    const double w = 2.0 * kPi * double(hz) / rate;
    std::complex<double> X = 0.0, Y = 0.0;
    for (long n = 0; n < settle + len; ++n) {
        const float x = float(amp * std::sin(w * double(n % len)));
        const float in[2] = {x, octaves};
        float y;
        m.tick(in, &y);
        if (n >= settle) {
            const std::complex<double> e = std::polar(1.0, -w * double(n - settle));
            X += double(x) * e;
            Y += double(y) * e;
        }
    }
    return Y / X;
}

inline double toDb(double magnitude) { return 20.0 * std::log10(magnitude); }

// The output after `samples` samples of the constant x.
inline float settledOutput(vn::FilterModel& m, float x, int samples, float octaves = 0.0f) {
    float y = 0.0f;
    const float in[2] = {x, octaves};
    for (int n = 0; n < samples; ++n) m.tick(in, &y);
    return y;
}

// Frequency from the upward zero crossings of `y` (linearly interpolated), first to last.
inline double zeroCrossingHz(const std::vector<float>& y, double rate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t n = 1; n < y.size(); ++n) {
        if (y[n - 1] < 0.0f && y[n] >= 0.0f) {
            const double at = double(n - 1) + double(y[n - 1]) / double(y[n - 1] - y[n]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? rate * double(crossings - 1) / (last - first) : 0.0;
}

}  // namespace vn::test
