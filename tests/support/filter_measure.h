#pragma once
// Small-signal measurements for the filter-model tests: impulse responses and their spectra, sine
// gains and complex sine responses, settled outputs, and the frequency and growth of a ringing
// response. All work on any model with the filter tick convention (in[0] audio, in[1] cutoff offset
// in octaves).

#include <cmath>
#include <complex>
#include <vector>

#include "filter_model.h"
#include "test_constants.h"
#include "test_context.h"
#include "zero_crossing.h"

namespace vn::test {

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

// Gain in dB at hz, from a reset: a sine of amplitude amp runs `settle` samples, then a sine and
// a cosine at hz are fitted to the next `len` output samples by least squares. Exact for a settled
// linear response whatever the window's length in periods, so any frequency can be measured.
template <typename Model>
double sineFitGainDb(Model& m, double rate, double hz, double amp, int settle, int len) {
    m.reset();
    const double w = kTwoPi * hz / rate;
    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
    for (int i = 0; i < settle + len; ++i) {
        const double s = std::sin(w * double(i));
        const float in[2] = {float(amp * s), 0.0f};
        float y;
        m.tick(in, &y);
        if (i < settle) continue;
        const double c = std::cos(w * double(i));
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += double(y) * s;
        yc += double(y) * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return toDb(std::hypot(a, b) / amp);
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


// The output after `samples` samples of the constant x.
inline float settledOutput(vn::FilterModel& m, float x, int samples, float octaves = 0.0f) {
    float y = 0.0f;
    const float in[2] = {x, octaves};
    for (int n = 0; n < samples; ++n) m.tick(in, &y);
    return y;
}

// The two measurements above, each from a reset: a sine's gain after settleSeconds, over
// lengthSeconds, and the output after holding `input` for `samples` samples.
inline double sineGainDbFromReset(vn::FilterModel& m, double rate, double f, double amp = 1e-3, float octaves = 0.0f,
                                  double settleSeconds = 0.3, double lengthSeconds = 0.5) {
    m.reset();
    return sineGainDb(m, rate, f, amp, int(rate * settleSeconds), int(rate * lengthSeconds), octaves);
}

inline float settledOutputFromReset(vn::FilterModel& m, float input, int samples) {
    m.reset();
    return settledOutput(m, input, samples);
}

}  // namespace vn::test
