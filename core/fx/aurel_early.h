#pragma once
// The early field's reads in four float lanes. The early memory holds frames of four lanes (plain
// left, plain right, dark left, dark right); a reflection into one output channel is the read frame
// weighted lane by lane, (1 - absorb) times its two gains on the plain pair and absorb times them on
// the dark pair, so one read and one multiply-add take the whole reflection. A read's whole-sample
// offset and fraction are worked out when its delay moves, not per sample.

#include <cmath>
#include <cstdint>

#include "float_lanes.h"
#include "fx/aurel_delay.h"

namespace aurelis {

using vn::lanes::Float4;
using vn::lanes::load4;

// Only for the exact-math build, whose double memories never take this path; it keeps the code one.
inline Float4 load4(const double* p) {
    return Float4{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), static_cast<float>(p[3])};
}

inline float sum4(Float4 v) { return (v[0] + v[1]) + (v[2] + v[3]); }

struct alignas(16) EarlyRead {
    float weight[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // on plain L, plain R, dark L, dark R
    std::int32_t back = 0;  // the earlier frame is this many frames behind the write position
    float frac = 0.0f;      // toward the next frame

    // gainL, gainR: the left and the right input into this reflection's output channel.
    void setWeights(double gainL, double gainR, double absorb) {
        weight[0] = static_cast<float>((1.0 - absorb) * gainL);
        weight[1] = static_cast<float>((1.0 - absorb) * gainR);
        weight[2] = static_cast<float>(absorb * gainL);
        weight[3] = static_cast<float>(absorb * gainR);
    }
    // The read position write - delay, as whole frames back and a fraction forward.
    void setDelay(double delay, std::int32_t length) {
        const double whole = std::ceil(delay);
        back = static_cast<std::int32_t>(std::fmin(std::fmax(whole, 0.0), static_cast<double>(length)));
        frac = static_cast<float>(whole - delay);
    }
};

// The frame at the read's position, from a memory of `length` frames (and its guard frame).
inline Float4 readFrame(const EarlyRead& r, const Sample* memory, std::int32_t write, std::int32_t length) {
    std::int32_t i = write - r.back;
    i += (i >> 31) & length;
    const Sample* f = memory + 4 * static_cast<std::size_t>(i);
    const Float4 a = load4(f), b = load4(f + 4);
    const Float4 t = {r.frac, r.frac, r.frac, r.frac};
    return a + (b - a) * t;
}

// The reflection: the frame, weighted.
inline Float4 readEarly(const EarlyRead& r, const Sample* memory, std::int32_t write, std::int32_t length) {
    return readFrame(r, memory, write, length) * load4(r.weight);
}

}  // namespace aurelis
