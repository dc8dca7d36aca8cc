#include "vca.h"

#include <algorithm>
#include <cmath>

namespace vn {

void Vca::tickLaw(const float* in, float* out) {
    const float x = in[0];
    const float c = in[1];
    const float g = std::max(offset_ + c, 0.0f);
    float gain = g;
    if (response_ == kExp) {
        // Unity at g = 1, expRangeDb_ dB down per unit below it, fully closed at g <= 0.
        gain = g > 0.0f ? std::pow(10.0f, (g - 1.0f) * expRangeDb_ * 0.05f) : 0.0f;
    }
    out[0] = x * gain + c * (cvFeed_ * 0.001f);
}

}  // namespace vn
