// STEINER's node solve for up to four filters of different voices at once, in four AVX2 double
// lanes: each lane takes SteinerParker::tickCore's operations in the same order (the buffer's tanh
// series, the diode pairs' series, the two-by-two Newton step), so its result is the scalar one bit
// for bit. A try beyond a curve's series is taken by the scalar quotient for that lane alone, in the
// order the scalar solve takes it (the buffer's anchor carries from try to try), so every lane
// finishes here: a driven input leaves the buffer's series at most tries.
//
// The node voltages Y1, Y2 of the two capacitors, trapezoidal with integrator coefficient a:
//   r1 = Y1 - S1 - a (i1 - i2) = 0,   r2 = Y2 - S2 - a i2 = 0,
//   i1 = g(xLP - Y1 - out - xBP),   i2 = g(Y1 + out + xBP - Y2 - xHP),   out = f(k (xHP + Y2)),
// g the diode pair's current and f the buffer 2 tanh(v / 2), each anti-aliased to first order by
// its series about its previous argument; Newton on (Y1, Y2) with the two-by-two Jacobian, its
// determinant held away from 0.

#include "filter_steiner_parker.h"

#include <cmath>
#include <cstring>

#include "avx_lanes.h"
#include "cpu_features.h"
#include "fast_math.h"
#include "filter_steiner_buffer.h"

// The vector header exists only where its instruction sets do.
#if VN_AVX_LANES
#include <immintrin.h>
#endif

