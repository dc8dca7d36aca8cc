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
constexpr double kLn50 = 3.912023027779888;

// e^u on a diode's conducting side: from the table up to 20, then its tangent line, and the
// antiderivative's second-order continuation.
double largeExp(double u) { return u > 20.0 ? kE20 * (1.0 + (u - 20.0)) : Stomp::tableExp(u); }
double largeExpArea(double u) {
    if (u <= 20.0) return Stomp::tableExp(u);
    const double d = u - 20.0;
    return kE20 * (1.0 + d + 0.5 * d * d);
}

// A Newton step that would climb far up an exponential of scale nVt grows only logarithmically.
double limitJunction(double next, double v, double vcrit, double nVt) {
    const double an = std::fabs(next), ao = std::fabs(v);
    if (an > vcrit && an > ao + 2.0 * nVt) {
        const double limited = ao + nVt * std::log1p((an - ao) / nVt);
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
}

double Stomp::ToneStack::run(double y) {
    const double vo = c0 * y + c1 * s1 + c2 * s2;
    const double p = (ga * vo + gC1 * y - s1) * k1;
    const double q = (s2 + gR1 * y + gb * vo) * k2;
    s1 = guardState(2.0 * gC1 * (y - p) - s1);
    s2 = guardState(2.0 * gC2 * q - s2);
    return vo;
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

double Stomp::muffStage(double x, double& v, double& vPrev, double& cPrev, double& h, bool& clipped) {
    double vNew = v, i = 0.0;
    for (int it = 0; it < kNewtonIterations; ++it) {
        const double dv = v - vPrev;
        double g;
        if (std::fabs(dv) > 1e-6) {
            const double da = muffDiodeC(v) - cPrev;
            i = da / dv;
            g = (muffDiodeI(v) * dv - da) / (dv * dv);
        } else {
            const double m = 0.5 * (v + vPrev);
            i = muffDiodeI(m);
            g = muffDiodeG(m);
        }
        const double f = v * kMuffGr + i + (muffGs_ * v - h) - x;
        vNew = limitJunction(v - f / (g + kMuffGr + muffGs_), v, kMuffVcrit, kMuffNVt);
        if (std::fabs(vNew - v) < kNewtonTolerance) break;
        v = vNew;
    }
    clipped = std::fabs(i) > kMuffGr * std::fabs(vNew);
    v = guardState(vNew);
    vPrev = v;
    cPrev = muffDiodeC(v);
    h = guardState(2.0 * muffGs_ * v - h);
    return v;
}

double Stomp::muffCore(double x) {
    Muff& m = muff_;
    bool c1 = false, c2 = false;
    MuffStageState& a = m.stage[0];
    MuffStageState& b = m.stage[1];
    const double y1 = muffStage(x, a.v, a.vPrev, a.cPrev, a.h, c1);
    const double y2 = muffStage(y1, b.v, b.vPrev, b.cPrev, b.h, c2);
    ++coreCount_;
    if (c1 || c2) ++clipCount_;
    const double r = 3.0 * m.stack.run(y2);
    const double out = adaaScaledTanhKept(r, m.railPrev, kMuffRail, m.railLogCosh);
    m.railPrev = guardState(r);
    if (m.railPrev != r) m.railLogCosh = tableLogCosh(m.railPrev / kMuffRail);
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

double Stomp::opMuffInterstage(double x, double gA, double gB, double rail, bool& clipped) {
    OpMuff& s = opMuff_;
    const double k = 1.0 / (gA + 1.0 / 47000.0);
    const double a = k / 47000.0;
    const double b = k * s.isHA;
    double v = s.isV;
    for (int it = 0; it < kNewtonIterations; ++it) {
        const double vm = a * v + b;
        const double th = tableTanh(kOpMuffIsGain * vm / rail);
        const double vout = rail * th;
        const double f = (x - v) * 1e-4 - (v - vm) / 47000.0 - (gB * (v - vout) - s.isHB);
        const double fp = -gB * (1.0 - (1.0 - th * th) * a * kOpMuffIsGain) - 1e-4 - (1.0 - a) / 47000.0;
        const double step = f / fp;
        v -= step;
        if (std::fabs(step) < 1e-9) break;
    }
    const double vm = a * v + b;
    const double vout = rail * tableTanh(kOpMuffIsGain * vm / rail);
    clipped = std::fabs(vout) >= kClipFraction * rail;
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

double Stomp::opMuffClip(double x, double gK, bool& clipped) {
    OpMuff& s = opMuff_;
    double v = s.clipV, vNew = v, i = 0.0;
    for (int it = 0; it < kNewtonIterations; ++it) {
        double g;
        adaaOpMuffDiodePair(v, s.clipVPrev, s.clipCPrev, i, g);
        const double f = (gK * v - s.clipH) + v + i - x;
        vNew = limitJunction(v - f / (g + 1.0 + gK), v, kStringVcrit, kStringNVt);
        if (std::fabs(vNew - v) < kNewtonTolerance) break;
        v = vNew;
    }
    clipped = std::fabs(vNew) < std::fabs(i);
    v = guardState(vNew);
    s.clipV = s.clipVPrev = v;
    s.clipCPrev = kStringArea * diodeC(v / kStringNVt);
    s.clipH = guardState(2.0 * gK * v - s.clipH);
    return v;
}

double Stomp::opMuffOpAmp(double x, std::size_t variant) {
    return slewLimitedPole(x, opMuffPole_[variant], opMuffSlew_[variant], opMuff_.opS, opMuff_.opY);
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
    const auto core = [&](double s) __attribute__((always_inline)) { return opMuffCore(s, row, std::size_t(v), d); };
    return runOversampled(xin, m.up, m.down, core);
}

}  // namespace vn
