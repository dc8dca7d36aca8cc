#pragma once
// A tape delay for the tests: prepared, switched on, the transport still (wow and flutter 0),
// feedback 0 and the mix fully wet; and renders of a mono or stereo input followed by silence.

#include <cmath>
#include <cstddef>
#include <vector>

#include "fx/tape_delay.h"
#include "test_context.h"

namespace vn::test {

inline TapeDelay stillDelay(int mode, double rate = 48000.0) {
    TapeDelay d;
    d.setMode(static_cast<float>(mode));
    d.setWow(0.0f);
    d.setFlutter(0.0f);
    d.setFeedback(0.0f);
    d.prepare(contextAt(rate));
    d.setOn(1.0f);
    return d;
}

// x, then zeros, to n samples in all.
inline std::vector<double> renderMono(TapeDelay& d, const std::vector<float>& x, std::size_t n) {
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = d.process(i < x.size() ? x[i] : 0.0f);
    return y;
}

struct StereoRender {
    std::vector<double> left, right;
};

inline StereoRender renderStereo(TapeDelay& d, const std::vector<float>& xl, const std::vector<float>& xr,
                                 std::size_t n) {
    StereoRender out{std::vector<double>(n), std::vector<double>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        float l = i < xl.size() ? xl[i] : 0.0f;
        float r = i < xr.size() ? xr[i] : 0.0f;
        d.processStereo(l, r);
        out.left[i] = l;
        out.right[i] = r;
    }
    return out;
}

inline std::vector<float> sine(double hz, double rate, std::size_t n, double amplitude = 0.5) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * double(i) / rate));
    return x;
}

// Sum of squares of y over [from, to).
inline double energy(const std::vector<double>& y, std::size_t from, std::size_t to) {
    double e = 0.0;
    for (std::size_t i = from; i < to && i < y.size(); ++i) e += y[i] * y[i];
    return e;
}

inline double rms(const std::vector<double>& y, std::size_t from, std::size_t to) {
    return std::sqrt(energy(y, from, to) / double(to - from));
}

}  // namespace vn::test
