/*
 * Scales two inputs by their attenuators and joins them by the selected formula; no signal state
 * carries from one tick to the next.
 */
#include "combiner.h"

#include <algorithm>

namespace vn {

void Combiner::tick(const float* in, float* out) {
    const float a = in[0] * attenA_;
    const float b = in[1] * attenB_;
    float y = 0.0f;
    switch (mode_) {
        case Mode::Add: y = a + b; break;
        case Mode::Sub: y = a - b; break;
        case Mode::Mul: y = a * b; break;
        case Mode::Amp: y = a * std::clamp(b, 0.0f, 1.0f); break;  // B never inverts A
        // With a = 2, b = 4 and blend_ = 0.25 this gives 2.5.
        case Mode::XFade: y = a + (b - a) * blend_; break;
        case Mode::Min: y = std::min(a, b); break;
        case Mode::Max: y = std::max(a, b); break;
    }
    out[0] = y;
}

}  // namespace vn
