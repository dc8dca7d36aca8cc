#pragma once
// First-order antiderivative anti-aliasing (ADAA) with the slope Newton needs, and the saturating
// curves the implicit filter models share: scaled tanh and the piecewise knee clips.
//
// For a curve f with antiderivative F, previous argument p and new argument v (d = v - p):
//   |d| > 1e-6: value = (F(v) - F(p)) / d,   slope = (f(v) d - (F(v) - F(p))) / d^2
//   otherwise:  value = f(m),                  slope = f'(m) / 2,   m = (v + p) / 2
// The slope is the derivative of the value with respect to v in both branches, so a Newton
// Jacobian built from it is continuous where the branches meet. A NaN difference takes the midpoint
// branch, and the NaN then flows into the value, to be dropped by the state guard.

#include <cmath>
#include <cstdint>
#include <limits>

#include "fast_math.h"

namespace vn::adaa_detail {

inline constexpr double kLn2 = 0.69314718055994530942;
inline constexpr double kNearEqual = 1e-6;

struct ValueSlope {
    double value;
    double slope;
};

// log cosh u without overflow: |u| + log1p(exp(-2|u|)) - ln 2.
inline double logCosh(double u) {
    const double a = std::fabs(u);
    return a + std::log1p(std::exp(-2.0 * a)) - kLn2;
}

// A scaled tanh: f(v) = amp tanh(v inv), F(v) = fScale L(v inv) with fScale = amp / inv, and
// L(u) = log cosh u. fScale is given as a literal beside amp and inv.
struct TanhCurve {
    double amp, inv, fScale;

    double f(double v) const { return amp * std::tanh(v * inv); }
    double df(double v) const {
        const double t = std::tanh(v * inv);
        return amp * inv * (1.0 - t * t);
    }
    double F(double v) const { return fScale * logCosh(v * inv); }
};

// ADAA of a scaled tanh, F(p) supplied by the caller (it is evaluated once per sample). One exp
// serves both log cosh and tanh in the far branch.
inline ValueSlope tanhAdaa(const TanhCurve& c, double v, double p, double fp) {
    const double d = v - p;
    if (std::fabs(d) > kNearEqual) {
        const double u = v * c.inv;
        const double a = std::fabs(u);
        const double e = std::exp(-2.0 * a);
        const double fv = c.fScale * (a + std::log1p(e) - kLn2);
        const double th = std::copysign((1.0 - e) / (1.0 + e), u);
        const double dF = fv - fp;
        return {dF / d, (c.amp * th * d - dF) / (d * d)};
    }
    const double t = std::tanh(0.5 * (v + p) * c.inv);
    return {c.amp * t, 0.5 * c.amp * c.inv * (1.0 - t * t)};
}

// First-order ADAA of tanh as a power series in the step d = v - p about p:
//   (log cosh(p + d) - log cosh p) / d = sum_n tanh^(n)(p) d^n / (n + 1)!,
// where every derivative of tanh is a polynomial in T = tanh p. Unlike the difference quotient,
// which loses 1e-16 / |d| to cancellation, the sum keeps double precision for every small step,
// and it needs no log cosh at all: ten terms are exact to about 1e-16 for |d| <= kReach, beyond
// which the caller takes the quotient. tanh(p + d) = value + d slope comes out of it as well, so
// a caller can carry T from sample to sample.
//
// Most steps are far shorter than kReach, and fewer terms keep double precision there. The
// largest |tanh^(n)(p)| / n! over every p (n = 6..9: 0.0726, 0.0540, 0.0304, 0.0219) bound what
// the terms from c_N on add, for the value and for tanh(p + d):
//   terms   |d| up to    value        tanh(p + d)
//   6       2^-9         6e-19        4e-18
//   7       2^-7         2e-17        1e-16
//   9       2^-5         7e-17        7e-16
//   10      kReach       1e-16        1.2e-15
// so shortAt's six terms are exact to double rounding within kShortReach, and midAt's seven and
// longAt's nine keep the whole series' precision within their reach (tests/core/filter_adaa_test.cpp
// checks all four against long double).
class TanhSeries {
public:
    static constexpr double kReach = 0.05;
    static constexpr double kShortReach = 0x1p-9;

