// The preamp's oversampling chain: one host sample up to eight sub-samples and back. Where the
// processor has AVX, the same sums run in eight-float vectors: each vector's halves are the two
// four-float sums of halfband_lanes.h, reduced in the same order, so both paths give the same
// output bit for bit and only the instruction count differs.

#include "cpu_features.h"
#include "fx/amp_preamp.h"
#include "halfband_lanes_wide.h"

namespace vn {

namespace {

#if defined(VN_HALFBAND_WIDE) && !defined(VELORIN_EXACT_MATH)
#define VN_AMP_WIDE 1

template <int N>
[[gnu::target("avx"), gnu::always_inline]] inline void interpWide(LaneInterpStage<N>& st, float x, float* out) {
    lanes_detail::dot2Wide<LaneInterpStage<N>::P>(st.even_, st.odd_, st.push(x), out[0], out[1]);
}

template <int N>
[[gnu::target("avx"), gnu::always_inline]] inline float decimWide(LaneDecimStage<N>& st, float x0, float x1) {
    return lanes_detail::dotWide<LaneDecimStage<N>::P>(st.taps_, st.push2(x0, x1));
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
    if (cpu::kHasAvx) {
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
    if (cpu::kHasAvx) return downsampleWide(*this, sub);
#endif
    float a[4];
    for (int i = 0; i < 4; ++i) a[i] = down_[0].process(sub[2 * i], sub[2 * i + 1]);
    const float b0 = down_[1].process(a[0], a[1]);
    const float b1 = down_[1].process(a[2], a[3]);
    return down_[2].process(b0, b1);
}

}  // namespace vn
