// LADDER's step for up to four ladders of different voices at once: the Newton solve on the
// saturator's argument (Ladder::solveArgument's series path) in four AVX2 double lanes. Each lane
// takes the scalar solve's operations in the same order, so its result is the scalar one bit for
// bit; a lane whose solve leaves the series' reach is done by the scalar code. The build forbids
// fused multiply-add contraction, and the AVX2 target does not bring FMA in.

#include "filter_ladder.h"

#include <cstring>

#include "cpu_features.h"

namespace vn {

namespace {

#if VN_AVX_LANES

using adaa_detail::TanhSeries;

typedef double V4 __attribute__((vector_size(32)));
typedef long long M4 __attribute__((vector_size(32)));  // a lane mask: all ones or zero

#define VN_AVX2 __attribute__((target("avx2")))

constexpr long long kMagnitude = 0x7fffffffffffffffLL;  // every bit but the sign

VN_AVX2 inline V4 splat(double x) { return V4{x, x, x, x}; }
VN_AVX2 inline V4 absOf(V4 x) { return V4(M4(x) & M4{kMagnitude, kMagnitude, kMagnitude, kMagnitude}); }
VN_AVX2 inline V4 pick(M4 m, V4 a, V4 b) { return V4((m & M4(a)) | (~m & M4(b))); }
VN_AVX2 inline bool any(M4 m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

// Four doubles the caller has just stored one by one, read one by one and put together in a
// register: a vector load over fresh narrower stores cannot take them from the store buffer and
// waits for them to reach the cache. The empty statements keep the loads apart.
VN_AVX2 inline V4 gather(const double* x) {
    double a = x[0], b = x[1], c = x[2], d = x[3];
    asm("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
    return V4{a, b, c, d};
}

// The series' coefficients for T = tanh p, formed as TanhSeries forms them; the terms past c5 are
// masked in by the step's size, as shortAt, midAt, longAt and at() take them.
struct Coefficients {
    V4 T, c1, c2, c3, c4, c5, c6, c7, c8, c9;
};

VN_AVX2 inline Coefficients coefficientsOf(V4 T) {
    const V4 s = T * T;
    Coefficients c;
    c.T = T;
    c.c1 = splat(0.5) - splat(0.5) * s;
    c.c2 = T * (splat(-1.0 / 3.0) + s * splat(1.0 / 3.0));
    c.c3 = splat(-1.0 / 12.0) + s * (splat(1.0 / 3.0) + s * splat(-0.25));
    c.c4 = T * (splat(2.0 / 15.0) + s * (splat(-1.0 / 3.0) + s * splat(0.2)));
    c.c5 = splat(1.0 / 45.0) + s * (splat(-17.0 / 90.0) + s * (splat(1.0 / 3.0) + s * splat(-1.0 / 6.0)));
    c.c6 = T * (splat(-17.0 / 315.0) + s * (splat(11.0 / 45.0) + s * (splat(-1.0 / 3.0) + s * splat(1.0 / 7.0))));
    c.c7 = splat(-17.0 / 2520.0) + s * (splat(31.0 / 315.0) + s * (splat(-0.3) + s * (splat(1.0 / 3.0) + s * splat(-0.125))));
    c.c8 = T * (splat(62.0 / 2835.0) +
                s * (splat(-88.0 / 567.0) + s * (splat(16.0 / 45.0) + s * (splat(-1.0 / 3.0) + s * splat(1.0 / 9.0)))));
    c.c9 = splat(31.0 / 14175.0) +
           s * (splat(-691.0 / 14175.0) +
                s * (splat(212.0 / 945.0) + s * (splat(-37.0 / 90.0) + s * (splat(1.0 / 3.0) + s * splat(-0.1)))));
    return c;
}

// The value and slope of the series at d with the terms from c6 on as given (zero where left out:
// adding a zero term leaves a sum as it was).
VN_AVX2 inline void seriesAt(const Coefficients& c, V4 c6, V4 c7, V4 c8, V4 c9, V4 d, V4& v, V4& sl) {
    const V4 d2 = d * d, d4 = d2 * d2, d8 = d4 * d4;
    v = ((c.T + c.c1 * d) + d2 * (c.c2 + c.c3 * d)) + d4 * ((c.c4 + c.c5 * d) + d2 * (c6 + c7 * d)) + d8 * (c8 + c9 * d);
    sl = ((c.c1 + splat(2.0) * c.c2 * d) + d2 * (splat(3.0) * c.c3 + splat(4.0) * c.c4 * d)) +
         d4 * ((splat(5.0) * c.c5 + splat(6.0) * c6 * d) + d2 * (splat(7.0) * c7 + splat(8.0) * c8 * d)) +
         d8 * (splat(9.0) * c9);
}

// TanhSeries::tanhStep and tanhNudge.
VN_AVX2 inline V4 tanhStep(V4 T, V4 e) {
    const V4 w = splat(1.0) - T * T, s = T * T, e2 = e * e;
    const V4 lo = w - T * w * e;
    const V4 hi = w * (s - splat(1.0 / 3.0)) + T * w * (splat(2.0 / 3.0) - s) * e;
    return T + e * (lo + e2 * hi);
}
VN_AVX2 inline V4 tanhNudge(V4 T, V4 e) {
    const V4 w = splat(1.0) - T * T;
    return T + e * (w - T * w * e);
}

// Ladder::solveArgument for four lanes, then the saturator output and the history the scalar step
// keeps (saturationAt for a solve that does not end on a tangent). ok[i] is false where the lane
// left the series' reach: its results are then not used.
VN_AVX2 [[gnu::noinline]] void solveLanes(const Ladder::LaneInputs& in, Ladder::LaneResults& out) {
    const V4 a = gather(in.a), kg4 = gather(in.kg4), tPrev = gather(in.tPrev), p = gather(in.uPrev);
    const V4 one = splat(1.0), zero = splat(0.0), tol = splat(Ladder::kNewtonTolerance);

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
    const Coefficients c = coefficientsOf(tPrev);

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
        seriesAt(c, pick(mid, c.c6, zero), pick(lng, c.c7, zero), pick(lng, c.c8, zero), pick(full, c.c9, zero), d, v, sl);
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
        seriesAt(c, c.c6, c.c7, c.c8, c.c9, dd, v, sl);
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

}  // namespace

bool Ladder::solveLanes(const LaneInputs& in, LaneResults& out) {
#if VN_AVX_LANES
    if (!cpu::kHasAvx2) return false;
    vn::solveLanes(in, out);
    return true;
#else
    (void)in;
    (void)out;
    return false;
#endif
}

}  // namespace vn
