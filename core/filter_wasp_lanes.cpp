// WASP's sample for up to four filters of different voices at once, in four AVX2 double lanes: the
// warp and input coupling, the Newton solve and the commit's response. Each lane takes
// WaspFilter::tickCore's operations in the same order (the clips and rails with every branch formed
// and the lane's own picked, the integrators' series of IntegratorAbout::at), so its result is the
// scalar one bit for bit. A lane whose integrator step leaves the series' reach takes that try's
// quotient from its own LogCoshAnchor, as the scalar solve does. Four independent solves hide the
// latency of each one's chain of divisions.
//
// The high-pass node u, the summing inverter's output, solves
//   u = c_hp(-gfrac (b0 bp + z + h + fb tanh(w2) c'(lp) + lp)),
//   bp = c(rail(Gs I1(0.30596 u) + BP)),   w2 = 0.30596 bp,   lp = c(rail(Gs I2(w2) + LP)),
// c and c_hp the inverters' soft clips, I1 and I2 the integrators' tanh anti-aliased to first
// order about their previous arguments, z the damping state and h the coupled input; Newton on u.

#include "filter_wasp.h"

#include <cmath>
#include <cstring>

#include "avx_lanes.h"
#include "fast_math.h"

namespace vn {

namespace {

#if VN_AVX_LANES

using namespace lanes;
using namespace wasp_detail;
using Inputs = WaspFilter::LaneInputs;
constexpr int kLanes = WaspFilter::kLanes;

struct ClipLanes {
    V4 hi, lo, khi, klo;
};

VN_AVX2 [[gnu::always_inline]] inline ClipLanes clipLanes(const Clip* c) {
    return {V4{c[0].hi, c[1].hi, c[2].hi, c[3].hi}, V4{c[0].lo, c[1].lo, c[2].lo, c[3].lo},
            V4{c[0].khi, c[1].khi, c[2].khi, c[3].khi}, V4{c[0].klo, c[1].klo, c[2].klo, c[3].klo}};
}

// softClip: the lower side mirrored, each region formed and the lane's picked; the knee's divisions
// only when a lane is in it (mostly none is).
VN_AVX2 [[gnu::always_inline]] inline V4 softClipOf(const ClipLanes& c, V4 x, V4& slope) {
    const M4 up = x >= splat(0.0);
    const V4 xs = pick(up, x, -x), t = pick(up, c.hi, c.lo), k = pick(up, c.khi, c.klo);
    const V4 a = t - k, e = xs - a;
    const M4 linear = e <= splat(0.0), knee = e < splat(2.0) * k;
    V4 y;
    if (any(knee & ~linear)) {
        slope = pick(linear, splat(1.0), pick(knee, splat(1.0) - e / (splat(2.0) * k), splat(0.0)));
        y = pick(linear, xs, pick(knee, a + e - e * e / (splat(4.0) * k), t));
    } else {
        slope = pick(linear, splat(1.0), splat(0.0));
        y = pick(linear, xs, t);
    }
    return pick(up, y, -y);
}

// clipAnti, the knee's division only when a lane is in it.
VN_AVX2 [[gnu::always_inline]] inline V4 clipAntiOf(const ClipLanes& c, V4 x) {
    const M4 up = x >= splat(0.0);
    const V4 t = pick(up, c.hi, c.lo), k = pick(up, c.khi, c.klo);
    const V4 a = t - k, e = absOf(x) - a;
    const M4 linear = e <= splat(0.0), knee = e < splat(2.0) * k;
    const V4 flat = (e - splat(2.0) * k) * t + splat(2.0) * k * t + splat(0.5) * a * a - splat(2.0 / 3.0) * k * k;
    V4 bent = flat;
    if (any(knee & ~linear))
        bent = pick(knee, a * e + splat(0.5) * a * a + splat(0.5) * e * e - e * e * e / (splat(12.0) * k), flat);
    return pick(linear, splat(0.5) * x * x, bent);
}

// clipAdaa: the quotient where the arguments are apart, the clip at the midpoint where not.
VN_AVX2 [[gnu::always_inline]] inline V4 clipAdaaOf(const ClipLanes& c, V4 x, V4 previous) {
    const V4 d = x - previous;
    const M4 apart = absOf(d) > splat(adaa_detail::kNearEqual);
    V4 near = splat(0.0), quotient = splat(0.0);
    if (any(apart)) quotient = (clipAntiOf(c, x) - clipAntiOf(c, previous)) / d;
    if (any(~apart)) {
        V4 slope;
        near = softClipOf(c, splat(0.5) * (x + previous), slope);
    }
    return pick(apart, quotient, near);
}

// The rails' fmin and fmax: a value that is not a number goes to the lower rail.
VN_AVX2 [[gnu::always_inline]] inline V4 railOf(V4 v, V4 top, V4 bottom) {
    return pick(v >= splat(0.0), pick(v < top, v, top), pick(v > bottom, v, bottom));
}

// One integrator about p for the lanes in `ask`: the series where the step reaches, the lane's
// anchor beyond.
struct Integral {
    V4 value, slope, t;
};

VN_AVX2 [[gnu::always_inline]] inline Integral integrate(const TanhCoefficients& c, V4 p, V4 w, M4 ask,
                                                         adaa_detail::LogCoshAnchor* anchors) {
    const V4 d = w - p;
    Integral r;
    tanhSeriesAt(c, c.c6, c.c7, c.c8, c.c9, d, r.value, r.slope);
    r.t = r.value + d * r.slope;
    const M4 far = ask & ~(absOf(d) <= splat(adaa_detail::TanhSeries::kReach));
    if (any(far)) {
        V4 diff = splat(0.0), th = splat(0.0);
        for (int q = 0; q < kLanes; ++q)
            if (far[q]) {
                const adaa_detail::LogCoshAnchor::DiffTanh a = anchors[q].at(w[q]);
                diff[q] = a.diff;
                th[q] = a.tanh;
            }
        r.value = pick(far, diff / d, r.value);
        r.slope = pick(far, (th * d - diff) / (d * d), r.slope);
        r.t = pick(far, th, r.t);
    }
    return r;
}


// WaspFilter::stepInput: the warp where asked (fast_math::tanPi, the library beyond its range),
// the coupling's one-pole, the integrators' gains.
struct Step {
    V4 h, gain, gs, fb;
};

VN_AVX2 [[gnu::always_inline]] inline Step stepOf(const Inputs& in, WaspFilter::LaneResults& out) {
    const V4 f = gather(in.f), k0 = gather(in.k0);
    const V4 u = f / gather(in.rate);
    const M4 rewarp = gather(reinterpret_cast<const double*>(in.rewarp)) != splat(0.0);
    V4 sine, cosine;
    fast_math::sin2PiFoldedOf(splat(0.5) * u, sine);
    fast_math::sin2PiFoldedOf(splat(0.25) - splat(0.5) * u, cosine);
    V4 tw = pick(rewarp, sine / cosine, gather(in.warp));
    const M4 library = rewarp & ~((u >= splat(0.0)) & (u <= splat(0.46)));
    if (any(library))
        for (int q = 0; q < kLanes; ++q)
            if (library[q]) tw[q] = std::tan(3.141592653589793 * u[q]);

    const V4 x3 = splat(3.0) * gather(in.x) * gather(in.drive);
    const V4 g = gather(in.coupling), state = gather(in.couplingState);
    const V4 v = (x3 - state) * g / (g + splat(1.0));
    const V4 l = state + v;
    Step s;
    s.h = x3 - l;
    s.gain = splat(2.0) * k0 * tw * gather(in.inv);
    s.gs = s.gain / splat(kIntScale);
    s.fb = f * splat(6.283185307179586) * splat(kParasiticC) * k0 / splat(kIntScale);
    const V4 guarded = guardOf(l + v);
    std::memcpy(out.warp, &tw, sizeof tw);
    std::memcpy(out.couplingState, &guarded, sizeof guarded);
    return s;
}

#endif

}  // namespace

#if VN_AVX_LANES

VN_AVX2 void WaspFilter::solveLanes(const LaneInputs& in, int live, LaneResults& out) {
    const ClipLanes nc = clipLanes(in.node), hc = clipLanes(in.hp);
    const V4 top = nc.hi + nc.khi, bottom = -(nc.lo + nc.klo);
    const Step step = stepOf(in, out);
    const V4 h = step.h, gain = step.gain, gs = step.gs, fb = step.fb, z = gather(in.z);
    const V4 gfrac = gather(in.gfrac), b0 = gather(in.b0), bpState = gather(in.bpState), lpState = gather(in.lpState);
    const V4 p1 = gather(in.p1), p2 = gather(in.p2);
    const TanhCoefficients c1 = tanhCoefficientsOf(gather(in.T1)), c2 = tanhCoefficientsOf(gather(in.T2));
    const V4 scale = splat(kIntScale), one = splat(1.0);
    adaa_detail::LogCoshAnchor a1[kLanes] = {adaa_detail::LogCoshAnchor(in.p1[0]), adaa_detail::LogCoshAnchor(in.p1[1]),
                                             adaa_detail::LogCoshAnchor(in.p1[2]), adaa_detail::LogCoshAnchor(in.p1[3])};
    adaa_detail::LogCoshAnchor a2[kLanes] = {adaa_detail::LogCoshAnchor(in.p2[0]), adaa_detail::LogCoshAnchor(in.p2[1]),
                                             adaa_detail::LogCoshAnchor(in.p2[2]), adaa_detail::LogCoshAnchor(in.p2[3])};
    M4 active;
    for (int q = 0; q < kLanes; ++q) active[q] = q < live ? -1 : 0;
    const M4 lanesLive = active;

    V4 u = gather(in.start);
    for (int it = 0; it < kMaxIterations && any(active); ++it) {
        const Integral i1 = integrate(c1, p1, scale * u, active, a1);
        V4 sb, sl, sh;
        const V4 bp = softClipOf(nc, railOf(gs * i1.value + bpState, top, bottom), sb);
        const Integral i2 = integrate(c2, p2, scale * bp, active, a2);
        const V4 th = i2.t;
        const V4 lp = softClipOf(nc, railOf(gs * i2.value + lpState, top, bottom), sl);
        const V4 n = -gfrac * (b0 * bp + z + h + fb * th * sl + lp);
        const V4 y = softClipOf(hc, n, sh);
        const V4 r = u - y;
        const V4 dbp = i1.slope * gain * sb;
        const V4 j = one + gfrac * sh * (b0 * dbp + (one - th * th) * fb * scale * sl * dbp + i2.slope * gain * dbp * sl);
        const V4 step = r / j;
        u = pick(active, u - step, u);
        active &= ~(absOf(step) < splat(kTol));
    }
    u = guardOf(u);

    // The evaluation the commit takes at the solution.
    const V4 w1 = scale * u;
    const Integral i1 = integrate(c1, p1, w1, lanesLive, a1);
    V4 sb, sl;
    const V4 rawBp = railOf(gs * i1.value + bpState, top, bottom);
    const V4 bp = softClipOf(nc, rawBp, sb);
    const V4 w2 = scale * bp;
    const Integral i2 = integrate(c2, p2, w2, lanesLive, a2);
    const V4 rawLp = railOf(gs * i2.value + lpState, top, bottom);
    const V4 lp = softClipOf(nc, rawLp, sl);

    // The commit's damping section, high-pass node and each lane's response.
    const V4 ys = b0 * bp + z;
    const V4 zNew = gather(in.b1) * bp - gather(in.a1) * ys;
    const V4 hp = -gfrac * (h + ys + fb * i2.t * sl + lp);
    M4 isBp, isHp, isNotch;
    for (int q = 0; q < kLanes; ++q) {
        isBp[q] = in.response[q] == WaspFilter::kBandpass ? -1 : 0;
        isHp[q] = in.response[q] == WaspFilter::kHighpass ? -1 : 0;
        isNotch[q] = in.response[q] == WaspFilter::kNotch ? -1 : 0;
    }
    V4 bpOut = splat(0.0), lpOut = splat(0.0), hpOut = splat(0.0);
    if (any(isBp)) bpOut = clipAdaaOf(nc, rawBp, bpState);
    if (any(~isBp & ~isHp)) lpOut = clipAdaaOf(nc, rawLp, lpState);
    if (any(isHp | isNotch)) hpOut = clipAdaaOf(hc, hp, gather(in.prevHp));
    const V4 response = pick(isBp, bpOut, pick(isHp, hpOut, pick(isNotch, lpOut + hpOut, lpOut)));

    std::memcpy(out.u, &u, sizeof u);
    std::memcpy(out.w1, &w1, sizeof w1);
    std::memcpy(out.t1, &i1.t, sizeof i1.t);
    std::memcpy(out.rawBp, &rawBp, sizeof rawBp);
    std::memcpy(out.w2, &w2, sizeof w2);
    std::memcpy(out.t2, &i2.t, sizeof i2.t);
    std::memcpy(out.rawLp, &rawLp, sizeof rawLp);
    std::memcpy(out.zNew, &zNew, sizeof zNew);
    std::memcpy(out.hp, &hp, sizeof hp);
    std::memcpy(out.out, &response, sizeof response);
}

#endif

}  // namespace vn
