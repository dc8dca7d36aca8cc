// LADDER's step for up to four ladders of different voices at once: the Newton solve on the
// saturator's argument (Ladder::solveArgument's series path) in four AVX2 double lanes. Each lane
// takes the scalar solve's operations in the same order, so its result is the scalar one bit for
// bit; a lane whose solve leaves the series' reach is done by the scalar code (avx_lanes.h).
//
// With the saturator's argument u = uPrev + d and its anti-aliased output v(d), the tanh quotient
// over [uPrev, u] by the series about uPrev (tanh uPrev = tPrev), the stage-4 output y = g^4 v + S
// and u = base - k y give
//   f(d) = d + k g^4 v(d) - a = 0,   a = base - uPrev - k S,
// solved by Newton from d = 0: d -= f(d) / (1 + k g^4 v'(d)), until a step is below the tolerance.

#include "filter_ladder.h"

#include <cstring>

#include "avx_lanes.h"

namespace vn {

#if VN_AVX_LANES

using adaa_detail::TanhSeries;
using namespace lanes;

// Ladder::solveArgument for four lanes, then the saturator output and the history the scalar step
// keeps (saturationAt for a solve that does not end on a tangent). ok[i] is false where the lane
// left the series' reach: its results are then not used.
VN_AVX2 void Ladder::solveLanes(const LaneInputs& in, int, LaneResults& out) {
    const V4 a = gather(in.a), kg4 = gather(in.kg4), tPrev = gather(in.tPrev), p = gather(in.uPrev);
    const V4 one = splat(1.0), zero = splat(0.0), tol = splat(kNewtonTolerance);

    // The first step, from the origin: it needs the series' first two coefficients only.
    const V4 s = tPrev * tPrev;
    const V4 c1 = splat(0.5) - splat(0.5) * s, c2 = tPrev * (splat(-1.0 / 3.0) + s * splat(1.0 / 3.0));
    V4 value = tPrev, slope = c1;
    V4 move = (kg4 * value - a) * (one / (one + kg4 * slope));
    const M4 early = absOf(move) < tol;
    const V4 dEarly = -move;
    const V4 tEarly = value + dEarly * (slope + dEarly * c2);
    const V4 TEarly = tanhStep(tPrev, dEarly);
    if (!any(~early)) {  // the usual step of a held note: every lane done, the whole series not needed
        std::memcpy(out.d, &dEarly, sizeof dEarly);
        std::memcpy(out.t, &tEarly, sizeof tEarly);
        std::memcpy(out.T, &TEarly, sizeof TEarly);
        for (bool& ok : out.ok) ok = true;
        return;
    }
    const TanhCoefficients c = tanhCoefficientsOf(tPrev);

    M4 active = ~early;
    M4 far = M4{0, 0, 0, 0};
    V4 d = zero, T = tPrev, steps = one;
    while (any(active)) {
        d = pick(active, d - move, d);
        const V4 size = absOf(d);
        far |= active & (size > splat(TanhSeries::kReach));
        const M4 mid = size > splat(TanhSeries::kShortReach);
        const M4 lng = size > splat(TanhSeries::kMidReach);
        const M4 full = size > splat(TanhSeries::kLongReach);
        V4 v, sl;
        tanhSeriesAt(c, pick(mid, c.c6, zero), pick(lng, c.c7, zero), pick(lng, c.c8, zero), pick(full, c.c9, zero), d, v, sl);
        value = pick(active, v, value);
        slope = pick(active, sl, slope);
        T = pick(active, v + d * sl, T);
        move = pick(active, (d + kg4 * v - a) / (one + kg4 * sl), move);
        steps = pick(active, steps + one, steps);
        active &= ~(absOf(move) < tol) & (steps < splat(double(Ladder::kMaxNewtonSteps)));
    }
    const V4 dEnd = d - move;

    // A last step too long for the tangent: the whole series at the solved argument.
    const M4 nonTangent = ~early & ~(absOf(move) < splat(Ladder::kTangentReach));
    V4 tWhole = zero, TWhole = zero;
    if (any(nonTangent)) {
        const V4 u = p + dEnd;
        const V4 dd = u - p;
        far |= nonTangent & ~(absOf(dd) <= splat(TanhSeries::kReach));
        V4 v, sl;
        tanhSeriesAt(c, c.c6, c.c7, c.c8, c.c9, dd, v, sl);
        tWhole = v;
        TWhole = v + dd * sl;
    }
    const V4 e = -move;
    const V4 TEnd = pick(absOf(move) <= splat(TanhSeries::kNudgeReach), tanhNudge(T, e), tanhStep(T, e));
    const V4 tEnd = value - slope * move;

    const V4 dOut = pick(early, dEarly, dEnd);
    const V4 tOut = pick(early, tEarly, pick(nonTangent, tWhole, tEnd));
    const V4 TOut = pick(early, TEarly, pick(nonTangent, TWhole, TEnd));
    std::memcpy(out.d, &dOut, sizeof dOut);
    std::memcpy(out.t, &tOut, sizeof tOut);
    std::memcpy(out.T, &TOut, sizeof TOut);
    for (int i = 0; i < 4; ++i) out.ok[i] = far[i] == 0;
}

#endif

}  // namespace vn
