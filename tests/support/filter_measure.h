#pragma once
// Small-signal measurements for the filter-model tests: impulse responses and their spectra, sine
// gains, and the frequency and growth of a ringing response. All work on any model with the filter
// tick convention (in[0] audio, in[1] cutoff offset in octaves).

#include <cmath>
#include <complex>
#include <vector>

#include "context.h"

namespace vn::test {

inline constexpr double kTwoPi = 6.28318530717958647692;

inline Context contextAt(double rate) {
    Context c;
    c.rate = rate;
    return c;
}

inline double toDb(double magnitude) { return 20.0 * std::log10(magnitude); }

// n samples of the response to an impulse of height `amp` (small, so the model stays linear),
// divided by amp.
template <typename Model>
std::vector<double> impulseResponse(Model& m, int n, float amp, float octaves = 0.0f) {
    std::vector<double> h(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float in[2] = {i == 0 ? amp : 0.0f, octaves};
        float y;
        m.tick(in, &y);
        h[static_cast<std::size_t>(i)] = double(y) / double(amp);
    }
    return h;
}

// The transfer function at hz from an impulse response that has died out: sum h[n] e^(-j w n).
inline std::complex<double> spectrumAt(const std::vector<double>& h, double hz, double rate) {
    const double w = kTwoPi * hz / rate;
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i) sum += h[i] * std::polar(1.0, -w * double(i));
    return sum;
}

// z = exp(-j 2 pi f / rate): the unit delay at hz, for closed-form responses.
inline std::complex<double> unitDelay(double hz, double rate) { return std::polar(1.0, -kTwoPi * hz / rate); }

// Gain in dB of a sine of amplitude amp at hz, RMS over `len` samples after `settle`.
template <typename Model>
double sineGainDb(Model& m, double rate, double hz, double amp, int settle, int len, float octaves = 0.0f) {
    double sumIn = 0.0, sumOut = 0.0;
    for (int i = 0; i < settle + len; ++i) {
        const float x = float(amp * std::sin(kTwoPi * hz * double(i) / rate));
        const float in[2] = {x, octaves};
        float y;
        m.tick(in, &y);
        if (i >= settle) {
            sumIn += double(x) * double(x);
            sumOut += double(y) * double(y);
        }
    }
    return 10.0 * std::log10(sumOut / sumIn);
}

struct Ringing {
    double hz;      // from the upward zero crossings
    double growth;  // natural log of the amplitude change per sample (< 0 decays)
};

// The ringing of y[from, to): its frequency, and its growth from the RMS of the first and the last
// `window` samples.
inline Ringing measureRinging(const std::vector<double>& y, double rate, int from, int to, int window) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from; i + 1 < to; ++i) {
        const double a = y[std::size_t(i)], b = y[std::size_t(i) + 1];
        if (a <= 0.0 && b > 0.0) {
            const double t = double(i) + a / (a - b);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    auto rms = [&](int a, int b) {
        double s = 0.0;
        for (int i = a; i < b; ++i) s += y[std::size_t(i)] * y[std::size_t(i)];
        return std::sqrt(s / double(b - a));
    };
    const double hz = crossings > 1 ? double(crossings - 1) / (last - first) * rate : 0.0;
    const double growth = std::log(rms(to - window, to) / rms(from, from + window)) / double(to - window - from);
    return {hz, growth};
}

}  // namespace vn::test
