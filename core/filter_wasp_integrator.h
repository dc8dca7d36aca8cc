#pragma once
// WASP's integrators: first-order anti-aliased tanh with the slope Newton needs and tanh of the
// new argument, about the previous argument p. [audio thread]

#include <cmath>
#include <limits>

#include "filter_adaa.h"

namespace vn::wasp_detail {

struct IntAdaa {
    double value, slope, anti;  // anti: log cosh at w, 0 on the near-equal branch
    double t;                   // tanh w; tanh of the midpoint on the near-equal branch
    bool apart;
};

// ADAA of tanh at w against p with its derivative in w.
inline IntAdaa integratorAdaa(double w, double p, double antiP) {
    const double d = w - p;
    if (std::fabs(d) > 1e-6) {
        const double aw = adaa_detail::logCosh(w);
        const double da = aw - antiP;
        const double t = std::tanh(w);
        return {da / d, (t * d - da) / (d * d), aw, t, true};
    }
    const double t = std::tanh(0.5 * (w + p));
    return {t, 0.5 * (1.0 - t * t), 0.0, t, false};
}

// The library's quotient about p with log cosh p given: the exact-math build's way.
struct IntegratorQuotient {
    double p, antiP;
    IntAdaa at(double w) const { return integratorAdaa(w, p, antiP); }
};

// The same about p by the step's series (TanhSeries from T = tanh p, exact to double
// precision within its reach, where the quotient takes exp, log1p and tanh at every try), and
// tanh w from it. Beyond the reach the quotient, with log cosh p on first need and one exp for
// log cosh w and tanh w; a later try near the argument it took (a solve's next tries and its
// commit mostly are) goes by the series about that argument a, log cosh w - log cosh p =
// (log cosh a - log cosh p) + (log cosh w - log cosh a), with the quotient's precision and no
// library call. The anti field is left 0 and apart false: nothing carries log cosh to the next
// sample on this way.
class IntegratorAbout {
public:
    IntegratorAbout(double p, double T) : p_(p), series_(T) {}

    IntAdaa at(double w) {
        const double d = w - p_;
        if (std::fabs(d) <= adaa_detail::TanhSeries::kReach) {
            const adaa_detail::ValueSlope s = series_.at(d);
            return {s.value, s.slope, 0.0, adaa_detail::TanhSeries::tanhAfter(d, s), false};
        }
        return beyond(w, d);
    }

private:
    [[gnu::noinline]] IntAdaa beyond(double w, double d) {
        using adaa_detail::TanhSeries;
        double da, t;
        const double e = w - anchorW_;
        const double ae = std::fabs(e);
        if (ae <= TanhSeries::kLongReach) {
            // The series' shorter forms keep their precision within their own reach.
            const adaa_detail::ValueSlope s = ae <= TanhSeries::kShortReach ? TanhSeries::shortAt(anchorT_, e)
                                              : ae <= TanhSeries::kMidReach ? TanhSeries::midAt(anchorT_, e)
                                                                            : TanhSeries::longAt(anchorT_, e);
            da = anchorDiff_ + e * s.value;
            t = TanhSeries::tanhAfter(e, s);
        } else {
            if (!antiKnown_) {
                antiP_ = adaa_detail::logCosh(p_);
                antiKnown_ = true;
            }
            const double a = std::fabs(w);
            const double x = std::exp(-2.0 * a);
            da = a + std::log1p(x) - adaa_detail::kLn2 - antiP_;
            t = std::copysign((1.0 - x) / (1.0 + x), w);
            anchorW_ = w;
            anchorT_ = t;
            anchorDiff_ = da;
        }
        return {da / d, (t * d - da) / (d * d), 0.0, t, false};
    }

    double p_;
    adaa_detail::TanhSeries series_;
    double antiP_ = 0.0;
    bool antiKnown_ = false;
    // The last argument the quotient took (NaN before it: no try is near), tanh there, and log cosh
    // there less log cosh p.
    double anchorW_ = std::numeric_limits<double>::quiet_NaN();
    double anchorT_ = 0.0;
    double anchorDiff_ = 0.0;
};

}  // namespace vn::wasp_detail
