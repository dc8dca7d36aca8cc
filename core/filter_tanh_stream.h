#pragma once
// A driven tanh input stage with first-order anti-aliasing: each input against the one before it,
// (L(u) - L(p)) / (u - p) with L = log cosh, or tanh of the midpoint for a step below 1e-6. A step
// within TanhSeries::kLongReach goes by the series about p, which needs only tanh p: that is carried
// from step to step by the series itself, and taken afresh from the library whenever refreshDue()
// says so (its roundings add up). Longer steps, and every step in the exact-math build, take the
// quotient, with log cosh of the newer end kept for the next step's older end. [audio thread]

#include <cmath>

#include "fast_math.h"
#include "filter_adaa.h"
#include "state_guard.h"

namespace vn::adaa_detail {

class TanhStream {
public:
    void reset() {
        prev_ = 0.0;
        antiValid_ = false;
        tanhValid_ = false;
    }

    // Once a sample: the carried tanh from the library at the next step now and then.
    void refreshDue() {
        if (refresh_.due()) tanhValid_ = false;
    }

    double previous() const { return prev_; }

    double step(double u) {
        const double p = prev_;
        const double d = u - p;
        double y;
        if (!fast_math::kExact && std::fabs(d) <= TanhSeries::kLongReach) {
            if (!tanhValid_) tanhPrev_ = std::tanh(p);
            const ValueSlope s = TanhSeries::nearAt(tanhPrev_, d);
            y = s.value;
            tanhPrev_ = TanhSeries::tanhAfter(d, s);
            tanhValid_ = true;
            antiValid_ = false;
        } else {
            if (std::fabs(d) > kNearEqual) {
                const double anti = logCosh(u);
                y = (anti - (antiValid_ ? cachedAnti_ : logCosh(p))) / d;
                cachedAnti_ = anti;
                antiValid_ = true;
            } else {
                y = std::tanh(0.5 * (u + p));
                antiValid_ = false;
            }
            tanhValid_ = false;
        }
        prev_ = guardState(u);
        if (prev_ != u) {  // held at 0, whose tanh is 0
            antiValid_ = false;
            tanhPrev_ = 0.0;
            tanhValid_ = true;
        }
        return y;
    }

private:
    double prev_ = 0.0;
    double cachedAnti_ = 0.0;  // log cosh prev_, when antiValid_
    bool antiValid_ = false;
    double tanhPrev_ = 0.0;  // tanh prev_, when tanhValid_
    bool tanhValid_ = false;
    TanhRefresh refresh_{};
};

}  // namespace vn::adaa_detail
