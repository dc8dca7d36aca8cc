// MUFF, two cascaded clipping gain stages with an asymmetric diode pair each, a passive tone stack
// and a soft output rail; and OPMUFF, its op-amp form: a buffer with a soft rail, an active
// interstage, a clip stage with a diode string in the feedback, a slew-limited op-amp and a passive
// tone stack. Both run at 4x; the diode solves are anti-aliased (first-order antiderivative form)
// and warm-started Newton loops with junction limiting.

#include <algorithm>
#include <cmath>

#include "state_guard.h"
#include "stomp.h"

namespace vn {

namespace {

constexpr int kNewtonIterations = 8;
constexpr double kNewtonTolerance = 0.000244;
constexpr double kClipFraction = 0.7071067811865476;

// MUFF: the stage's 4.7 kOhm load, and the diode pair (one side four times the other).
constexpr double kMuffGr = 0.2127659574468085;  // 1 / 4.7
constexpr double kMuffNVt = 0.0453;
constexpr double kMuffIs1 = 4.51688e-7;
constexpr double kMuffIs2 = 1.12922e-7;
constexpr double kMuffVcrit = 0.537367;
constexpr double kMuffInvNVt = 1.0 / kMuffNVt;
constexpr double kMuffInvNVt2 = kMuffInvNVt * kMuffInvNVt;
constexpr double kNoPair = Stomp::MuffKeptPair{}.at;
// A pair is kept only this far inside the tables' end at |u| = 20 (past it they continue in a
// straight line), so the continuation over a step below the tolerance stays on the table.
constexpr double kKeepLimit = 19.99;
constexpr double kMuffNVtIs1 = kMuffNVt * kMuffIs1, kMuffNVtIs2 = kMuffNVt * kMuffIs2;
constexpr double kMuffNVtIsSum = kMuffNVt * (kMuffIs1 + kMuffIs2), kMuffNVtIsDiff = kMuffNVt * (kMuffIs1 - kMuffIs2);
constexpr double kE20 = 485165195.4097903;  // exp(20), where the large side leaves the table
constexpr double kMuffRail = 3.0;

// OPMUFF constants.
constexpr double kOpMuffBufferGain = 5.892857142857143;
constexpr double kOpMuffIsGain = 10.03225806451613;
constexpr double kOpMuffClipGain = 57.31707317073171;
constexpr double kStringNVt = 0.1359;
constexpr double kStringIs = 0.0023688;
constexpr double kStringSlope = 0.01743046357615894;   // kStringIs / kStringNVt
constexpr double kStringArea = 0.00032191992;          // kStringIs x kStringNVt
constexpr double kStringVcrit = 2.4966;
constexpr double kStringInvNVt2 = 1.0 / (kStringNVt * kStringNVt);
constexpr double kInterstageTolerance = 1e-6;
constexpr double kLn50 = 3.912023027779888;

// e^u on a diode's conducting side: from the table up to 20, then its tangent line, and the
// antiderivative's second-order continuation.
double largeExp(double u) { return u > 20.0 ? kE20 * (1.0 + (u - 20.0)) : Stomp::tableExp(u); }
double largeExpArea(double u) {
    if (u <= 20.0) return Stomp::tableExp(u);
    const double d = u - 20.0;
    return kE20 * (1.0 + d + 0.5 * d * d);
}

// log1p of an argument above 2, where it never touches errno: declared free of side effects, so
// the rare limited step does not make the compiler keep the circuit's states in memory around it.
[[gnu::const, gnu::noinline]] double log1pAboveTwo(double x) { return std::log1p(x); }

// A Newton step that would climb far up an exponential of scale nVt grows only logarithmically.
[[gnu::always_inline]] inline double limitJunction(double next, double v, double vcrit, double nVt) {
    const double an = std::fabs(next), ao = std::fabs(v);
    if (an > vcrit && an > ao + 2.0 * nVt) [[unlikely]] {
        const double limited = ao + nVt * log1pAboveTwo((an - ao) / nVt);
        return next < 0.0 ? -limited : limited;
    }
    return next;
}

}  // namespace

void Stomp::ToneStack::design(double t, double pot, double gC1v, double gC2v, double gR1v, double gL, double shunt) {
    gC1 = gC1v;
    gC2 = gC2v;
    gR1 = gR1v;
    ga = 1.0 / ((1.0 - t) * pot);
    gb = 1.0 / (t * pot);
    k1 = 1.0 / (gC1 + ga + shunt);
    k2 = 1.0 / (gR1 + gC2 + gb);
    const double d = 1.0 / (ga + gb + gL - ga * ga * k1 - gb * gb * k2);
    c0 = d * (gC1 * ga * k1 + gR1 * gb * k2);
    c1 = -d * ga * k1;
    c2 = d * gb * k2;
    // P = k1 (ga Vo + gC1 y - s1), Q = k2 (s2 + gR1 y + gb Vo), s1' = 2 gC1 (y - P) - s1,
    // s2' = 2 gC2 Q - s2, with Vo = c0 y + c1 s1 + c2 s2; in long double, as a11 and a22 are
    // differences of terms near 1.
    using L = long double;
    const L lk1 = L(k1), lk2 = L(k2), lga = L(ga), lgb = L(gb), lc0 = L(c0), lc1 = L(c1), lc2 = L(c2);
    const L twoC1 = 2.0L * L(gC1), twoC2 = 2.0L * L(gC2);
    const L py = lk1 * (lga * lc0 + L(gC1)), p1 = lk1 * (lga * lc1 - 1.0L), p2 = lk1 * lga * lc2;
    const L qy = lk2 * (L(gR1) + lgb * lc0), q1 = lk2 * lgb * lc1, q2 = lk2 * (1.0L + lgb * lc2);
    b1 = double(twoC1 * (1.0L - py));
    a11 = double(-twoC1 * p1 - 1.0L);
    a12 = double(-twoC1 * p2);
    b2 = double(twoC2 * qy);
    a21 = double(twoC2 * q1);
    a22 = double(twoC2 * q2 - 1.0L);
}

double Stomp::muffDiodeI(double v) const {
    const double u = v / kMuffNVt;
    if (u >= 0.0) return kMuffIs1 * (largeExp(u) - 1.0) - kMuffIs2 * (tableExp(-u) - 1.0);
    return kMuffIs1 * (tableExp(u) - 1.0) - kMuffIs2 * (largeExp(-u) - 1.0);
}

double Stomp::muffDiodeG(double v) const {
    const double u = v / kMuffNVt;
    const double ep = u >= 0.0 ? largeExp(u) : tableExp(u);
    const double en = u >= 0.0 ? tableExp(-u) : largeExp(-u);
    return (kMuffIs1 * ep + kMuffIs2 * en) / kMuffNVt;
}

double Stomp::muffDiodeC(double v) const {
    const double u = v / kMuffNVt;
    const double ep = u >= 0.0 ? largeExpArea(u) : tableExp(u);
    const double en = u >= 0.0 ? tableExp(-u) : largeExpArea(-u);
    return kMuffNVt * (kMuffIs1 * (ep - 1.0 - u) + kMuffIs2 * (en - 1.0 + u));
}

namespace {

// Both sides of the pair at u = v / nVt: the conducting side's e^|u| (its tangent line past 20, and
// for the antiderivative the second-order continuation) and the other side's e^-|u|, each read from
// the table (the two reads run side by side, where a reciprocal would follow the first).
struct MuffExp {
    double ep, en;    // e^u, e^-u
    double epA, enA;  // the same in the antiderivative's form
};
[[gnu::always_inline]] inline MuffExp muffExp(double u) {
    const double a = std::fabs(u);
    double big, bigA, small;
    if (a <= 20.0) {
        const double p = (a + 32.0) * stomp_detail::kTableSteps;
        const int i = int(p);
        const double t = p - i;
        const double e0 = Stomp::kFaceExpTable.e[std::size_t(i)], e1 = Stomp::kFaceExpTable.e[std::size_t(i) + 1];
        big = bigA = e0 + t * (e1 - e0);
        const double q = (32.0 - a) * stomp_detail::kTableSteps;
        const int j = int(q);
        const double w = q - j;
        const double f0 = Stomp::kFaceExpTable.e[std::size_t(j)], f1 = Stomp::kFaceExpTable.e[std::size_t(j) + 1];
        small = f0 + w * (f1 - f0);
    } else {
        const double d = a - 20.0;
        big = kE20 * (1.0 + d);
        bigA = kE20 * (1.0 + d + 0.5 * d * d);
        small = 1.0 / bigA;
    }
    if (u >= 0.0) return {big, small, bigA, small};
    return {small, big, small, bigA};
}

// The pair's current, slope and the slope's derivative at u = v / nVt, from one table read.
struct MuffPair {
    MuffExp e;
    double i, g, gp;
};
[[gnu::always_inline]] inline MuffPair muffPair(double u) {
    const MuffExp e = muffExp(u);
    return {e, kMuffIs1 * (e.ep - 1.0) - kMuffIs2 * (e.en - 1.0), (kMuffIs1 * e.ep + kMuffIs2 * e.en) * (1.0 / kMuffNVt),
            (kMuffIs1 * e.ep - kMuffIs2 * e.en) * kMuffInvNVt2};
}

// Keeps the pair from the table read at u when both sides are on the table (past |u| = 20 the
// large side is a straight line, whose curvature the continuation would not follow).
[[gnu::always_inline]] inline void keepPair(Stomp::MuffKeptPair& k, double at, double u, const MuffPair& p) {
    k.at = std::fabs(u) <= kKeepLimit ? at : kNoPair;
    k.i = p.i;
    k.g = p.g;
    k.gp = p.gp;
}

// A Newton step from a kept pair carried d volts by its Taylor terms (invNVt2 the law's 1 / nVt^2):
// the current and slope at the new point, and the step, whose input x joins last (in a second
// stage it is the stage before's fresh output).
struct KeptStep {
    double i0, g0, q;
};
[[gnu::always_inline]] inline KeptStep stepFromKept(const Stomp::MuffKeptPair& kept, double d, double invNVt2,
                                                    double own, double x, double gLin) {
    const double ci = kept.g + 0.5 * kept.gp * d, cg = kept.gp + (0.5 * invNVt2) * kept.g * d;
    return {kept.i + d * ci, kept.g + d * cg, (((own + kept.i) + d * ci) - x) / ((kept.g + gLin) + d * cg)};
}

// Newton on the stage node from v, at most maxSteps steps; true once a step falls below the
// tolerance. v becomes the last iterate, i the current of the last evaluation, and cNew the
// antiderivative at v, continued from the last evaluation by its second-order Taylor term (the
// step is below the tolerance, so the third-order term is below the table's own error). The
// midpoint evaluation continues the kept pair in the same way where it lies within the tolerance
// of the last table read, so the first step of a solve does not wait on the table.
[[gnu::always_inline]] inline bool muffNewton(double& v, double& i, double& cNew, double x, double vPrev, double cPrev,
                                              double h, double own0, double gs, int maxSteps,
                                              Stomp::MuffKeptPair& kept) {
    const double gLin = kMuffGr + gs;
    for (int it = 0; it < maxSteps; ++it) {
        const double dv = v - vPrev;
        // The residual less the diode current and the input; the caller's own0 on the first step.
        const double own = it == 0 ? own0 : gLin * v - h;
        double a0, i0, g0;  // antiderivative, current and slope where the pair was evaluated
        double at;          // that point
        double q;           // Newton's step
        if (std::fabs(dv) > 1e-6) {
            const double u = v * kMuffInvNVt;
            const MuffPair p = muffPair(u);
            keepPair(kept, v, u, p);
            // nVt (Is1 (epA - 1 - u) + Is2 (enA - 1 + u)), the exponentials' terms joining last.
            const double aExp = kMuffNVtIs1 * p.e.epA + kMuffNVtIs2 * p.e.enA;
            const double aLin = kMuffNVtIsSum + kMuffNVtIsDiff * u;
            a0 = aExp - aLin;
            const double da = aExp - (aLin + cPrev);
            const double rest = own - x;
            i0 = p.i;
            g0 = p.g;
            at = v;
            i = da * (1.0 / dv);
            // f / f' with f = rest + da / dv and f' = (i0 - da / dv) / dv + gLin, both taken
            // times dv^2: the table read reaches the division in two operations.
            q = ((rest * dv + da) * dv) / ((i0 + gLin * dv) * dv - da);
        } else {
            // v and vPrev within a microvolt (always so on the first step, which starts at
            // vPrev): the pair at their midpoint, whose antiderivative is cPrev carried back over
            // half the step.
            at = it == 0 ? vPrev : 0.5 * (v + vPrev);
            const double d = at - kept.at;
            if (std::fabs(d) < kNewtonTolerance) {
                const KeptStep k = stepFromKept(kept, d, kMuffInvNVt2, own, x, gLin);
                i0 = k.i0;
                g0 = k.g0;
                q = k.q;
            } else {
                const double u = at * kMuffInvNVt;
                const MuffPair p = muffPair(u);
                keepPair(kept, at, u, p);
                i0 = p.i;
                g0 = p.g;
                q = ((own + i0) - x) / (g0 + gLin);
            }
            i = i0;
            const double back = vPrev - at;
            a0 = cPrev - back * (i0 + 0.5 * g0 * back);
        }
        const double vNew = limitJunction(v - q, v, kMuffVcrit, kMuffNVt);
        const double step = vNew - v;
        v = vNew;
        if (std::fabs(step) < kNewtonTolerance) {
            const double d = vNew - at;
            cNew = a0 + d * (i0 + 0.5 * g0 * d);
            return true;
        }
    }
    return false;
}

}  // namespace

double Stomp::muffStage(double x, double& v, double& vPrev, double& cPrev, double& h, MuffKeptPair& kept,
                        bool& clipped) {
    // Newton from the last solution (v, which equals vPrev). (A start from the line through the last
    // two solutions took fewer steps but moved the result by more than the tolerance allows
    // against the exact form.)
    // The capacitor history is brought on here rather than after the last sample's solve: the
    // first step's residual gLin vPrev - hNow is (gLin - 2 gs) vPrev + h, two operations from
    // vPrev instead of five.
    const double hNow = guardState(2.0 * muffGs_ * vPrev - h);
    const double own0 = (kMuffGr - muffGs_) * vPrev + h;
    double vNew = v, i = 0.0, cNew = 0.0;
    const bool settled = muffNewton(vNew, i, cNew, x, vPrev, cPrev, hNow, own0, muffGs_, kNewtonIterations, kept);
    clipped = std::fabs(i) > kMuffGr * std::fabs(vNew);
    v = vPrev = guardState(vNew);
    if (!settled || vPrev != vNew) {
        const double u = vPrev * kMuffInvNVt;
        const MuffExp e = muffExp(u);
        cNew = (kMuffNVtIs1 * e.epA + kMuffNVtIs2 * e.enA) - (kMuffNVtIsSum + kMuffNVtIsDiff * u);
    }
    cPrev = cNew;
    h = hNow;
    return vPrev;
}

double Stomp::muffCore(double x) {
    Muff& m = muff_;
    bool c1 = false, c2 = false;
    MuffStageState& a = m.stage[0];
    MuffStageState& b = m.stage[1];
    const double y1 = muffStage(x, a.v, a.vPrev, a.cPrev, a.h, a.pair, c1);
    const double y2 = muffStage(y1, b.v, b.vPrev, b.cPrev, b.h, b.pair, c2);
    ++coreCount_;
    if (c1 || c2) ++clipCount_;
    // The stack's gain of 3 and the rail's scale of 3 cancel: the rail's argument is the stack's
    // output as it is, with no division on the way.
    const double u = m.stack.run(y2);
    const double fPrev = m.railLogCosh;
    const double f = tableLogCosh(u);
    m.railLogCosh = f;
    const double d = u - m.railPrev;
    const double out = std::fabs(d) > 1e-6 / kMuffRail
                           ? std::clamp((f - fPrev) * (kMuffRail / d), -kMuffRail, kMuffRail)
                           : kMuffRail * tableTanh(0.5 * (u + m.railPrev));
    m.railPrev = guardState(u);
    if (m.railPrev != u) m.railLogCosh = tableLogCosh(m.railPrev);
    return out;
}

double Stomp::tickMuff(double xin) {
    Muff& m = muff_;
    const int v = clampedVariant();
    const auto& row = stomp_detail::kMuffComponents[std::size_t(v)];
    if (float(tone) != m.cachedTone || v != m.cachedVariant) {
        m.cachedTone = float(tone);
        m.cachedVariant = v;
        const double f4 = 4.0 * sampleRate_;
        // The tone law uses the nominal 10 nF and 100 kOhm pot of every variant.
        m.stack.design(std::clamp(tone, 0.001, 0.999), 100000.0, 2.0 * row.c1 * f4, 2.0 * 1e-8 * f4, 1.0 / row.r1,
                       1.0 / row.load, 0.0);
    }
    const auto core = [this](double s) __attribute__((always_inline)) { return muffCore(s); };
    const double y = runOversampled(xin * drive * row.driveScale, m.up, m.down, core);
    return removeDc(y, outputCouplingCoeff_, m.dcOut);
}

double Stomp::opMuffDriveLevel(double d) {
    if (d >= 1.0) return d;
    const double u = std::log(std::max(0.02, d) / 0.02) / kLn50;
    return 0.35 * std::pow(1.0 / 0.35, std::min(1.0, u));
}

namespace {

// Newton on the interstage node V from v, at most maxSteps steps, with the constants c set for the
// block; true once a step falls below a microvolt, or once the bound c.curv x step^2 on the error
// it left is below 10 nV (far below the tables' own error). th is tanh at the last evaluation,
// vAt where it was taken.
[[gnu::always_inline]] inline bool interstageNewton(double& v, double& th, double& vAt, double x, double b, double hB,
                                                    const Stomp::OpMuffInterstageConsts& c, int maxSteps) {
    for (int it = 0; it < maxSteps; ++it) {
        const double vm = c.a * v + b;
        th = Stomp::tableTanh(c.kIn * vm);
        vAt = v;
        // (x - v) 1e-4 - (v - vm) / 47000 - (gB (v - rail th) - hB) and its slope, tanh's terms last.
        const double f = ((x - v) * 1e-4 - (v - vm) * (1.0 / 47000.0) - c.gB * v + hB) + c.gBRail * th;
        const double fp = (c.fpBase + c.fpTh) - c.fpTh * (th * th);
        const double step = f / fp;
        v -= step;
        if (std::fabs(step) < kInterstageTolerance || c.curv * step * step < 1e-8) return true;
    }
    return false;
}

}  // namespace

void Stomp::setOpMuffInterstage(double gA, double gB, double rail) {
    OpMuffInterstageConsts& c = opMuff_.is;
    c.gA = gA;
    c.k = 1.0 / (gA + 1.0 / 47000.0);
    c.a = c.k / 47000.0;
    c.gB = gB;
    c.rail = rail;
    c.gBRail = gB * rail;
    c.invRail = 1.0 / rail;
    c.kIn = kOpMuffIsGain * c.invRail;
    c.fpBase = -gB - 1e-4 - (1.0 - c.a) / 47000.0;
    c.fpTh = gB * c.a * kOpMuffIsGain;
    // Newton's error after a step s is at most |f''| / (2 |f'|) s^2: |f''| is at most
    // gB R (kIn a)^2 max|tanh''| (4 / (3 sqrt 3)), and |f'| at least -fpBase - fpTh.
    const double ka = c.kIn * c.a;
    c.curv = gB * rail * ka * ka * 0.7698003589195010 / (2.0 * std::max(1e-30, -c.fpBase - c.fpTh));
}

double Stomp::opMuffInterstage(double x, double gA, double gB, double rail, bool& clipped) {
    OpMuff& s = opMuff_;
    const OpMuffInterstageConsts& c = s.is;
    const double b = c.k * s.isHA;
    // Newton starts from the line through the last two solutions, and again from the last one
    // where that does not settle in two steps.
    double v = 2.0 * s.isV - s.isVOld, th = 0.0, vAt = 0.0;
    bool settled = interstageNewton(v, th, vAt, x, b, s.isHB, c, 2);
    if (!settled) {
        v = s.isV;
        settled = interstageNewton(v, th, vAt, x, b, s.isHB, c, kNewtonIterations);
    }
    const double vm = c.a * v + b;
    // After a settled solve the last step is small enough for tanh at v to be its tangent from the
    // last evaluation (kIn a is about 0.01 per volt).
    const double thV = settled ? th + (1.0 - th * th) * c.kIn * c.a * (v - vAt) : tableTanh(c.kIn * vm);
    const double vout = rail * thV;
    clipped = std::fabs(vout) >= kClipFraction * rail;
    s.isVOld = s.isV;
    s.isV = guardState(v);
    s.isHA = guardState(2.0 * gA * vm - s.isHA);
    s.isHB = guardState(2.0 * gB * (v - vout) - s.isHB);
    return vout;
}

void Stomp::adaaOpMuffDiodePair(double v, double vPrev, double cPrev, double& i, double& g) const {
    const double dv = v - vPrev;
    if (std::fabs(dv) <= 1e-6) {
        const auto sc = tableSinhCosh(0.5 * (v + vPrev) / kStringNVt);
        i = kStringIs * sc.sinh;
        g = kStringSlope * sc.cosh;
        return;
    }
    const double da = kStringArea * diodeC(v / kStringNVt) - cPrev;
    i = da / dv;
    g = (kStringIs * tableSinhCosh(v / kStringNVt).sinh * dv - da) / (dv * dv);
}

namespace {

// sinh, cosh and cosh - 1 of the diode string at u, from one row of the diode table where u is
// on it.
struct StringEval {
    double sinh, cosh, coshM1;
};
[[gnu::always_inline]] inline StringEval stringEval(double u) {
    const double au = std::fabs(u);
    if (au >= 0.0625 && au <= 20.0) {
        const auto row = Stomp::diodeRow(u);
        return {row.sinh, row.cosh, row.coshM1};
    }
    const auto sc = Stomp::tableSinhCosh(u);
    return {sc.sinh, sc.cosh, Stomp::diodeC(u)};
}

// Keeps the string's current i and slope g read at v (u = v / nVt) for the next midpoint
// evaluation; near and past |u| = 20, where the table's continuation is linear, none is kept.
[[gnu::always_inline]] inline void keepString(Stomp::MuffKeptPair& k, double v, double u, double i, double g) {
    k.at = std::fabs(u) <= kKeepLimit ? v : kNoPair;
    k.i = i;
    k.g = g;
    k.gp = i * kStringInvNVt2;  // i'' = i / nVt^2, g' = i / nVt^2, g'' = g / nVt^2
}

// Newton on the clip stage from v, at most maxSteps steps; true once a step falls below the
// tolerance. v becomes the last iterate, i the current of the last evaluation, cNew the
// antiderivative at v continued from the last evaluation by its second-order Taylor term. The
// midpoint evaluation continues the kept pair where it lies within the tolerance of the last
// table read.
[[gnu::always_inline]] inline bool clipNewton(double& v, double& i, double& cNew, double x, double vPrev, double cPrev,
                                              double h, double own0, double gK, int maxSteps,
                                              Stomp::MuffKeptPair& kept) {
    const double gLin = 1.0 + gK;
    for (int it = 0; it < maxSteps; ++it) {
        const double dv = v - vPrev;
        // The residual less the string's current and the input; the caller's own0 on the first step.
        const double own = it == 0 ? own0 : gLin * v - h;
        double a0, i0, g0, at, q;
        if (std::fabs(dv) > 1e-6) {
            const double u = v * (1.0 / kStringNVt);
            const StringEval e = stringEval(u);
            a0 = kStringArea * e.coshM1;
            const double da = a0 - cPrev;
            i0 = kStringIs * e.sinh;
            g0 = kStringSlope * e.cosh;
            keepString(kept, v, u, i0, g0);
            const double rest = own - x;
            at = v;
            i = da * (1.0 / dv);
            // f / f' taken times dv^2, as in the MUFF stages.
            q = ((rest * dv + da) * dv) / ((i0 + gLin * dv) * dv - da);
        } else {
            at = it == 0 ? vPrev : 0.5 * (v + vPrev);
            const double d = at - kept.at;
            if (std::fabs(d) < kNewtonTolerance) {
                const KeptStep k = stepFromKept(kept, d, kStringInvNVt2, own, x, gLin);
                i0 = k.i0;
                g0 = k.g0;
                q = k.q;
            } else {
                const double u = at / kStringNVt;
                const auto sc = Stomp::tableSinhCosh(u);
                i0 = kStringIs * sc.sinh;
                g0 = kStringSlope * sc.cosh;
                keepString(kept, at, u, i0, g0);
                q = ((own + i0) - x) / (g0 + gLin);
            }
            i = i0;
            const double back = vPrev - at;
            a0 = cPrev - back * (i0 + 0.5 * g0 * back);
        }
        const double vNew = limitJunction(v - q, v, kStringVcrit, kStringNVt);
        const double step = vNew - v;
        v = vNew;
        if (std::fabs(step) < kNewtonTolerance) {
            const double d = vNew - at;
            cNew = a0 + d * (i0 + 0.5 * g0 * d);
            return true;
        }
    }
    return false;
}

}  // namespace

double Stomp::opMuffClip(double x, double gK, bool& clipped) {
    OpMuff& s = opMuff_;
    // Newton from the last solution (clipV, which equals clipVPrev).
    // The history brought on here, as in the MUFF stages: gLin vPrev - hNow as (1 - gK) vPrev + h.
    const double hNow = guardState(2.0 * gK * s.clipVPrev - s.clipH);
    const double own0 = (1.0 - gK) * s.clipVPrev + s.clipH;
    double v = s.clipV, i = 0.0, cNew = 0.0;
    const bool settled =
        clipNewton(v, i, cNew, x, s.clipVPrev, s.clipCPrev, hNow, own0, gK, kNewtonIterations, s.clipPair);
    clipped = std::fabs(v) < std::fabs(i);
    const double kept = guardState(v);
    if (!settled || kept != v) cNew = kStringArea * diodeC(kept / kStringNVt);
    s.clipVOld = s.clipV;
    s.clipV = s.clipVPrev = kept;
    s.clipCPrev = cNew;
    s.clipH = hNow;
    return kept;
}

namespace {

// tableTanh, its short series near 0 in Estrin's form (two chains instead of one of five steps):
// the slew limit's argument sits there between the edges.
[[gnu::always_inline]] inline double slewTanh(double u) {
    if (std::fabs(u) < 0.0625) {
        const double u2 = u * u, u4 = u2 * u2;
        return u * ((1.0 - 0.3333333333333333 * u2) +
                    u4 * ((0.13333333333333333 - 0.05396825396825397 * u2) + u4 * 0.021869488536155203));
    }
    return Stomp::tableTanh(u);
}

}  // namespace

double Stomp::opMuffOpAmp(double x, std::size_t variant) {
    // The slew-limited pole: lp = a x + (1 - a) s, y = L tanh((lp - yOld) / L) + yOld, s' = 2 y - s;
    // the tanh's argument takes s in one product and sum, and s' = 2 L tanh + (2 yOld - s) takes
    // the tanh in one, so the pole's recursion is that much shorter.
    OpMuff& m = opMuff_;
    const double a = opMuffPole_[variant], L = opMuffSlew_[variant], inv = opMuffSlewInv_[variant];
    const double s = m.opS, yOld = m.opY;
    const double t = slewTanh((a * inv * x - inv * yOld) + (1.0 - a) * inv * s);
    const double y = L * t + yOld;
    m.opS = guardState(2.0 * L * t + (2.0 * yOld - s));
    m.opY = guardState(y);
    return y;
}

double Stomp::opMuffCore(double x, const stomp_detail::OpMuffComponents& row, std::size_t variant, double drive) {
    const double rail = row.opAmpSwing;
    const double yIn = rail * tableTanh(x * kOpMuffBufferGain / rail);
    bool cIs = false, cClip = false;
    const double y1 = opMuffInterstage(yIn, opMuffGA_, opMuffGB_[variant], rail, cIs);
    const double y2 = opMuffClip(y1 * drive * kOpMuffClipGain, opMuffGK_[variant], cClip);
    const double y3 = opMuffOpAmp(y2, variant);
    ++coreCount_;
    if (cIs || cClip || std::fabs(yIn) >= kClipFraction * rail) ++clipCount_;
    return opMuff_.stack.run(y3);
}

double Stomp::tickOpMuff(double xin) {
    OpMuff& m = opMuff_;
    const int v = clampedVariant();
    const auto& row = stomp_detail::kOpMuffComponents[std::size_t(v)];
    if (float(tone) != m.cachedTone || v != m.cachedVariant) {
        m.cachedTone = float(tone);
        m.cachedVariant = v;
        const double f4 = 4.0 * sampleRate_;
        m.stack.design(std::clamp(tone, 0.001, 0.999), 10000.0, 2e-7 * f4, 2.4e-7 * f4, 1.0 / 5600.0, 1e-5,
                       1.0 / 1200.0);
    }
    if (float(drive) != m.cachedDrive) {
        m.cachedDrive = float(drive);
        m.level = opMuffDriveLevel(drive);
    }
    const double d = m.level * row.inputScale;
    if (opMuffGA_ != m.is.gA || opMuffGB_[v] != m.is.gB || row.opAmpSwing != m.is.rail)
        setOpMuffInterstage(opMuffGA_, opMuffGB_[v], row.opAmpSwing);
    const auto core = [&](double s) __attribute__((always_inline)) { return opMuffCore(s, row, std::size_t(v), d); };
    return runOversampled(xin, m.up, m.down, core);
}

}  // namespace vn
