// CASCADE's Newton solve for up to four filters of different voices at once, in four AVX2 double
// lanes: each lane takes RolandOta::tickCore's operations in the same order (the series' anti-aliased
// tanh of TanhAdaaAbout::at, the loop's elimination of ota_detail::solveLoopStep), so its result is
// the scalar one bit for bit. A try beyond a curve's series takes that lane's quotient (tanhAdaa, F(p)
// on first need) inside the vector loop, as the scalar solve does, so every lane finishes here, its
// sample kept (the states, the arguments and tanh at each) as the one-filter step keeps it.
// Four independent solves hide the latency of each one's chain of divisions (filter_ota_loop_lanes.h).
//
// The unknowns are the four stage outputs y_j; with v_0 = f_F(u - k y_3) - y_0 and
// v_j = y_(j-1) - y_j, each stage is the trapezoidal integrator
//   r_j = y_j - s_j - G a_j(v_j) = 0,
// a_j the anti-aliased f_S over [p_j, v_j] by the series about p_j (f_S = 1.25 tanh(v / 1.25),
// f_F = 3 tanh(v / 3)). Newton's step solves the loop's Jacobian: a diagonal, each row's dependence
// on the stage before, and the feedback's corner from y_3 to row 0.

#include "filter_roland_ota.h"

#include <cstring>

#include "filter_ota_loop_lanes.h"

// The vector header exists only where its instruction sets do.
#if VN_AVX_LANES
#include <immintrin.h>
#endif

namespace vn {

#if VN_AVX_LANES

using namespace lanes;

VN_AVX2 void RolandOta::solveLanes(const LaneInputs& in, int live, LaneResults& out) {
    const adaa_detail::TanhCurve& stageCurve = kStageCurve;
    const adaa_detail::TanhCurve& feedbackCurve = kFeedbackCurve;
    // coreInput's table lookup from the log of each lane's cutoff: its position, the two points'
    // blend of stage gain and feedback, and the driven input.
    constexpr int kLast = ota_detail::kTablePoints - 2;
    const V4 pos =
        splat(double(ota_detail::kTablePoints - 1)) * (gather(in.lf) - gather(in.logMin)) / gather(in.logSpan);
    // int(pos), held to the table: pos is finite (the cutoff is held to the table's span).
    V4 at = V4(_mm256_round_pd(__m256d(pos), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    at = pick(at < splat(0.0), splat(0.0), pick(at > splat(double(kLast)), splat(double(kLast)), at));
    const V4 tt = pos - at;
    // Each lane's two points, put together in registers (not through memory: see gather).
    int row[kLanes];
    for (int q = 0; q < kLanes; ++q) row[q] = int(at[q]);
    const V4 gLo = V4{in.g[0][row[0]], in.g[1][row[1]], in.g[2][row[2]], in.g[3][row[3]]};
    const V4 gHi = V4{in.g[0][row[0] + 1], in.g[1][row[1] + 1], in.g[2][row[2] + 1], in.g[3][row[3] + 1]};
    const V4 fLo = V4{in.feedbackScale[0][row[0]], in.feedbackScale[1][row[1]], in.feedbackScale[2][row[2]],
                      in.feedbackScale[3][row[3]]};
    const V4 fHi = V4{in.feedbackScale[0][row[0] + 1], in.feedbackScale[1][row[1] + 1],
                      in.feedbackScale[2][row[2] + 1], in.feedbackScale[3][row[3] + 1]};
    const V4 resonance = gather(in.resonance);
    const V4 G = (splat(1.0) - tt) * gLo + tt * gHi;
    const V4 k = ((splat(1.0) - tt) * fLo + tt * fHi) * resonance;
    const V4 u = (splat(1.0) + splat(kInputResonanceGain) * resonance) * gather(in.x) * gather(in.drive);
    const V4 pF = gather(in.pF);
    const V4 one = splat(1.0);
    const TanhCoefficients cF = tanhCoefficientsOf(gather(in.tF));
    V4 s[4], p[4], y[4];
    TanhCoefficients c[4];
    for (int j = 0; j < 4; ++j) {
        s[j] = gather(in.s[j]);
        p[j] = gather(in.p[j]);
        c[j] = tanhCoefficientsOf(gather(in.t[j]));
        y[j] = s[j];
    }

    // The last evaluation of each lane, kept when it stops: sF and v the arguments the series served
    // there (NaN where the quotient did). Every live lane evaluates in the first try, so any start
    // will do; one from registers, as clearing the rows in memory costs more than a try.
    V4 vF = u, sF = u, aF = u, TF = u, a[4], v[4], T[4];
    for (int j = 0; j < 4; ++j) a[j] = v[j] = T[j] = p[j];
    const M4 lanesLive = lanesBelow(live);
    M4 active = lanesLive;
    LaneQuotient qF, qS[4];
    for (int it = 0; it < ota_detail::kMaxNewton && any(active); ++it) {
        const V4 vFn = u - k * y[3];
        TanhAdaaLanes f = tanhAdaaAt(feedbackCurve, cF, pF, vFn);
        V4 servedF = vFn;
        qF.where(feedbackCurve, active & f.far, pF, vFn, f, servedF);
        TanhAdaaLanes st[4];
        V4 vn[4], served[4], r[4], b[4], l[4];
        for (int j = 0; j < 4; ++j) {
            vn[j] = j == 0 ? f.value - y[0] : y[j - 1] - y[j];
            st[j] = tanhAdaaAt(stageCurve, c[j], p[j], vn[j]);
            served[j] = vn[j];
            qS[j].where(stageCurve, active & st[j].far, p[j], vn[j], st[j], served[j]);
            r[j] = y[j] - s[j] - G * st[j].value;
            b[j] = one + G * st[j].slope;
            l[j] = -G * st[j].slope;
        }
        const V4 corner = G * k * st[0].slope * f.slope;

        V4 D[4];
        loopStep(b, l, corner, r, D);

        vF = pick(active, vFn, vF);
        sF = pick(active, servedF, sF);
        aF = pick(active, f.value, aF);
        TF = pick(active, f.T, TF);
        for (int j = 0; j < 4; ++j) {
            a[j] = pick(active, st[j].value, a[j]);
            v[j] = pick(active, served[j], v[j]);
            T[j] = pick(active, st[j].T, T[j]);
        }
        active = endTry(it, D, active, y);
    }

    // The sample kept as RolandOta::commit keeps it: the stages' states and the nonlinearities' arguments.
    V4 yn[4], pn[4];
    for (int j = 0; j < 4; ++j) yn[j] = s[j] + G * a[j];
    const V4 pFn = guardOf(vF);
    pn[0] = guardOf(aF - yn[0]);
    for (int j = 1; j < 4; ++j) pn[j] = guardOf(yn[j - 1] - yn[j]);

    const M4 refresh = M4{in.refresh[0], in.refresh[1], in.refresh[2], in.refresh[3]};
    const V4 tFn = carriedTanh(feedbackCurve, pFn, sF, TF, refresh, lanesLive);
    std::memcpy(out.pF, &pFn, sizeof pFn);
    std::memcpy(out.tF, &tFn, sizeof tFn);
    for (int j = 0; j < 4; ++j) {
        const V4 sn = guardOf(yn[j]);
        const V4 tn = carriedTanh(stageCurve, pn[j], v[j], T[j], refresh, lanesLive);
        std::memcpy(out.s[j], &sn, sizeof sn);
        std::memcpy(out.p[j], &pn[j], sizeof pn[j]);
        std::memcpy(out.t[j], &tn, sizeof tn);
    }
}

#endif

}  // namespace vn