namespace vn {

namespace {

#if VN_AVX_LANES

using adaa_detail::ValueSlope;
using namespace lanes;
using steiner_detail::BufferQuotient;
using steiner_detail::DiodeAbout;
using steiner_detail::DiodeQuotient;

// Each lane in `far` takes its scalar quotient at v in place of the series' value and slope.
template <typename Quotient>
VN_AVX2 inline void quotientWhere(M4 far, Quotient* quotient, V4 v, V4& value, V4& slope) {
    if (!any(far)) return;
    for (int j = 0; j < SteinerParker::kLanes; ++j)
        if (far[j]) {
            const ValueSlope r = quotient[j].at(v[j]);
            value[j] = r.value;
            slope[j] = r.slope;
        }
}

// The buffer 2 tanh(v / 2) about p, with tanh and log cosh of p / 2 carried (L): BufferAbout's.
struct BufferLanes {
    V4 p, L;
    TanhCoefficients c;
    BufferQuotient* beyond;
};

// The series' step, value and slope, and the lanes of `tries` beyond its reach.
VN_AVX2 inline M4 bufferSeriesAt(const BufferLanes& b, V4 v, M4 tries, V4& d, V4& sv, V4& slope) {
    d = splat(0.5) * (v - b.p);
    tanhSeriesAt(b.c, b.c.c6, b.c.c7, b.c.c8, b.c.c9, d, sv, slope);
    return tries & ~(absOf(d) <= splat(adaa_detail::TanhSeries::kReach));
}

// BufferAbout::at: the quotient for the lanes in `tries` whose step leaves the series' reach.
VN_AVX2 inline void bufferAt(BufferLanes& b, V4 v, M4 tries, V4& value, V4& slope) {
    V4 d, sv;
    const M4 far = bufferSeriesAt(b, v, tries, d, sv, slope);
    value = splat(2.0) * sv;
    quotientWhere(far, b.beyond, v, value, slope);
}

// BufferAbout::endAt for the lanes in `tries`.
VN_AVX2 inline void bufferEndAt(BufferLanes& b, V4 v, M4 tries, V4& value, V4& halfTanh, V4& halfLogCosh) {
    V4 d, sv, slope;
    const M4 far = bufferSeriesAt(b, v, tries, d, sv, slope);
    value = splat(2.0) * sv;
    halfTanh = sv + d * slope;
    halfLogCosh = b.L + d * sv;
    if (!any(far)) return;
    for (int j = 0; j < SteinerParker::kLanes; ++j)
        if (far[j]) {
            const steiner_detail::BufferEnd r = b.beyond[j].endAt(v[j]);
            value[j] = r.value;
            halfTanh[j] = r.halfTanh;
            halfLogCosh[j] = r.halfLogCosh;
        }
}

// A diode pair's lanes about their previous arguments p: DiodeAbout's, sinh and cosh of q = 0.75 p
// by expm1's polynomial in the lanes below 1/2 and by the scalar expm1 in a lane beyond.
struct DiodeLanes {
    V4 p, q, S, C;
    M4 inside;
    DiodeQuotient* beyond;
};

VN_AVX2 inline DiodeLanes diodeLanesOf(const double* p, DiodeQuotient* beyond) {
    DiodeLanes l;
    l.p = gather(p);
    l.q = splat(DiodeAbout::kScale) * l.p;
    l.beyond = beyond;
    const V4 a = absOf(l.q);
    l.inside = a <= splat(DiodeAbout::kKnee);
    V4 em;
    fast_math::expm1SmallOf(a, em);
    const M4 large = l.inside & ~(a < splat(0.5));
    if (any(large))
        for (int j = 0; j < SteinerParker::kLanes; ++j)
            if (large[j]) em[j] = fast_math::expm1(a[j]);
    V4 sinhAbs;
    DiodeAbout::sinhCoshOf(em, sinhAbs, l.C);
    // copysign(sinhAbs, q): sinhAbs has no sign bit.
    l.S = V4(M4(sinhAbs) | (M4(l.q) & ~M4{kMagnitude, kMagnitude, kMagnitude, kMagnitude}));
    return l;
}

VN_AVX2 inline void diodeAt(const DiodeLanes& d, V4 v, M4 tries, V4& value, V4& slope) {
    const V4 e = splat(DiodeAbout::kScale) * (v - d.p);
    DiodeAbout::series(e, d.S, d.C, value, slope);
    const M4 near = d.inside & (absOf(e) <= splat(DiodeAbout::kReach)) & (absOf(d.q + e) <= splat(DiodeAbout::kKnee));
    quotientWhere(tries & ~near, d.beyond, v, value, slope);
}


#endif

}  // namespace

#if VN_AVX_LANES

VN_AVX2 void SteinerParker::solveLanes(const LaneInputs& in, int live, LaneResults& out) {
    using steiner_detail::kNewtonTolerance;
    const V4 one = splat(1.0), tol = splat(kNewtonTolerance);
    // steiner_detail::coefficients and the feedback gain of SteinerParker::inputsAt.
    V4 sine, a, c;
    fast_math::sin2PiFoldedOf(splat(0.5) * gather(in.f) / gather(in.rate), sine);
    const V4 root = V4(_mm256_sqrt_pd(__m256d(sine * sine + splat(4.0))));
    steiner_detail::coefficientsOfSine(sine, root, a, c);
    const V4 k = one + splat(0.375) * gather(in.resonance) * (c - one);
    const V4 xLp = gather(in.xLp), xBp = gather(in.xBp), xHp = gather(in.xHp);
    const V4 s1 = gather(in.s1), s2 = gather(in.s2);
    const double* pB = in.pBuffer;
    const double* lB = in.halfLogCoshBuffer;
    BufferQuotient buffer[] = {BufferQuotient(pB[0], lB[0]), BufferQuotient(pB[1], lB[1]),
                               BufferQuotient(pB[2], lB[2]), BufferQuotient(pB[3], lB[3])};
    BufferLanes b{gather(pB), gather(lB), tanhCoefficientsOf(gather(in.halfTanhBuffer)), buffer};
    DiodeQuotient diode1[] = {DiodeQuotient(in.pDiode1[0]), DiodeQuotient(in.pDiode1[1]),
                              DiodeQuotient(in.pDiode1[2]), DiodeQuotient(in.pDiode1[3])};
    DiodeQuotient diode2[] = {DiodeQuotient(in.pDiode2[0]), DiodeQuotient(in.pDiode2[1]),
                              DiodeQuotient(in.pDiode2[2]), DiodeQuotient(in.pDiode2[3])};
    const DiodeLanes d1 = diodeLanesOf(in.pDiode1, diode1), d2 = diodeLanesOf(in.pDiode2, diode2);
    const M4 lanes = M4{0, 1, 2, 3} < M4{live, live, live, live};

    V4 y1 = gather(in.y1), y2 = gather(in.y2);
    M4 active = lanes;
    for (int it = 0; it < steiner_detail::kMaxNewton && any(active); ++it) {
        const V4 vT = k * (xHp + y2);
        V4 bv, bs, b1v, b1s, b2v, b2s;
        bufferAt(b, vT, active, bv, bs);
        const V4 v1 = xLp - y1 - bv - xBp;
        diodeAt(d1, v1, active, b1v, b1s);
        const V4 v2 = y1 + bv + xBp - y2 - xHp;
        diodeAt(d2, v2, active, b2v, b2s);

        const V4 r1 = y1 - s1 - a * (b1v - b2v);
        const V4 r2 = y2 - s2 - a * b2v;
        const V4 kd = k * bs;
        const V4 j11 = one + a * (b1s + b2s);
        const V4 j12 = a * (b1s * kd + b2s * (kd - one));
        const V4 j21 = -a * b2s;
        const V4 j22 = one - a * b2s * (kd - one);
        V4 det = j11 * j22 - j12 * j21;
        det = pick(absOf(det) < splat(0.001), pick(det >= splat(0.0), splat(0.001), splat(-0.001)), det);
        const V4 e1 = (r1 * j22 - j12 * r2) / det;
        const V4 e2 = (j11 * r2 - j21 * r1) / det;
        y1 = pick(active, y1 - e1, y1);
        y2 = pick(active, y2 - e2, y2);
        active &= ~((absOf(e1) < tol) & (absOf(e2) < tol));
    }

    y1 = guardOf(y1);
    y2 = guardOf(y2);
    const V4 vT = k * (xHp + y2);
    V4 o, halfTanh, halfLogCosh;
    bufferEndAt(b, vT, lanes, o, halfTanh, halfLogCosh);
    std::memcpy(out.a, &a, sizeof a);
    std::memcpy(out.c, &c, sizeof c);
    std::memcpy(out.y1, &y1, sizeof y1);
    std::memcpy(out.y2, &y2, sizeof y2);
    std::memcpy(out.vT, &vT, sizeof vT);
    std::memcpy(out.out, &o, sizeof o);
    std::memcpy(out.halfTanh, &halfTanh, sizeof halfTanh);
    std::memcpy(out.halfLogCosh, &halfLogCosh, sizeof halfLogCosh);
}

#endif

}  // namespace vn
