#include "filter_steiner_parker.h"

#include <cmath>

#include "filter_adaa.h"
#include "filter_lane_group_tick.h"
#include "filter_steiner_buffer.h"

namespace vn {

namespace steiner_detail {

namespace {
using adaa_detail::logCosh;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDiodeK = DiodeAbout::kScale;
constexpr double kKnee = DiodeAbout::kKnee;
constexpr double kSinh6 = 201.71315737027922;
constexpr double kCosh6 = 201.71563612245987;
constexpr double kCoshM1At6 = 200.71563612245987;
constexpr double kHalfCosh6 = 100.85781806122993;

// Buffer f(v) = 2 tanh(v / 2), antiderivative 4 log cosh(v / 2).
inline double bufferAnti(double v) { return 4.0 * logCosh(0.5 * v); }

// First-order ADAA with its derivative in v: (A(v) - A(p)) / (v - p), or fn at the midpoint.
template <typename Fn, typename Slope, typename Anti>
inline Adaa adaa(double v, double p, double antiP, Fn fn, Slope slope, Anti anti) {
    const double dv = v - p;
    if (std::fabs(dv) > 1e-6) {
        const double da = anti(v) - antiP;
        return {da / dv, (fn(v) * dv - da) / (dv * dv)};
    }
    const double m = 0.5 * (v + p);
    return {fn(m), 0.5 * slope(m)};
}

inline double bufferOut(double v) { return 2.0 * std::tanh(0.5 * v); }
inline double bufferSlope(double v) {
    const double t = std::tanh(0.5 * v);
    return 1.0 - t * t;
}
}  // namespace

DiodeAbout::DiodeAbout(double p) : p_(p), q_(kDiodeK * p), inside_(std::fabs(q_) <= kKnee), beyond_(p) {
    if (inside_) {
        double sinhAbs;
        sinhCoshOf(fast_math::expm1(std::fabs(q_)), sinhAbs, coshQ_);
        sinhQ_ = std::copysign(sinhAbs, q_);
    }
}

[[gnu::noinline]] Adaa DiodeQuotient::at(double v) {
    if (!antiKnown_) {
        antiP_ = diodeAnti(p_);
        antiKnown_ = true;
    }
    return adaa(v, p_, antiP_, diodeCurrent, diodeSlope, diodeAnti);
}

double diodeCurrent(double v) {
    const double u = kDiodeK * v;
    const double a = std::fabs(u);
    if (a <= kKnee) return std::sinh(u) / kDiodeK;
    return std::copysign(kSinh6 + kCosh6 * (a - kKnee), u) / kDiodeK;
}

double diodeSlope(double v) {
    const double a = std::fabs(kDiodeK * v);
    return a <= kKnee ? std::cosh(a) : kCosh6;
}

double diodeAnti(double v) {
    const double a = std::fabs(kDiodeK * v);
    double q;
    if (a <= kKnee) {
        const double s = std::sinh(0.5 * a);
        q = 2.0 * s * s;  // cosh a - 1 without cancellation near 0
    } else {
        const double e = a - kKnee;
        q = kCoshM1At6 + kSinh6 * e + kHalfCosh6 * e * e;
    }
    return q / (kDiodeK * kDiodeK);
}

Coefficients coefficients(double f, double rate) {
    // Chosen so that, with the half-sample averaging of the anti-aliased diodes and buffer in the
    // loop, the loop oscillates exactly at f when the feedback gain reaches c:
    // s = sin(pi f / R) and coefficientsOfSine.
    // A modulated cutoff asks every sample: sin by sin2Pi's polynomial (f / 2R <= 0.225 lies in its
    // quarter cycle), the library's in the exact-math build.
    const double s = fast_math::kExact ? std::sin(kPi * f / rate) : fast_math::sin2PiFolded(0.5 * f / rate);
    Coefficients c;
    coefficientsOfSine(s, std::sqrt(s * s + 4.0), c.a, c.c);
    return c;
}

namespace {
struct Nodes {
    double y1, y2;
};

// The library's quotient about p with A(p) given: the exact-math build's way.
template <typename Fn, typename Slope, typename Anti>
struct Quotient {
    double p, antiP;
    Fn fn;
    Slope slope;
    Anti anti;
    Adaa at(double v) const { return adaa(v, p, antiP, fn, slope, anti); }
};
template <typename Fn, typename Slope, typename Anti>
Quotient(double, double, Fn, Slope, Anti) -> Quotient<Fn, Slope, Anti>;

// Newton on (Y1, Y2) from y, each curve's anti-aliased value taken about its previous argument.
template <typename Buffer, typename Diode>
inline Nodes solveNodes(Nodes y0, const Inputs& in, Buffer& buffer, Diode& diode1, Diode& diode2) {
    double y1 = y0.y1, y2 = y0.y2;
    for (int it = 0; it < kMaxNewton; ++it) {
        const double vT = in.k * (in.xHp + y2);
        const Adaa bT = buffer.at(vT);
        const double v1 = in.xLp - y1 - bT.value - in.xBp;
        const Adaa b1 = diode1.at(v1);
        const double v2 = y1 + bT.value + in.xBp - y2 - in.xHp;
        const Adaa b2 = diode2.at(v2);

        const double r1 = y1 - in.s1 - in.a * (b1.value - b2.value);
        const double r2 = y2 - in.s2 - in.a * b2.value;
        const double kd = in.k * bT.slope;
        const double j11 = 1.0 + in.a * (b1.slope + b2.slope);
        const double j12 = in.a * (b1.slope * kd + b2.slope * (kd - 1.0));
        const double j21 = -in.a * b2.slope;
        const double j22 = 1.0 - in.a * b2.slope * (kd - 1.0);
        double det = j11 * j22 - j12 * j21;
        if (std::fabs(det) < 0.001) det = det >= 0.0 ? 0.001 : -0.001;
        const double d1 = (r1 * j22 - j12 * r2) / det;
        const double d2 = (j11 * r2 - j21 * r1) / det;
        y1 -= d1;
        y2 -= d2;
        if (std::fabs(d1) < kNewtonTolerance && std::fabs(d2) < kNewtonTolerance) break;
    }
    return {y1, y2};
}
}  // namespace

}  // namespace steiner_detail

using namespace steiner_detail;

void SteinerParker::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void SteinerParker::reset() {
    cachedCutoff_ = -1.0;
    coefA_ = coefC_ = 0.0;
    s1_ = s2_ = prevY1_ = prevY2_ = 0.0;
    prevDiode1_ = prevDiode2_ = prevBuffer_ = bufferAnti_ = 0.0;
    bufferHalfTanh_ = bufferHalfLogCosh_ = 0.0;
    bufferRefresh_ = {};
    lastOutput_ = 0.0f;
}

void SteinerParker::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void SteinerParker::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.0f); }