    explicit TanhSeries(double T) {
        const double s = T * T;
        const Low low(T, s);
        c_[0] = T;
        c_[1] = low.c1;
        c_[2] = low.c2;
        c_[3] = low.c3;
        c_[4] = low.c4;
        c_[5] = low.c5;
        c_[6] = highC6(T, s);
        c_[7] = highC7(s);
        c_[8] = highC8(T, s);
        c_[9] = 31.0 / 14175.0 +
                s * (-691.0 / 14175.0 + s * (212.0 / 945.0 + s * (-37.0 / 90.0 + s * (1.0 / 3.0 + s * (-0.1)))));
        b_[0] = c_[1];
        b_[1] = 2.0 * c_[2];
        b_[2] = 3.0 * c_[3];
        b_[3] = 4.0 * c_[4];
        b_[4] = 5.0 * c_[5];
        b_[5] = 6.0 * c_[6];
        b_[6] = 7.0 * c_[7];
        b_[7] = 8.0 * c_[8];
        b_[8] = 9.0 * c_[9];
    }

    // The anti-aliased tanh over the step d (|d| <= kReach) and its derivative with respect to d.
    // Estrin's scheme: the Newton solves that call this wait on its result.
    ValueSlope at(double d) const {
        const double d2 = d * d, d4 = d2 * d2, d8 = d4 * d4;
        const double v = ((c_[0] + c_[1] * d) + d2 * (c_[2] + c_[3] * d)) +
                         d4 * ((c_[4] + c_[5] * d) + d2 * (c_[6] + c_[7] * d)) + d8 * (c_[8] + c_[9] * d);
        const double s = ((b_[0] + b_[1] * d) + d2 * (b_[2] + b_[3] * d)) +
                         d4 * ((b_[4] + b_[5] * d) + d2 * (b_[6] + b_[7] * d)) + d8 * b_[8];
        return {v, s};
    }

    // at(0) for T = tanh p: tanh p and half its slope, with no evaluation; and half the value's
    // second derivative there, the next term of its Taylor series.
    static ValueSlope origin(double T) { return {T, lowC1(T * T)}; }
    static double originCurvature(double T) { return lowC2(T, T * T); }

    // at(d) from the first six terms alone, built here: exact to double rounding for
    // |d| <= kShortReach (see the table above), and the slope within 2e-15.
    static ValueSlope shortAt(double T, double d) {
        const Low c(T, T * T);
        const double d2 = d * d, d4 = d2 * d2;
        const double v = (T + c.c1 * d) + d2 * (c.c2 + c.c3 * d) + d4 * (c.c4 + c.c5 * d);
        const double s = (c.c1 + 2.0 * c.c2 * d) + d2 * (3.0 * c.c3 + 4.0 * c.c4 * d) + d4 * (5.0 * c.c5);
        return {v, s};
    }

    // tanh(p + d) from the result of at(d): the derivative of d x value.
    static double tanhAfter(double d, const ValueSlope& a) { return a.value + d * a.slope; }

    // tanh(x + e) from T = tanh x for a small e: Taylor to e^4 (tanh's fifth derivative is at most
    // 16, so the error is below 0.134 |e|^5 plus rounding: 1e-19 at |e| = 2.5e-4).
    static double tanhStep(double T, double e) {
        const double w = 1.0 - T * T, s = T * T;
        const double e2 = e * e;
        const double lo = w - T * w * e;                                                      // e, e^2
        const double hi = w * (s - 1.0 / 3.0) + T * w * (2.0 / 3.0 - s) * e;                  // e^3, e^4
        return T + e * (lo + e2 * hi);
    }

    // The same to e^2 for a tiny e, |e| <= kNudgeReach: tanh's third derivative is at most 2, so
    // within |e|^3 / 3 plus rounding (3e-19 at the reach). A converged Newton solve's last step is
    // usually far smaller.
    static constexpr double kNudgeReach = 0x1p-20;
    static double tanhNudge(double T, double e) {
        const double w = 1.0 - T * T;
        return T + e * (w - T * w * e);
    }

