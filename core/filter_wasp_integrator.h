#pragma once
// WASP's integrators: first-order anti-aliased tanh with the slope Newton needs and tanh of the
// new argument, about the previous argument p. [audio thread]

#include <cmath>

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
// tanh w from it; beyond the reach by the quotient and the series about its last argument
// (LogCoshAnchor). The anti field is left 0 and apart false: nothing carries log cosh to the next
// sample on this way.
class IntegratorAbout {
public:
    IntegratorAbout(double p, double T) : p_(p), series_(T), anchor_(p) {}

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
        const adaa_detail::LogCoshAnchor::DiffTanh r = anchor_.at(w);
        return {r.diff / d, (r.tanh * d - r.diff) / (d * d), 0.0, r.tanh, false};
    }

    double p_;
    adaa_detail::TanhSeries series_;
    adaa_detail::LogCoshAnchor anchor_;
};

}  // namespace vn::wasp_detail
