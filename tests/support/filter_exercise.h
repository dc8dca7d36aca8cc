#pragma once
// Signal loops that run a filter model through its audio-thread paths, for the tests that guard
// them (no allocation, no lasting damage). Each takes any model with the filter tick convention.

#include <cmath>

namespace vn::test {

// `samples` samples of a 0.03 rad/sample sine while the cutoff offset sweeps +-0.5 octave.
template <typename Model>
void tickSweep(Model& m, int samples) {
    for (int n = 0; n < samples; ++n) {
        const float in[2] = {float(std::sin(0.03 * n)), float(0.5 * std::sin(0.001 * n))};
        float y;
        m.tick(in, &y);
    }
}

// 1000 samples of a 0.01 rad/sample sine with the cutoff offset stepping 0..0.6 octave; every 100
// samples change(n) rewrites the model's settings, and every 300 the model is reset after it.
template <typename Model, typename Change>
void tickWithChanges(Model& m, Change&& change) {
    for (int n = 0; n < 1000; ++n) {
        if (n % 100 == 0) {
            change(n);
            if (n % 300 == 0) m.reset();
        }
        const float in[2] = {float(std::sin(0.01 * n)), float(n % 7) * 0.1f};
        float y;
        m.tick(in, &y);
    }
}

}  // namespace vn::test