    // at(d) from the first seven terms, built here, for the steps up to kMidReach: the value within
    // 2e-17 and tanh(p + d) within 1e-16 of the exact ones (the terms from c_7 on, see the table
    // above), the slope within 2e-14.
    static constexpr double kMidReach = 0x1p-7;
    static ValueSlope midAt(double T, double d) {
        const double s = T * T;
        const Low c(T, s);
        const double c6 = highC6(T, s);
        const double d2 = d * d, d4 = d2 * d2;
        const double v = ((T + c.c1 * d) + d2 * (c.c2 + c.c3 * d)) + d4 * ((c.c4 + c.c5 * d) + d2 * c6);
        const double sl = ((c.c1 + 2.0 * c.c2 * d) + d2 * (3.0 * c.c3 + 4.0 * c.c4 * d)) + d4 * (5.0 * c.c5 + 6.0 * c6 * d);
        return {v, sl};
    }

    // The same from the first nine terms up to kLongReach: the value within 7e-17, tanh(p + d)
    // within 7e-16 (the terms from c_9 on), the slope within 3e-14.
    static constexpr double kLongReach = 0x1p-5;
    static ValueSlope longAt(double T, double d) {
        const double s = T * T;
        const Low c(T, s);
        const double c6 = highC6(T, s), c7 = highC7(s), c8 = highC8(T, s);
        const double d2 = d * d, d4 = d2 * d2, d8 = d4 * d4;
        const double v = ((T + c.c1 * d) + d2 * (c.c2 + c.c3 * d)) +
                         d4 * ((c.c4 + c.c5 * d) + d2 * (c6 + c7 * d)) + d8 * c8;
        const double sl = ((c.c1 + 2.0 * c.c2 * d) + d2 * (3.0 * c.c3 + 4.0 * c.c4 * d)) +
                          d4 * ((5.0 * c.c5 + 6.0 * c6 * d) + d2 * (7.0 * c7 + 8.0 * c8 * d));
        return {v, sl};
    }

    // at(d) for |d| up to kLongReach by the shortest of the three forms that keeps its precision.
    static ValueSlope nearAt(double T, double d) {
        const double size = std::fabs(d);
        return size <= kShortReach ? shortAt(T, d) : size <= kMidReach ? midAt(T, d) : longAt(T, d);
    }

private:
    static double highC6(double T, double s) {
        return T * (-17.0 / 315.0 + s * (11.0 / 45.0 + s * (-1.0 / 3.0 + s * (1.0 / 7.0))));
    }
    static double highC7(double s) {
        return -17.0 / 2520.0 + s * (31.0 / 315.0 + s * (-0.3 + s * (1.0 / 3.0 + s * (-0.125))));
    }
    static double highC8(double T, double s) {
        return T * (62.0 / 2835.0 + s * (-88.0 / 567.0 + s * (16.0 / 45.0 + s * (-1.0 / 3.0 + s * (1.0 / 9.0)))));
    }
    static double lowC1(double s) { return 0.5 - 0.5 * s; }
    static double lowC2(double T, double s) { return T * (-1.0 / 3.0 + s * (1.0 / 3.0)); }

    // c_1 .. c_5 for T and s = T^2.
    struct Low {
        Low(double T, double s)
            : c1(lowC1(s)),
              c2(lowC2(T, s)),
              c3(-1.0 / 12.0 + s * (1.0 / 3.0 + s * (-0.25))),
              c4(T * (2.0 / 15.0 + s * (-1.0 / 3.0 + s * 0.2))),
              c5(1.0 / 45.0 + s * (-17.0 / 90.0 + s * (1.0 / 3.0 + s * (-1.0 / 6.0)))) {}
        double c1, c2, c3, c4, c5;
    };

    double c_[10];  // c_n = tanh^(n)(p) / (n + 1)!
    double b_[9];   // (n + 1) c_(n+1): the slope's coefficients
};

// tanhAdaa about one previous argument p for the arguments a Newton solve tries within a sample:
// the series in the scaled step (v - p) inv where it reaches, which needs only T = tanh(p inv) and
// is the exact quotient to double precision (the library's quotient loses 1e-16 / |d| to
// cancellation); the quotient beyond, with F(p) taken once on first need. The caller carries T
// from sample to sample (tanhAt, TanhRefresh). The exact-math build keeps the quotient everywhere.
// [audio thread]
class TanhAdaaAbout {
public:
    TanhAdaaAbout(const TanhCurve& c, double p, double T) : c_(c), p_(p), series_(fast_math::kExact ? 0.0 : T) {}
    // For a caller that does not carry T: the library's tanh once a sample.
    TanhAdaaAbout(const TanhCurve& c, double p)
        : TanhAdaaAbout(c, p, fast_math::kExact ? 0.0 : std::tanh(p * c.inv)) {}

