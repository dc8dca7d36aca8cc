// The preamp's oversampling chain: one host sample up to eight sub-samples and back. Where the
// processor has AVX, the same sums run in eight-float vectors: each vector's halves are the two
// four-float sums of halfband_lanes.h, reduced in the same order, so both paths give the same
// output bit for bit and only the instruction count differs.

#include <cstring>

#include "fx/amp_preamp.h"

namespace vn {

namespace amp_detail {
namespace {
bool detectAvx() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}
}  // namespace
const bool kWideVectors = detectAvx();
}  // namespace amp_detail

namespace {

#if (defined(__x86_64__) || defined(__i386__)) && !defined(VELORIN_EXACT_MATH)
#define VN_AMP_WIDE 1


using Float8 = float __attribute__((vector_size(32)));
using lanes_detail::Float4;

[[gnu::target("avx"), gnu::always_inline]] inline Float8 load8(const float* p) {
    Float8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// dot()'s reduction: the two four-float halves added, then across as (0 + 1) + (2 + 3).
[[gnu::target("avx"), gnu::always_inline]] inline float reduce(Float8 s) {
    const Float4 lo = {s[0], s[1], s[2], s[3]}, hi = {s[4], s[5], s[6], s[7]};
    const Float4 t = lo + hi;
    return (t[0] + t[1]) + (t[2] + t[3]);
}

template <int N>
[[gnu::target("avx"), gnu::always_inline]] inline void interpWide(LaneInterpStage<N>& st, float x, float* out) {
    constexpr int M = LaneInterpStage<N>::M, P = LaneInterpStage<N>::P;
    const float g = guardState(x);
    st.hist_[st.pos_] = g;
    st.hist_[st.pos_ + M] = g;
    if (++st.pos_ == M) st.pos_ = 0;
    const float* w = st.hist_ + st.pos_;
    Float8 a = {}, b = {};
#pragma GCC unroll 16
    for (int k = 0; k < P; k += 8) {
        const Float8 v = load8(w + k);
        a += load8(st.even_ + k) * v;
        b += load8(st.odd_ + k) * v;
    }
    out[0] = reduce(a);
    out[1] = reduce(b);
}

template <int N>
[[gnu::target("avx"), gnu::always_inline]] inline float decimWide(LaneDecimStage<N>& st, float x0, float x1) {
    constexpr int P = LaneDecimStage<N>::P;
    for (const float x : {x0, x1}) {
        const float g = guardState(x);
        st.hist_[st.pos_] = g;
        st.hist_[st.pos_ + N] = g;
        if (++st.pos_ == N) st.pos_ = 0;
    }
    const float* w = st.hist_ + st.pos_;
    Float8 s = {};
#pragma GCC unroll 16
    for (int k = 0; k < P; k += 8) s += load8(st.taps_ + k) * load8(w + k);
    return reduce(s);
}

[[gnu::target("avx")]] void upsampleWide(Preamp& p, float u, float (&sub)[8]) {
    float x2[2], x4[4];
    interpWide(p.up_[0], u, x2);
    interpWide(p.up_[1], x2[0], x4);
    interpWide(p.up_[1], x2[1], x4 + 2);
    for (int i = 0; i < 4; ++i) interpWide(p.up_[2], x4[i], sub + 2 * i);
}

[[gnu::target("avx")]] float downsampleWide(Preamp& p, float (&sub)[8]) {
    float a[4];
    for (int i = 0; i < 4; ++i) a[i] = decimWide(p.down_[0], sub[2 * i], sub[2 * i + 1]);
    const float b0 = decimWide(p.down_[1], a[0], a[1]);
    const float b1 = decimWide(p.down_[1], a[2], a[3]);
    return decimWide(p.down_[2], b0, b1);
}

#endif

}  // namespace

void Preamp::upsample(float u, float (&sub)[8]) {
#ifdef VN_AMP_WIDE
    if (amp_detail::kWideVectors) {
        upsampleWide(*this, u, sub);
        return;
    }
#endif
    float x2[2], x4[4];
    up_[0].process(u, x2);
    up_[1].process(x2[0], x4);
    up_[1].process(x2[1], x4 + 2);
    for (int i = 0; i < 4; ++i) up_[2].process(x4[i], sub + 2 * i);
}

float Preamp::downsample(float (&sub)[8]) {
#ifdef VN_AMP_WIDE
    if (amp_detail::kWideVectors) return downsampleWide(*this, sub);
#endif
    float a[4];
    for (int i = 0; i < 4; ++i) a[i] = down_[0].process(sub[2 * i], sub[2 * i + 1]);
    const float b0 = down_[1].process(a[0], a[1]);
    const float b1 = down_[1].process(a[2], a[3]);
    return down_[2].process(b0, b1);
}

}  // namespace vn
