#pragma once
// The economical path's four sub-samples in AVX2 double lanes: TUBE's antiderivative (each lane's
// side of the knee picked) and the four first-order quotients. Each lane takes the scalar code's
// operations in the same order (Tube::F1 outside the exact-math build, adaa1StepWith's common
// step), so the results are the scalar ones bit for bit. Only for code entered when cpu::kHasAvx2
// is set.
//
// Threads: audio thread only (the state belongs to one shaper).

#include <cstring>
#include <limits>

#include "avx_lanes.h"
#include "log1p_lanes.h"
#include "shaper.h"

#if VN_AVX_LANES

namespace vn::shaper_detail {

using lanes::M4;
using lanes::V4;

// Tube::F1 in each lane.
VN_AVX2 [[gnu::always_inline]] inline V4 tubeF1Of(V4 u) {
    const M4 above = u >= 0.0;
    const V4 a = lanes::pick(above, u, -2.5 * u);
    return (a - lanes::log1pOf(a)) * lanes::pick(above, lanes::splat(1.0), lanes::splat(0.16));
}

// The four quotients (F - the previous F) / (u - the previous u) where each is adaa1StepWith's
// common step: the state valid, every step beyond tol and every argument kept by the guard as it
// is (so the next step's previous values are this one's own). Leaves the state alone and says no
// otherwise.
VN_AVX2 [[gnu::always_inline]] inline bool quotientsOf(Shaper::Adaa1State& st, V4 u, V4 F, double tol, float (&y)[4]) {
    if (!st.valid) return false;
    const V4 d = u - V4{st.prevIn, u[0], u[1], u[2]};
    const V4 a = lanes::absOf(u);
    const M4 common = (lanes::absOf(d) > tol) & (a >= 1e-30) & (a <= std::numeric_limits<double>::max());
    if (lanes::any(~common)) return false;
    typedef float F4 __attribute__((vector_size(16)));
    const F4 q = __builtin_convertvector((F - V4{st.prevF, F[0], F[1], F[2]}) / d, F4);
    std::memcpy(y, &q, sizeof y);
    st.prevF = F[3];
    st.prevIn = u[3];
    return true;
}

}  // namespace vn::shaper_detail

#endif
