#pragma once
// STEINER's output buffer 2 tanh(v / 2): its anti-aliased value and slope for a Newton solve's tries.

#include <cmath>

#include "filter_adaa.h"

namespace vn::steiner_detail {

// The quotient about the previous argument p for the tries beyond the series' reach: taken once,
// and later tries near its argument by the series about it (LogCoshAnchor). [audio thread]
class BufferQuotient {
public:
    explicit BufferQuotient(double p) : p_(p), anchor_(0.5 * p) {}

    // The step's reciprocal is taken beside the anchor's work, so the try waits on no division
    // after it (a Newton solve waits on every try): the quotient within 2 units in the last place
    // of the divided one.
    [[gnu::noinline]] adaa_detail::ValueSlope at(double v) {
        const double dv = v - p_;
        const double inv = 1.0 / dv;
        const adaa_detail::LogCoshAnchor::DiffTanh r = anchor_.at(0.5 * v);
        const double q = 4.0 * r.diff * inv;
        return {q, (2.0 * r.tanh - q) * inv};
    }

private:
    double p_;
    adaa_detail::LogCoshAnchor anchor_;
};

// The anti-aliased value about the previous argument p, given T = tanh(p / 2): TanhAdaaAbout's
// series within its reach. A driven input moves the buffer's argument beyond that reach most
// samples, and the quotient's exp and log1p were then the model's dearest work, at every try:
// beyond the reach BufferQuotient serves. [audio thread]
class BufferAbout {
public:
    BufferAbout(double p, double T) : p_(p), series_(T), beyond_(p) {}

    [[gnu::always_inline]] adaa_detail::ValueSlope at(double v) {
        const double d = 0.5 * (v - p_);
        if (std::fabs(d) <= adaa_detail::TanhSeries::kReach) {
            const adaa_detail::ValueSlope s = series_.at(d);
            return {2.0 * s.value, s.slope};
        }
        return beyond_.at(v);
    }

private:
    double p_;
    adaa_detail::TanhSeries series_;
    BufferQuotient beyond_;
};

}  // namespace vn::steiner_detail
