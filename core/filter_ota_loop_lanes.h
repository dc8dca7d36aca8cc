#pragma once
// The four-stage OTA loop's Newton step (ota_detail::solveLoopStep, stepConverged) in four AVX2
// double lanes, each lane's operations the scalar ones in the same order, for the models that solve
// several voices' loops at once (CASCADE, PRO 2).

#include "avx_lanes.h"
#include "filter_ota_loop.h"

#if VN_AVX_LANES

namespace vn::lanes {

// solveLoopStep's elimination from row 1 (the default build's form).
VN_AVX2 inline void loopStep(const V4* b, const V4* l, V4 c, const V4* r, V4* D) {
    const V4 one = splat(1.0);
    const V4 i1 = one / b[1], i2 = one / b[2], i3 = one / b[3];
    const V4 alpha1 = r[1] * i1, beta1 = -l[1] * i1;
    const V4 alpha2 = (r[2] - l[2] * alpha1) * i2, beta2 = -l[2] * beta1 * i2;
    const V4 alpha3 = (r[3] - l[3] * alpha2) * i3, beta3 = -l[3] * beta2 * i3;
    const V4 d0 = (r[0] - c * alpha3) / (b[0] + c * beta3);
    D[0] = d0;
    D[1] = alpha1 + beta1 * d0;
    D[2] = alpha2 + beta2 * d0;
    D[3] = alpha3 + beta3 * d0;
}

// The end of Newton try `it` for the lanes still active: where the step has not converged
// (stepConverged, from the second try on; a step that is not a number is not) the unknowns move
// by it. Returns the lanes that try again: those that moved.
VN_AVX2 inline M4 endTry(int it, const V4* D, M4 active, V4* y) {
    const V4 tol = splat(ota_detail::kNewtonTolerance);
    M4 converged = (absOf(D[0]) < tol) & (absOf(D[1]) < tol) & (absOf(D[2]) < tol) & (absOf(D[3]) < tol);
    if (it == 0) converged = M4{0, 0, 0, 0};
    const M4 moves = active & ~converged;
    for (int j = 0; j < 4; ++j) y[j] = pick(moves, y[j] - D[j], y[j]);
    return moves;
}

}  // namespace vn::lanes

#endif
