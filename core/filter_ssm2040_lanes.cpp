// PRO 2's Newton solve for up to four filters of different voices at once, in four AVX2 double
// lanes: each lane takes Ssm2040::tickCore's operations in the same order (the knee clips'
// anti-aliasing of adaa_detail::clipDevAdaa and curveAdaa with every branch formed and the lane's
// own picked, the cells' series of TanhAdaaAbout::at, the loop's elimination of
// ota_detail::solveLoopStep), so its result is the scalar one bit for bit. A try beyond a cell's
// series takes that lane's quotient (tanhAdaa, F(p) on first need) inside the vector loop, as the
// scalar solve does, so every lane finishes here, its sample kept (the states, the clips' memories
// and tanh at each cell argument) as the one-filter step keeps it. Four independent solves hide the
// latency of each one's chain of divisions (filter_ota_loop_lanes.h).
//
// The unknowns are the four cell outputs y_j; each cell is the inverting trapezoidal integrator
//   r_j = y_j - s_j + Gc t_j(u_j) = 0,
// t_j the anti-aliased tanh over [p_j, u_j] by the series about p_j, with
//   u_0 = (0.05 (xd - K c06(v)) + T_0) / 0.53092,  u_j = (T_(j-1) + T_j) / 0.5408,
//   T_j = buffer(y_j),  v = clip3(20 T_3),
// each clip anti-aliased to first order. Newton's step solves the loop's Jacobian as CASCADE's.

#include "filter_ssm2040.h"

#include <cstring>

#include "filter_ota_loop_lanes.h"