void SteinerParker::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

double SteinerParker::effectiveCutoff(double octaves) const {
    const double f = octaves == 0.0 ? cutoff_ : cutoff_ * exp2From(powPool_, octaves);
    return !(f >= 20.0) ? 20.0 : std::fmin(f, 0.45 * sampleRate_);
}

Inputs SteinerParker::coreInput(float x, double octaves) {
    const double f = effectiveCutoff(octaves);
    if (f != cachedCutoff_) {
        const Coefficients c = coefficients(f, sampleRate_);
        coefA_ = c.a;
        coefC_ = c.c;
        cachedCutoff_ = f;
    }
    return inputsAt(x);
}

Inputs SteinerParker::inputsAt(float x) const {
    // Input position m: 0 low-pass, 0.5 band-pass, 1 high-pass input, linear cross-fades between.
    const double xd = double(x) * double(drive_);
    const double m = double(input_);
    double wLp, wBp, wHp;
    if (m <= 0.5) {
        wLp = 1.0 - 2.0 * m;
        wBp = 2.0 * m;
        wHp = 0.0;
    } else {
        wLp = 0.0;
        wBp = 2.0 - 2.0 * m;
        wHp = 2.0 * m - 1.0;
    }
    const double xLp = wLp * xd, xBp = wBp * xd, xHp = wHp * xd;

    // Feedback gain: 1 at resonance 0, c (the edge of oscillation) at 8/3.
    const double k = 1.0 + 0.375 * double(resonance_) * (coefC_ - 1.0);
    return {xLp, xBp, xHp, k, coefA_, s1_, s2_};
}

float SteinerParker::commit(double xLp, double xBp, double xHp, double y1, double y2, double vT, double out) {
    s1_ = guardState(2.0 * y1 - s1_);
    s2_ = guardState(2.0 * y2 - s2_);
    prevDiode1_ = guardState(xLp - y1 - out - xBp);
    prevDiode2_ = guardState(y1 + out + xBp - y2 - xHp);
    prevBuffer_ = guardState(vT);
    prevY1_ = y1;
    prevY2_ = y2;
    return float(out);
}

float SteinerParker::commit(double xLp, double xBp, double xHp, double y1, double y2, double vT,
                            const BufferEnd& end) {
    const float y = commit(xLp, xBp, xHp, y1, y2, vT, end.value);
    // A guarded argument is 0, where both are 0.
    const bool kept = prevBuffer_ == vT;
    bufferHalfTanh_ = kept ? end.halfTanh : 0.0;
    bufferHalfLogCosh_ = kept ? end.halfLogCosh : 0.0;
    return y;
}

