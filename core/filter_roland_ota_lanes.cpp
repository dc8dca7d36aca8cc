// CASCADE's Newton solve for up to four filters of different voices at once, in four AVX2 double
// lanes: each lane takes RolandOta::tickCore's operations in the same order (the series' anti-aliased
// tanh of TanhAdaaAbout::at, the loop's elimination of ota_detail::solveLoopStep), so its result is
// the scalar one bit for bit; a lane whose solve leaves the series' reach is done by the scalar code.
// Four independent solves hide the latency of each one's chain of divisions (avx_lanes.h).

#include "filter_roland_ota.h"

#include <cstring>

#include "avx_lanes.h"
#include "cpu_features.h"

namespace vn {

namespace {

#if VN_AVX_LANES

using namespace lanes;

VN_AVX2 [[gnu::noinline]] void solveCascade(const RolandOta::LaneInputs& in, RolandOta::LaneResults& out) {
    const adaa_detail::TanhCurve& stageCurve = RolandOta::kStageCurve;
    const adaa_detail::TanhCurve& feedbackCurve = RolandOta::kFeedbackCurve;
    const V4 G = gather(in.G), k = gather(in.k), u = gather(in.u), pF = gather(in.pF);
    const V4 one = splat(1.0), tol = splat(ota_detail::kNewtonTolerance);
    const TanhCoefficients cF = tanhCoefficientsOf(gather(in.tF));
    V4 s[4], p[4], y[4];
    TanhCoefficients c[4];
    for (int j = 0; j < 4; ++j) {
        s[j] = gather(in.s[j]);
        p[j] = gather(in.p[j]);
        c[j] = tanhCoefficientsOf(gather(in.t[j]));
        y[j] = s[j];
    }

    // The last evaluation of each lane, kept when it stops.
    V4 vF{}, aF{}, TF{}, a[4] = {}, v[4] = {}, T[4] = {};
    M4 active = ~M4{0, 0, 0, 0};
    M4 far = M4{0, 0, 0, 0};
    for (int it = 0; it < ota_detail::kMaxNewton && any(active); ++it) {
        const V4 vFn = u - k * y[3];
        const TanhAdaaLanes f = tanhAdaaAt(feedbackCurve, cF, pF, vFn);
        M4 farNow = f.far;
        TanhAdaaLanes st[4];
        V4 vn[4], r[4], b[4], l[4];
        for (int j = 0; j < 4; ++j) {
            vn[j] = j == 0 ? f.value - y[0] : y[j - 1] - y[j];
            st[j] = tanhAdaaAt(stageCurve, c[j], p[j], vn[j]);
            farNow |= st[j].far;
            r[j] = y[j] - s[j] - G * st[j].value;
            b[j] = one + G * st[j].slope;
            l[j] = -G * st[j].slope;
        }
        const V4 corner = G * k * st[0].slope * f.slope;

        // ota_detail::solveLoopStep's elimination from row 1.
        const V4 i1 = one / b[1], i2 = one / b[2], i3 = one / b[3];
        const V4 alpha1 = r[1] * i1, beta1 = -l[1] * i1;
        const V4 alpha2 = (r[2] - l[2] * alpha1) * i2, beta2 = -l[2] * beta1 * i2;
        const V4 alpha3 = (r[3] - l[3] * alpha2) * i3, beta3 = -l[3] * beta2 * i3;
        const V4 d0 = (r[0] - corner * alpha3) / (b[0] + corner * beta3);
        const V4 D[4] = {d0, alpha1 + beta1 * d0, alpha2 + beta2 * d0, alpha3 + beta3 * d0};

        vF = pick(active, vFn, vF);
        aF = pick(active, f.value, aF);
        TF = pick(active, f.T, TF);
        for (int j = 0; j < 4; ++j) {
            a[j] = pick(active, st[j].value, a[j]);
            v[j] = pick(active, vn[j], v[j]);
            T[j] = pick(active, st[j].T, T[j]);
        }
        far |= active & farNow;
        // ota_detail::stepConverged: a step that is not a number is not converged.
        M4 converged = (absOf(D[0]) < tol) & (absOf(D[1]) < tol) & (absOf(D[2]) < tol) & (absOf(D[3]) < tol);
        if (it == 0) converged = M4{0, 0, 0, 0};
        const M4 moves = active & ~converged;
        for (int j = 0; j < 4; ++j) y[j] = pick(moves, y[j] - D[j], y[j]);
        active = moves & ~far;  // a lane beyond the reach is redone alone
    }

    std::memcpy(out.vF, &vF, sizeof vF);
    std::memcpy(out.aF, &aF, sizeof aF);
    std::memcpy(out.TF, &TF, sizeof TF);
    for (int j = 0; j < 4; ++j) {
        std::memcpy(out.a[j], &a[j], sizeof a[j]);
        std::memcpy(out.v[j], &v[j], sizeof v[j]);
        std::memcpy(out.T[j], &T[j], sizeof T[j]);
    }
    for (int i = 0; i < RolandOta::kLanes; ++i) out.ok[i] = far[i] == 0;
}

#endif

}  // namespace

bool RolandOta::solveLanes(const LaneInputs& in, LaneResults& out) {
#if VN_AVX_LANES
    if (!cpu::kHasAvx2) return false;
    vn::solveCascade(in, out);
    return true;
#else
    (void)in;
    (void)out;
    return false;
#endif
}

}  // namespace vn