namespace vn {

namespace {

#if VN_AVX_LANES

using namespace lanes;
using namespace ssm2040_detail;
using adaa_detail::KneeClip;

constexpr long long kSign = static_cast<long long>(0x8000000000000000ULL);

VN_AVX2 [[gnu::always_inline]] inline V4 copySign(V4 x, V4 s) {
    return V4((M4(x) & M4{kMagnitude, kMagnitude, kMagnitude, kMagnitude}) | (M4(s) & M4{kSign, kSign, kSign, kSign}));
}

// One side's constants in each lane, by the sign of v (KneeClip::side: v < 0 takes the negative).
struct Side {
    V4 knee, end, q, r, limit, offset;
};

VN_AVX2 [[gnu::always_inline]] inline Side sideOf(const KneeClip& c, V4 v) {
    const M4 neg = v < splat(0.0);
    return {pick(neg, splat(c.neg.knee), splat(c.pos.knee)), pick(neg, splat(c.neg.end), splat(c.pos.end)),
            pick(neg, splat(c.neg.q), splat(c.pos.q)),       pick(neg, splat(c.neg.r), splat(c.pos.r)),
            pick(neg, splat(c.neg.limit), splat(c.pos.limit)), pick(neg, splat(c.neg.offset), splat(c.pos.offset))};
}

// KneeClip's f, df, F, dev and devF, each region formed and the lane's picked.
VN_AVX2 [[gnu::always_inline]] inline V4 kneeF(const KneeClip& c, V4 v) {
    const Side s = sideOf(c, v);
    const V4 a = absOf(v), e = a - s.knee;
    const V4 lin = splat(0.5) * v * v, knee = splat(0.5) * v * v - e * e * e / s.r;
    const V4 flat = (a - s.end) * s.limit + s.offset;
    return pick(a <= s.knee, lin, pick(a < s.end, knee, flat));
}
VN_AVX2 [[gnu::always_inline]] inline V4 kneeValue(const KneeClip& c, V4 v) {
    const Side s = sideOf(c, v);
    const V4 a = absOf(v);
    const V4 y = pick(a < s.end, a - (a - s.knee) * (a - s.knee) / s.q, s.limit);
    return pick(a <= s.knee, v, copySign(y, v));
}
VN_AVX2 [[gnu::always_inline]] inline V4 kneeSlope(const KneeClip& c, V4 v) {
    const Side s = sideOf(c, v);
    const V4 a = absOf(v);
    return pick(a <= s.knee, splat(1.0), pick(a < s.end, splat(1.0) - splat(2.0) * (a - s.knee) / s.q, splat(0.0)));
}
VN_AVX2 [[gnu::always_inline]] inline V4 kneeDev(const KneeClip& c, V4 v) {
    const Side s = sideOf(c, v);
    const V4 a = absOf(v);
    const V4 knee = -copySign((a - s.knee) * (a - s.knee) / s.q, v), flat = copySign(s.limit, v) - v;
    return pick(a <= s.knee, splat(0.0), pick(a < s.end, knee, flat));
}
VN_AVX2 [[gnu::always_inline]] inline V4 kneeDevF(const KneeClip& c, V4 v) {
    const Side s = sideOf(c, v);
    const V4 a = absOf(v), e = a - s.knee;
    const V4 knee = -e * e * e / s.r, flat = (a - s.end) * s.limit + s.offset - splat(0.5) * v * v;
    return pick(a <= s.knee, splat(0.0), pick(a < s.end, knee, flat));
}

// adaa_detail::clipDevAdaa.
VN_AVX2 [[gnu::always_inline]] inline void clipDevAdaa(const KneeClip& c, V4 v, V4 p, V4 devFp, V4& value, V4& slope) {
    const V4 d = v - p;
    const M4 far = absOf(d) > splat(adaa_detail::kNearEqual);
    const M4 linear = (devFp == splat(0.0)) & (absOf(v) <= sideOf(c, v).knee);
    const V4 dF = kneeDevF(c, v) - devFp;
    const V4 farValue = pick(linear, v + copySign(splat(0.0), d), v + dF / d);
    const V4 farSlope = pick(linear, splat(1.0), splat(1.0) + (kneeDev(c, v) * d - dF) / (d * d));
    const V4 m = splat(0.5) * (v + p);
    value = pick(far, farValue, v + kneeDev(c, m));
    slope = pick(far, farSlope, splat(1.0) + splat(0.5) * (kneeSlope(c, m) - splat(1.0)));
}

// adaa_detail::curveAdaa for a knee clip.
VN_AVX2 [[gnu::always_inline]] inline void curveAdaa(const KneeClip& c, V4 v, V4 p, V4 fp, V4& value, V4& slope) {
    const V4 d = v - p;
    const M4 far = absOf(d) > splat(adaa_detail::kNearEqual);
    const V4 dF = kneeF(c, v) - fp;
    const V4 m = splat(0.5) * (v + p);
    value = pick(far, dF / d, kneeValue(c, m));
    slope = pick(far, (kneeValue(c, v) * d - dF) / (d * d), splat(0.5) * kneeSlope(c, m));
}

#endif

}  // namespace

#if VN_AVX_LANES

VN_AVX2 void Ssm2040::solveLanes(const LaneInputs& in, int live, LaneResults& out) {
    const KneeClip& buffer = Ssm2040::kBufferClip;
    const KneeClip& output = Ssm2040::kOutputClip;
    const KneeClip& feedback = Ssm2040::kFeedbackClip;
    const V4 Gc = gather(in.Gc), K = gather(in.K), xd = gather(in.xd);
    const V4 outMem = gather(in.outMem), outDevF = gather(in.outDevF), fbMem = gather(in.fbMem), fbF = gather(in.fbF);
    const V4 one = splat(1.0), zero = splat(0.0);
    const V4 invFirst = splat(kInvFirstDivider), invCell = splat(kInvCellDivider);
    V4 state[4], tapMem[4], tapDevF[4], cellIn[4], y[4];
    TanhCoefficients c[4];
    for (int j = 0; j < 4; ++j) {
        state[j] = gather(in.state[j]);
        tapMem[j] = gather(in.tapMem[j]);
        tapDevF[j] = gather(in.tapDevF[j]);
        cellIn[j] = gather(in.cellIn[j]);
        c[j] = tanhCoefficientsOf(gather(in.cellTanh[j]));
        y[j] = state[j];
    }

    // The last evaluation of each lane, kept when it stops: sU the cell arguments the series served
    // there (NaN where the quotient did). Every live lane evaluates in the first try, so any start
    // will do; one from registers, as clearing the rows in memory costs more than a try.
    V4 w = xd, v = xd, u[4], sU[4], t[4], T[4];
    for (int j = 0; j < 4; ++j) u[j] = sU[j] = t[j] = T[j] = cellIn[j];
    const M4 lanesLive = lanesBelow(live);
    M4 active = lanesLive;
    LaneQuotient quotient[4];
    for (int it = 0; it < ota_detail::kMaxNewton && any(active); ++it) {
        // The taps: the buffer's anti-aliased deviation, then the hard limits.
        V4 tv[4], ts[4];
        for (int j = 0; j < 4; ++j) {
            clipDevAdaa(buffer, y[j], tapMem[j], tapDevF[j], tv[j], ts[j]);
            const M4 high = tv[j] > splat(kTapHigh), low = tv[j] < splat(kTapLow);
            ts[j] = pick(high | low, zero, ts[j]);
            tv[j] = pick(high, splat(kTapHigh), pick(low, splat(kTapLow), tv[j]));
        }
        const V4 wn = splat(kOutputGain) * tv[3];
        V4 ov, os;
        clipDevAdaa(output, wn, outMem, outDevF, ov, os);
        const M4 above = ov > splat(kOutputLimit), below = ov < -splat(kOutputLimit);
        const V4 vn = pick(above, splat(kOutputLimit), pick(below, -splat(kOutputLimit), ov));
        const V4 sv = pick(above | below, zero, splat(kOutputGain) * os);
        V4 c6v, c6s;
        curveAdaa(feedback, vn, fbMem, fbF, c6v, c6s);
        const V4 e = xd - K * c6v;
        V4 un[4];
        un[0] = (splat(kInputShare) * e + tv[0]) * invFirst;
        for (int j = 1; j < 4; ++j) un[j] = (tv[j - 1] + tv[j]) * invCell;
        TanhAdaaLanes cell[4];
        V4 served[4], r[4], b[4], l[4];
        for (int j = 0; j < 4; ++j) {
            cell[j] = tanhAdaaAt(kCell, c[j], cellIn[j], un[j]);
            served[j] = un[j];
            quotient[j].where(kCell, active & cell[j].far, cellIn[j], un[j], cell[j], served[j]);
            r[j] = y[j] - state[j] + Gc * cell[j].value;
        }
        b[0] = one + Gc * cell[0].slope * ts[0] * invFirst;
        for (int j = 1; j < 4; ++j) {
            b[j] = one + Gc * cell[j].slope * ts[j] * invCell;
            l[j] = Gc * cell[j].slope * ts[j - 1] * invCell;
        }
        const V4 corner = -Gc * (cell[0].slope * invFirst) * splat(kInputShare) * K * c6s * sv * ts[3];

        V4 D[4];
        loopStep(b, l, corner, r, D);

        w = pick(active, wn, w);
        v = pick(active, vn, v);
        for (int j = 0; j < 4; ++j) {
            u[j] = pick(active, un[j], u[j]);
            sU[j] = pick(active, served[j], sU[j]);
            t[j] = pick(active, cell[j].value, t[j]);
            T[j] = pick(active, cell[j].T, T[j]);
        }
        active = endTry(it, D, active, y);
    }

    // The sample kept as Ssm2040::commit keeps it, and the cells' tanh for the next.
    const M4 refresh = M4{in.refresh[0], in.refresh[1], in.refresh[2], in.refresh[3]};
    for (int j = 0; j < 4; ++j) {
        const V4 raw = guardOf(state[j] - Gc * t[j]);
        const V4 mem = gather(in.stateClipMem[j]);
        V4 sn = raw;
        const M4 rails = lanesLive & ~((absOf(raw) <= splat(kStateLimit)) & (absOf(mem) <= splat(kStateLimit)));
        if (any(rails))
            for (int q = 0; q < kLanes; ++q)
                if (rails[q]) sn[q] = railClip(raw[q], mem[q]);
        const V4 un = guardOf(u[j]), yn = guardOf(y[j]);
        const V4 tn = carriedTanh(kCell, un, sU[j], T[j], refresh, lanesLive);
        std::memcpy(out.state[j], &sn, sizeof sn);
        std::memcpy(out.stateClipMem[j], &raw, sizeof raw);
        std::memcpy(out.cellIn[j], &un, sizeof un);
        std::memcpy(out.cellTanh[j], &tn, sizeof tn);
        std::memcpy(out.tapMem[j], &yn, sizeof yn);
    }
    const V4 wn = guardOf(w), vn = guardOf(v);
    std::memcpy(out.v, &v, sizeof v);
    std::memcpy(out.outMem, &wn, sizeof wn);
    std::memcpy(out.fbMem, &vn, sizeof vn);
}

#endif

}  // namespace vn
