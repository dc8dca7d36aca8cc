#pragma once
// Four double lanes in AVX2 registers for the filter models' Newton solves across voices, and the
// tanh series' coefficients in them. Each lane takes the scalar code's operations in the same order,
// so its results are the scalar ones bit for bit. The build forbids fused multiply-add contraction,
// and the AVX2 target does not bring FMA in. Only for code entered when cpu::kHasAvx2 is set.

#include <cmath>
#include <limits>

#include "cpu_features.h"
#include "filter_adaa.h"

#if VN_AVX_LANES

namespace vn::lanes {

typedef double V4 __attribute__((vector_size(32)));
typedef long long M4 __attribute__((vector_size(32)));  // a lane mask: all ones or zero

#define VN_AVX2 __attribute__((target("avx2")))

inline constexpr long long kMagnitude = 0x7fffffffffffffffLL;  // every bit but the sign

VN_AVX2 inline V4 splat(double x) { return V4{x, x, x, x}; }
VN_AVX2 inline V4 absOf(V4 x) { return V4(M4(x) & M4{kMagnitude, kMagnitude, kMagnitude, kMagnitude}); }
VN_AVX2 inline V4 pick(M4 m, V4 a, V4 b) { return V4((m & M4(a)) | (~m & M4(b))); }
VN_AVX2 inline bool any(M4 m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

// guardState in each lane: a value too small to matter, or not finite, becomes 0.
VN_AVX2 inline V4 guardOf(V4 v) {
    const V4 a = absOf(v);
    return pick((a >= splat(1e-30)) & (a <= splat(std::numeric_limits<double>::max())), v, splat(0.0));
}

// Four doubles the caller has just stored one by one, read one by one and put together in a
// register: a vector load over fresh narrower stores cannot take them from the store buffer and
// waits for them to reach the cache. The empty statements keep the loads apart.
VN_AVX2 inline V4 gather(const double* x) {
    double a = x[0], b = x[1], c = x[2], d = x[3];
    asm("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
    return V4{a, b, c, d};
}

// adaa_detail::TanhSeries's coefficients for T = tanh p, formed as it forms them.
struct TanhCoefficients {
    V4 T, c1, c2, c3, c4, c5, c6, c7, c8, c9;
};

VN_AVX2 inline TanhCoefficients tanhCoefficientsOf(V4 T) {
    const V4 s = T * T;
    TanhCoefficients c;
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
// adding a zero term leaves a sum as it was): TanhSeries::at's Estrin scheme with every term.
VN_AVX2 inline void tanhSeriesAt(const TanhCoefficients& c, V4 c6, V4 c7, V4 c8, V4 c9, V4 d, V4& v, V4& sl) {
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

// TanhAdaaAbout::at on its series path for a curve about p: value, slope, tanh at v (scaled), and
// the lanes whose step leaves the series' reach (or is not a number), which the quotient takes.
struct TanhAdaaLanes {
    V4 value, slope, T;
    M4 far;
};

VN_AVX2 inline TanhAdaaLanes tanhAdaaAt(const adaa_detail::TanhCurve& curve, const TanhCoefficients& c, V4 p, V4 v) {
    const V4 d = (v - p) * splat(curve.inv);
    V4 sv, ss;
    tanhSeriesAt(c, c.c6, c.c7, c.c8, c.c9, d, sv, ss);
    return {splat(curve.amp) * sv, splat(curve.amp * curve.inv) * ss, sv + d * ss,
            ~(absOf(d) <= splat(adaa_detail::TanhSeries::kReach))};
}

// One nonlinearity's quotient for the lanes of a sample's solve, where TanhAdaaAbout::at leaves its
// series: F(p) per lane, taken on first need.
struct LaneQuotient {
    double fp[4];
    bool known[4] = {};

    // The lanes in `far` take the quotient at v in place of the series' value and slope, and keep no
    // argument the series served (NaN in `served`), as TanhAdaaAbout::at leaves them.
    [[gnu::always_inline]] VN_AVX2 void where(const adaa_detail::TanhCurve& curve, M4 far, V4 p, V4 v,
                                              TanhAdaaLanes& a, V4& served) {
        if (any(far)) take(curve, far, p, v, a, served);
    }

private:
    // Out of line: a call spills the solve's vector registers, which only a step beyond the reach
    // should pay for.
    [[gnu::noinline]] VN_AVX2 void take(const adaa_detail::TanhCurve& curve, M4 far, V4 p, V4 v,
                                        TanhAdaaLanes& a, V4& served) {
        for (int q = 0; q < 4; ++q)
            if (far[q]) {
                if (!known[q]) {
                    fp[q] = curve.F(p[q]);
                    known[q] = true;
                }
                const adaa_detail::ValueSlope r = adaa_detail::tanhAdaa(curve, v[q], p[q], fp[q]);
                a.value[q] = r.value;
                a.slope[q] = r.slope;
                served[q] = std::numeric_limits<double>::quiet_NaN();
            }
    }
};

// TanhAdaaAbout::carriedTanh at the kept arguments `at` in the lanes of `live`: the step from the
// last argument the series served, the library's where that is too far (or none was), or where the
// refresh is due.
VN_AVX2 inline V4 carriedTanh(const adaa_detail::TanhCurve& curve, V4 at, V4 lastV, V4 lastT, M4 refresh,
                              M4 live) {
    const V4 e = (at - lastV) * splat(curve.inv);
    V4 t = tanhStep(lastT, e);
    const M4 library = live & ~(~refresh & (absOf(e) <= splat(adaa_detail::TanhAdaaAbout::kCarryReach)));
    if (any(library))
        for (int q = 0; q < 4; ++q)
            if (library[q]) t[q] = std::tanh(at[q] * curve.inv);
    return t;
}

// The lanes below `live`, by a compare in a register: a mask put together in memory lane by lane
// waits for its stores when it is read whole.
VN_AVX2 inline M4 lanesBelow(int live) { return M4{0, 1, 2, 3} < M4{live, live, live, live}; }

}  // namespace vn::lanes

#endif
