// SALLEN-K's VINTAGE LP 12 sample for up to four filters of different voices at once, in four AVX2
// double lanes: the table's gain, the output solve by the saturator's series about its last argument,
// tanh at the kept argument and the stages' states. Each lane takes SallenKey::tickCore's operations
// in the same order, so its result is the scalar one bit for bit. A try beyond the series' reach
// takes that lane's quotient (tanhAdaa, F(p) on first need) inside the vector loop, as the scalar
// solve does, so every lane finishes here. Four solves side by side hide each one's division chain.
//
// With the stages' gain G = g / (1 + g) from the table, H = 1 - G, c = G H and the feedback
// k = resonance 0.0375, the second stage's output is u = c k y + P, P = G^2 x drive + c s1 + H s2;
// the output y solves
//   y = A(c k y + P),
// A the saturator 72 tanh(u / 3) anti-aliased to first order by its series about the last argument,
// by Newton from the last solution (the slope held away from 0); the output is y / 24.

#include "filter_sallen_key.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "avx_lanes.h"
#include "cpu_features.h"

// The vector header exists only where its instruction sets do.
#if VN_AVX_LANES
#include <immintrin.h>
#endif

namespace vn {

namespace {

#if VN_AVX_LANES

using namespace lanes;
using Inputs = SallenKey::LaneInputs;
constexpr int kLanes = SallenKey::kLanes;
constexpr const adaa_detail::TanhCurve& kCurve = SallenKey::kVintageOutput;


// SallenKey::front at lf: the table's position, its two points' blend and the stages' gains.
struct FrontLanes {
    V4 G, H, c;
};

VN_AVX2 inline FrontLanes frontOf(const Inputs& in) {
    constexpr int kLast = SallenKey::kTablePoints - 2;
    const V4 pos = (gather(in.lf) - gather(in.logLowest)) / gather(in.logSpan) *
                   splat(double(SallenKey::kTablePoints - 1));
    // int(pos), held to the table: pos is finite (lf is held to the span).
    V4 i = V4(_mm256_round_pd(__m256d(pos), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    i = pick(i < splat(0.0), splat(0.0), pick(i > splat(double(kLast)), splat(double(kLast)), i));
    const V4 t = pos - i;
    // Each lane's two points, put together in registers (not through memory: see gather).
    const double* at[kLanes];
    for (int q = 0; q < kLanes; ++q) at[q] = in.table[q] + int(i[q]);
    const V4 lo = V4{at[0][0], at[1][0], at[2][0], at[3][0]}, hi = V4{at[0][1], at[1][1], at[2][1], at[3][1]};
    const V4 g = (splat(1.0) - t) * lo + t * hi;
    FrontLanes f;
    f.G = g / (splat(1.0) + g);
    f.H = splat(1.0) - f.G;
    f.c = f.G * f.H;
    return f;
}

#endif

}  // namespace

#if VN_AVX_LANES

VN_AVX2 void SallenKey::solveLanes(const LaneInputs& in, int live, LaneResults& out) {
    const FrontLanes fr = frontOf(in);
    const V4 G = fr.G, H = fr.H, c = fr.c;
    const V4 xd = gather(in.x) * gather(in.drive);
    const V4 k = gather(in.resonance) * splat(0.25) * splat(0.15);
    const V4 s1 = gather(in.s1), s2 = gather(in.s2);
    const V4 P = G * G * xd + c * s1 + H * s2;
    const V4 ck = c * k;

    // y = A(c k y + P), A the saturator's ADAA about p: Newton from the last solution.
    const V4 p = gather(in.p);
    const TanhCoefficients series = tanhCoefficientsOf(gather(in.T));
    double fp[kLanes];
    bool fpKnown[kLanes] = {};
    M4 active;
    for (int q = 0; q < kLanes; ++q) active[q] = q < live ? -1 : 0;
    const M4 lanesLive = active;
    const V4 one = splat(1.0), tol = splat(SallenKey::kNewtonTolerance), least = splat(SallenKey::kMinDerivative);
    // The last argument the series served and tanh there (NaN after a quotient): what the kept
    // argument's tanh is carried from.
    V4 lastV = splat(std::numeric_limits<double>::quiet_NaN()), lastT = splat(0.0);
    V4 y = gather(in.start);
    for (int it = 0; it < SallenKey::kMaxNewton && any(active); ++it) {
        const V4 v = ck * y + P;
        const TanhAdaaLanes a = tanhAdaaAt(kCurve, series, p, v);
        V4 value = a.value, slope = a.slope;
        lastV = pick(active, v, lastV);
        lastT = pick(active, a.T, lastT);
        const M4 far = active & a.far;
        if (any(far))
            for (int q = 0; q < kLanes; ++q)
                if (far[q]) {
                    if (!fpKnown[q]) {
                        fp[q] = kCurve.F(p[q]);
                        fpKnown[q] = true;
                    }
                    const adaa_detail::ValueSlope r = adaa_detail::tanhAdaa(kCurve, v[q], p[q], fp[q]);
                    value[q] = r.value;
                    slope[q] = r.slope;
                    lastV[q] = std::numeric_limits<double>::quiet_NaN();
                }
        const V4 R = y - value;
        V4 dR = one - slope * c * k;
        dR = pick(absOf(dR) < least, pick(dR < splat(0.0), -least, least), dR);
        const V4 step = R / dR;
        y = pick(active, y - step, y);
        active &= ~(absOf(step) < tol);
    }
    y = guardOf(y);
    const V4 arg = guardOf(ck * y + P);

    // TanhAdaaAbout::carriedTanh at the kept argument: the step from the last argument the series
    // served, the library's where that is too far, or where the refresh is due.
    const V4 e = (arg - lastV) * splat(kCurve.inv);
    V4 T = tanhStep(lastT, e);
    const M4 refresh = M4{in.refresh[0], in.refresh[1], in.refresh[2], in.refresh[3]};
    const M4 library = lanesLive & ~(~refresh & (absOf(e) <= splat(adaa_detail::TanhAdaaAbout::kCarryReach)));
    if (any(library))
        for (int q = 0; q < kLanes; ++q)
            if (library[q]) T[q] = std::tanh(arg[q] * kCurve.inv);

    // The stages' new states with the feedback k y.
    const V4 b = k * y;
    const V4 p1 = G * (xd - b) + H * s1;
    const V4 p2 = G * (p1 + b) + H * s2;
    const V4 s1New = guardOf(splat(2.0) * p1 - s1), s2New = guardOf(splat(2.0) * p2 - s2);
    std::memcpy(out.y, &y, sizeof y);
    std::memcpy(out.arg, &arg, sizeof arg);
    std::memcpy(out.T, &T, sizeof T);
    std::memcpy(out.s1, &s1New, sizeof s1New);
    std::memcpy(out.s2, &s2New, sizeof s2New);
}

#endif

}  // namespace vn
