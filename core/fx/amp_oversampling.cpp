// The preamp's oversampling chain: one host sample up to eight sub-samples and back, each stage's
// outputs handed to the next in one vector. Where the processor has AVX the same code runs in
// eight-float registers: the same sums in the same order, so the same output bit for bit.

#include <cstring>

#include "cpu_features.h"
#include "fx/amp_preamp.h"

namespace vn {

namespace {

using amp_hb::Float8;

[[gnu::always_inline]] inline void upsampleLanes(Preamp& p, float u, float (&sub)[8]) {
    const amp_hb::Taps& t = amp_hb::taps();
    Float8 x = {u}, x2, x4, x8;
    p.up_[0].run<1, 2>(t.up0, x, x2);
    p.up_[1].run<2, 4>(t.up1, x2, x4);
    p.up_[2].run<4, 8>(t.up2, x4, x8);
    std::memcpy(sub, &x8, sizeof sub);
}

[[gnu::always_inline]] inline float downsampleLanes(Preamp& p, const float (&sub)[8]) {
    const amp_hb::Taps& t = amp_hb::taps();
    Float8 x8, x4, x2, y;
    amp_hb::load8(x8, sub);
    p.down_[0].run<8, 4>(t.down0, x8, x4);
    p.down_[1].run<4, 2>(t.down1, x4, x2);
    p.down_[2].run<2, 1>(t.down2, x2, y);
    return y[0];
}

#if VN_AVX_LANES && !defined(VELORIN_EXACT_MATH)
#define VN_AMP_WIDE 1

[[gnu::target("avx")]] void upsampleWide(Preamp& p, float u, float (&sub)[8]) { upsampleLanes(p, u, sub); }

[[gnu::target("avx")]] float downsampleWide(Preamp& p, const float (&sub)[8]) { return downsampleLanes(p, sub); }

#endif

}  // namespace

void Preamp::upsample(float u, float (&sub)[8]) {
#ifdef VN_AMP_WIDE
    if (cpu::kHasAvx) {
        upsampleWide(*this, u, sub);
        return;
    }
#endif
    upsampleLanes(*this, u, sub);
}

float Preamp::downsample(float (&sub)[8]) {
#ifdef VN_AMP_WIDE
    if (cpu::kHasAvx) return downsampleWide(*this, sub);
#endif
    return downsampleLanes(*this, sub);
}

}  // namespace vn