    // Inline, so that a solve's independent nonlinearities overlap; the quotient stays out of line.
    [[gnu::always_inline]] ValueSlope at(double v) {
        if constexpr (!fast_math::kExact) {
            const double d = (v - p_) * c_.inv;
            if (std::fabs(d) <= TanhSeries::kReach) {
                const ValueSlope s = series_.at(d);
                lastV_ = v;
                lastT_ = TanhSeries::tanhAfter(d, s);
                return {c_.amp * s.value, c_.amp * c_.inv * s.slope};
            }
        }
        return quotient(v);
    }

    // T for the next sample: tanh(v inv) for the argument v the caller keeps. From the last at()
    // when the series served it and v is within kCarryReach of it (tanhStep, within 2e-19 of its
    // tanh); from the library otherwise, or when `refresh` asks. 0 in the exact-math build, which
    // never reads it.
    static constexpr double kCarryReach = 0x1p-12;
    double tanhAt(double v, bool refresh) const { return carriedTanh(c_, v, lastV_, lastT_, refresh); }
    // The same for a solve that ran elsewhere (vector lanes), from the last argument its series
    // served and tanh there.
    static double carriedTanh(const TanhCurve& c, double v, double lastV, double lastT, bool refresh) {
        if constexpr (fast_math::kExact) return 0.0;
        const double e = (v - lastV) * c.inv;
        if (!refresh && std::fabs(e) <= kCarryReach) return TanhSeries::tanhStep(lastT, e);
        return std::tanh(v * c.inv);
    }

private:
    [[gnu::noinline]] ValueSlope quotient(double v) {
        lastV_ = std::numeric_limits<double>::quiet_NaN();
        if (!fpKnown_) {
            fp_ = c_.F(p_);
            fpKnown_ = true;
        }
        return tanhAdaa(c_, v, p_, fp_);
    }

    const TanhCurve& c_;
    double p_;
    TanhSeries series_;
    double fp_ = 0.0;
    bool fpKnown_ = false;
    double lastV_ = std::numeric_limits<double>::quiet_NaN();  // the last argument the series served
    double lastT_ = 0.0;                                        // tanh(lastV_ inv)
};

// The carried tanh of a model's nonlinearities gathers a rounding per sample (about 1e-16 in the
// argument it stands for): every kEvery-th sample takes them from the library afresh. [audio thread]
struct TanhRefresh {
    static constexpr std::uint32_t kEvery = 256;
    std::uint32_t age = 0;

    bool due() {
        if (++age < kEvery) return false;
        age = 0;
        return true;
    }
};

// One side of a soft clip: linear up to `knee`, then v - e^2 / q (e = |v| - knee) up to `end`,
// then flat at `limit`. Its antiderivative is v^2 / 2, v^2 / 2 - e^3 / r in the knee, and
// (|v| - end) limit + offset beyond; q = 2 w, r = 6 w for a knee of width w, and the offset makes
// the antiderivative continuous at `end`. The constants are kept as literals so that each model's
// curve is exactly the one it was tuned with.
struct KneeSide {
    double knee, end, q, r, limit, offset;
};

// A clip with its own positive and negative side (mirror images when both are the same).
struct KneeClip {
    KneeSide pos, neg;

    const KneeSide& side(double v) const { return v < 0.0 ? neg : pos; }

