#pragma once
// STEINER's output buffer 2 tanh(v / 2): its anti-aliased value and slope for a Newton solve's tries.

#include <cmath>
#include <limits>

#include "filter_adaa.h"

namespace vn::steiner_detail {

// The anti-aliased value about the previous argument p, given T = tanh(p / 2): TanhAdaaAbout's
// series within its reach. A driven input moves the buffer's argument beyond that reach most
// samples, and the quotient's exp and log1p were then the model's dearest work, at every try: the
// quotient is taken once, and later tries near its argument a (a Newton solve's next tries and its
// solution mostly are) go by the series about a, F(v) - F(p) = (F(a) - F(p)) + (F(v) - F(a)),
// which keeps the quotient's precision with no library call. [audio thread]
class BufferAbout {
public:
    BufferAbout(double p, double T) : p_(p), series_(T) {}

    [[gnu::always_inline]] adaa_detail::ValueSlope at(double v) {
        const double d = 0.5 * (v - p_);
        if (std::fabs(d) <= adaa_detail::TanhSeries::kReach) {
            const adaa_detail::ValueSlope s = series_.at(d);
            return {2.0 * s.value, s.slope};
        }
        return beyond(v);
    }

private:
    [[gnu::noinline]] adaa_detail::ValueSlope beyond(double v) {
        using adaa_detail::TanhSeries;
        const double dv = v - p_;
        const double u = 0.5 * v;
        double diff, th;
        const double e = u - anchorU_;
        const double ae = std::fabs(e);
        if (ae <= TanhSeries::kLongReach) {
            // The series' shorter forms keep their precision within their own reach.
            const adaa_detail::ValueSlope s = ae <= TanhSeries::kShortReach ? TanhSeries::shortAt(anchorT_, e)
                                              : ae <= TanhSeries::kMidReach ? TanhSeries::midAt(anchorT_, e)
                                                                            : TanhSeries::longAt(anchorT_, e);
            diff = anchorDiff_ + e * s.value;
            th = TanhSeries::tanhAfter(e, s);
        } else {
            // The quotient as tanhAdaa forms it, one exp serving log cosh and tanh.
            if (!logCoshPKnown_) {
                logCoshP_ = adaa_detail::logCosh(0.5 * p_);
                logCoshPKnown_ = true;
            }
            const double a = std::fabs(u);
            const double x = std::exp(-2.0 * a);
            diff = (a + std::log1p(x) - adaa_detail::kLn2) - logCoshP_;
            th = std::copysign((1.0 - x) / (1.0 + x), u);
            anchorU_ = u;
            anchorT_ = th;
            anchorDiff_ = diff;
        }
        const double dF = 4.0 * diff;
        return {dF / dv, (2.0 * th * dv - dF) / (dv * dv)};
    }

    double p_;
    adaa_detail::TanhSeries series_;
    // v / 2 of the last try the quotient took (NaN before it: no try is near), tanh there, and log
    // cosh there less log cosh(p / 2).
    double anchorU_ = std::numeric_limits<double>::quiet_NaN();
    double anchorT_ = 0.0;
    double anchorDiff_ = 0.0;
    double logCoshP_ = 0.0;
    bool logCoshPKnown_ = false;
};

}  // namespace vn::steiner_detail
