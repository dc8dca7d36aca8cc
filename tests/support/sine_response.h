#pragma once
// Small-signal measurements of a filter model: the settled gain of a sine and the settled output of
// a constant input. Each starts from reset().

#include <cmath>

#include "filter_model.h"

namespace vn::test {

// Gain in dB of a sine of amplitude `amp` at f Hz through the model: output RMS over input RMS,
// taken after `settleSeconds` so the transient has died away.
inline double sineGainDb(FilterModel& m, double rate, double f, double amp = 1e-3, float octaves = 0.0f,
                         double settleSeconds = 0.3, double lengthSeconds = 0.5) {
    constexpr double kTwoPi = 6.283185307179586;
    m.reset();
    const int settle = int(rate * settleSeconds), len = int(rate * lengthSeconds);
    double sumIn = 0.0, sumOut = 0.0;
    for (int n = 0; n < settle + len; ++n) {
        const float x = float(amp * std::sin(kTwoPi * f * double(n) / rate));
        const float in[2] = {x, octaves};
        float y;
        m.tick(in, &y);
        if (n >= settle) {
            sumIn += double(x) * x;
            sumOut += double(y) * y;
        }
    }
    return 10.0 * std::log10(sumOut / sumIn);
}

// The output after holding `input` for `samples` samples.
inline float settledOutput(FilterModel& m, float input, int samples) {
    m.reset();
    float y = 0.0f;
    for (int n = 0; n < samples; ++n) {
        const float in[2] = {input, 0.0f};
        m.tick(in, &y);
    }
    return y;
}

}  // namespace vn::test