void SteinerParker::refreshBufferCarry() {
    if (!bufferRefresh_.due()) return;
    bufferHalfTanh_ = std::tanh(0.5 * prevBuffer_);
    bufferHalfLogCosh_ = logCosh(0.5 * prevBuffer_);
}

float SteinerParker::tickCore(float x, double octaves) {
    const Inputs inputs = coreInput(x, octaves);
    const double k = inputs.k, xHp = inputs.xHp;

    // Y1 = S1 + a (i1 - i2), Y2 = S2 + a i2 with diode currents i1 = g(xLP - Y1 - out - xBP),
    // i2 = g(Y1 + out + xBP - Y2 - xHP) and out = f(k (xHP + Y2)); Newton on (Y1, Y2). The output is
    // the buffer's anti-aliased value at the solution.
    const double pB = prevBuffer_;
    double y1, y2, vT, out;
    if constexpr (fast_math::kExact) {
        const double antiB = bufferAnti_;
        Quotient buffer{pB, antiB, bufferOut, bufferSlope, bufferAnti};
        Quotient d1{prevDiode1_, diodeAnti(prevDiode1_), diodeCurrent, diodeSlope, diodeAnti};
        Quotient d2{prevDiode2_, diodeAnti(prevDiode2_), diodeCurrent, diodeSlope, diodeAnti};
        const Nodes y = solveNodes({prevY1_, prevY2_}, inputs, buffer, d1, d2);
        y1 = guardState(y.y1);
        y2 = guardState(y.y2);
        vT = k * (xHp + y2);
        // The buffer's antiderivative is kept for the next sample.
        const double antiT = bufferAnti(vT);
        out = std::fabs(vT - pB) > 1e-6 ? (antiT - antiB) / (vT - pB) : bufferOut(0.5 * (vT + pB));
        bufferAnti_ = guardState(vT) == vT ? antiT : bufferAnti(guardState(vT));
    } else {
        refreshBufferCarry();
        BufferAbout buffer(pB, bufferHalfTanh_, bufferHalfLogCosh_);
        DiodeAbout d1(prevDiode1_), d2(prevDiode2_);
        const Nodes y = solveNodes({prevY1_, prevY2_}, inputs, buffer, d1, d2);
        y1 = guardState(y.y1);
        y2 = guardState(y.y2);
        vT = k * (xHp + y2);
        return commit(inputs.xLp, inputs.xBp, inputs.xHp, y1, y2, vT, buffer.endAt(vT));
    }
    return commit(inputs.xLp, inputs.xBp, inputs.xHp, y1, y2, vT, out);
}

// A step with its node solve in the lanes, which finish every solve (a try beyond a series by that
// lane's quotient): the copy-out keeps the coefficients and the solved sample.
struct SteinerParker::Lanes {
    using Filter = SteinerParker;

    static bool joins(const SteinerParker&) { return true; }

    [[gnu::always_inline]] static void copyIn(SteinerParker& F, const float* in, LaneInputs& li, int q) {
        li.f[q] = F.effectiveCutoff(double(in[1]));
        li.rate[q] = F.sampleRate_;
        li.resonance[q] = double(F.resonance_);
        // The input points do not read the coefficients.
        const Inputs c = F.inputsAt(in[0]);
        li.xLp[q] = c.xLp;
        li.xBp[q] = c.xBp;
        li.xHp[q] = c.xHp;
        li.s1[q] = c.s1;
        li.s2[q] = c.s2;
        li.y1[q] = F.prevY1_;
        li.y2[q] = F.prevY2_;
        li.pBuffer[q] = F.prevBuffer_;
        li.pDiode1[q] = F.prevDiode1_;
        li.pDiode2[q] = F.prevDiode2_;
        F.refreshBufferCarry();
        li.halfTanhBuffer[q] = F.bufferHalfTanh_;
        li.halfLogCoshBuffer[q] = F.bufferHalfLogCosh_;
    }

    [[gnu::always_inline]] static float copyOut(SteinerParker& F, const float*, const LaneInputs& li,
                                                const LaneResults& r, int q) {
        F.cachedCutoff_ = li.f[q];
        F.coefA_ = r.a[q];
        F.coefC_ = r.c[q];
        return F.lastOutput_ = F.commit(li.xLp[q], li.xBp[q], li.xHp[q], r.y1[q], r.y2[q], r.vT[q],
                                        BufferEnd{r.out[q], r.halfTanh[q], r.halfLogCosh[q]});
    }
};

template struct lane_group::Member<SteinerParker>;

void SteinerParker::tick(const float* in, float* out) {
    lastOutput_ = tickCore(in[0], double(in[1]));
    out[0] = lastOutput_;
}

}  // namespace vn