    double f(double v) const {
        const KneeSide& s = side(v);
        const double a = std::fabs(v);
        if (a <= s.knee) return v;
        const double y = a < s.end ? a - (a - s.knee) * (a - s.knee) / s.q : s.limit;
        return std::copysign(y, v);
    }
    double df(double v) const {
        const KneeSide& s = side(v);
        const double a = std::fabs(v);
        if (a <= s.knee) return 1.0;
        return a < s.end ? 1.0 - 2.0 * (a - s.knee) / s.q : 0.0;
    }
    double F(double v) const {
        const KneeSide& s = side(v);
        const double a = std::fabs(v);
        if (a <= s.knee) return 0.5 * v * v;
        if (a < s.end) {
            const double e = a - s.knee;
            return 0.5 * v * v - e * e * e / s.r;
        }
        return (a - s.end) * s.limit + s.offset;
    }
    // The deviation f(v) - v and its antiderivative F(v) - v^2 / 2, written so that both are exactly
    // 0 in the linear range: a small signal passes a deviation-form clip untouched.
    double dev(double v) const {
        const KneeSide& s = side(v);
        const double a = std::fabs(v);
        if (a <= s.knee) return 0.0;
        if (a < s.end) return -std::copysign((a - s.knee) * (a - s.knee) / s.q, v);
        return std::copysign(s.limit, v) - v;
    }
    double devF(double v) const {
        const KneeSide& s = side(v);
        const double a = std::fabs(v);
        if (a <= s.knee) return 0.0;
        if (a < s.end) {
            const double e = a - s.knee;
            return -e * e * e / s.r;
        }
        return (a - s.end) * s.limit + s.offset - 0.5 * v * v;
    }
};

// log cosh u - log cosh p and tanh u for the tries of one Newton solve that leave the series' reach
// about p. The library's quotient (one exp, one log1p) is taken at a try far from the last that
// took it; a later try near that anchor a (a solve's next tries and its solution mostly are) goes
// by the series about a, log cosh u - log cosh p = (log cosh a - log cosh p) + (log cosh u - log
// cosh a), which keeps the quotient's precision with no library call. [audio thread]
class LogCoshAnchor {
public:
    struct DiffTanh {
        double diff;
        double tanh;
    };
    explicit LogCoshAnchor(double p) : p_(p) {}
    // With log cosh p already known to the caller.
    LogCoshAnchor(double p, double logCoshP) : p_(p), logCoshP_(logCoshP), logCoshPKnown_(true) {}

    DiffTanh at(double u) {
        const double e = u - anchorU_;
        const double ae = std::fabs(e);
        if (ae <= TanhSeries::kLongReach) {
            const ValueSlope s = TanhSeries::nearAt(anchorT_, e);
            return {anchorDiff_ + e * s.value, TanhSeries::tanhAfter(e, s)};
        }
        if (!logCoshPKnown_) {
            logCoshP_ = logCosh(p_);
            logCoshPKnown_ = true;
        }
        // One exp serving log cosh and tanh, as tanhAdaa forms them; log1p by fast_math's (the
        // library's log, within 2 units in the last place), whose latency a Newton try waits on.
        const double a = std::fabs(u);
        const double x = std::exp(-2.0 * a);
        anchorU_ = u;
        anchorT_ = std::copysign((1.0 - x) / (1.0 + x), u);
        anchorDiff_ = (a + fast_math::log1p(x) - kLn2) - logCoshP_;
        return {anchorDiff_, anchorT_};
    }

private:
    double p_;
    double logCoshP_ = 0.0;
    bool logCoshPKnown_ = false;
    // The last argument the quotient took (NaN before it: no try is near), tanh there, and log cosh
    // there less log cosh p.
    double anchorU_ = std::numeric_limits<double>::quiet_NaN();
    double anchorT_ = 0.0;
    double anchorDiff_ = 0.0;
};

// Full-function ADAA of any curve with f, df and F (a clip, a soft clip), F(p) supplied.
template <typename Curve>
inline ValueSlope curveAdaa(const Curve& c, double v, double p, double fp) {
    const double d = v - p;
    if (std::fabs(d) > kNearEqual) {
        const double dF = c.F(v) - fp;
        return {dF / d, (c.f(v) * d - dF) / (d * d)};
    }
    const double m = 0.5 * (v + p);
    return {c.f(m), 0.5 * c.df(m)};
}

// ADAA of the deviation only: the result is v + value, with slope 1 + slope. DevF(p) supplied.
// With v in the linear range and DevF(p) zero the quotient is a signed zero: the same bits come
// without its two divisions.
inline ValueSlope clipDevAdaa(const KneeClip& c, double v, double p, double devFp) {
    const double d = v - p;
    if (std::fabs(d) > kNearEqual) {
        if (devFp == 0.0 && std::fabs(v) <= c.side(v).knee) return {v + std::copysign(0.0, d), 1.0};
        const double dF = c.devF(v) - devFp;
        return {v + dF / d, 1.0 + (c.dev(v) * d - dF) / (d * d)};
    }
    const double m = 0.5 * (v + p);
    return {v + c.dev(m), 1.0 + 0.5 * (c.df(m) - 1.0)};
}

}  // namespace vn::adaa_detail
