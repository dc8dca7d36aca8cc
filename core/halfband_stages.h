#pragma once
// Polyphase 2x interpolation and decimation rings for an N-tap (odd) lowpass kernel, shared by the
// saturation stage (31 taps) and the ring modulator (39 taps). Rings are stored twice in a row so
// that a whole window is always contiguous.

#include <array>
#include <cstddef>

namespace vn::halfband_detail {

// Dot product in four interleaved partial sums (lanes i mod 4, then added 0 + 1 + 2 + 3), so
// the compiler can keep the sums in one vector register; the order is fixed, so results are
// the same on every build.
template <std::size_t N>
inline float dot(const float* a, const float* b) {
    constexpr std::size_t kBody = N - N % 4;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (std::size_t i = 0; i < kBody; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    if constexpr (N % 4 > 0) s0 += a[kBody] * b[kBody];
    if constexpr (N % 4 > 1) s1 += a[kBody + 1] * b[kBody + 1];
    if constexpr (N % 4 > 2) s2 += a[kBody + 2] * b[kBody + 2];
    return (s0 + s1) + (s2 + s3);
}

// Phase tables of a 2x interpolator: phaseA = 2 h[0], 2 h[2], ..., 2 h[N-1]; phaseB = 0, 2 h[N-2],
// 2 h[N-4], ..., 2 h[1]. The factor 2 restores the level lost by zero-stuffing.
template <std::size_t N>
struct InterpPhases {
    static constexpr std::size_t kLen = (N + 1) / 2;
    float phaseA[kLen] = {};
    float phaseB[kLen] = {};

    void design(const std::array<float, N>& h) {
        static_assert(N % 2 == 1, "odd tap count");
        for (std::size_t i = 0; i < kLen; ++i) phaseA[i] = 2.0f * h[2 * i];
        phaseB[0] = 0.0f;
        for (std::size_t i = 1; i < kLen; ++i) phaseB[i] = 2.0f * h[N - 2 * i];
    }
};

// One input in, two outputs out; out2[0] is the earlier sample.
template <std::size_t N>
struct InterpRing {
    static constexpr std::size_t kLen = (N + 1) / 2;
    float ring[2 * kLen] = {};
    int idx = 0;

    void clear() {
        for (float& v : ring) v = 0.0f;
        idx = 0;
    }

    void process(float x, const InterpPhases<N>& ph, float* out2) {
        ring[idx] = x;
        ring[idx + kLen] = x;
        idx = (idx + 1) % static_cast<int>(kLen);
        const float* r = ring + idx;  // oldest first
        out2[0] = dot<kLen>(ph.phaseA, r);
        out2[1] = dot<kLen>(ph.phaseB, r);
    }
};

// Two inputs in time order, one output: the N-tap dot product over the newest window.
template <std::size_t N>
struct DecimRing {
    float ring[2 * N] = {};
    int idx = 0;

    void clear() {
        for (float& v : ring) v = 0.0f;
        idx = 0;
    }

    float process(float u0, float u1, const float* h) {
        ring[idx] = u0;
        ring[idx + N] = u0;
        idx = (idx + 1) % static_cast<int>(N);
        ring[idx] = u1;
        ring[idx + N] = u1;
        idx = (idx + 1) % static_cast<int>(N);
        return dot<N>(h, ring + idx);  // oldest first
    }
};

}  // namespace vn::halfband_detail
