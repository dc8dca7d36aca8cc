#pragma once
// STEINER's output buffer 2 tanh(v / 2): its anti-aliased value and slope for a Newton solve's tries.

#include <cmath>

#include "filter_adaa.h"

namespace vn::steiner_detail {

// The buffer's output at a sample's solution, with tanh and log cosh of half its argument: the next
// sample's series and quotient start from them, so neither takes them from the library.
struct BufferEnd {
    double value, halfTanh, halfLogCosh;
};

// The quotient about the previous argument p for the tries beyond the series' reach: taken once,
// and later tries near its argument by the series about it (LogCoshAnchor). L = log cosh(p / 2),
// carried from the sample before. [audio thread]
class BufferQuotient {
public:
    BufferQuotient(double p, double L) : p_(p), halfLogCoshP_(L), anchor_(0.5 * p, L) {}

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

    // at(v)'s value at the solution, and what the next sample carries.
    [[gnu::noinline]] BufferEnd endAt(double v) {
        const double inv = 1.0 / (v - p_);
        const adaa_detail::LogCoshAnchor::DiffTanh r = anchor_.at(0.5 * v);
        return {4.0 * r.diff * inv, r.tanh, halfLogCoshP_ + r.diff};
    }

private:
    double p_;
    double halfLogCoshP_;
    adaa_detail::LogCoshAnchor anchor_;
};

// The anti-aliased value about the previous argument p, given T = tanh(p / 2) and L = log cosh(p / 2):
// TanhAdaaAbout's series within its reach. A driven input moves the buffer's argument beyond that reach most
// samples, and the quotient's exp and log1p were then the model's dearest work, at every try:
// beyond the reach BufferQuotient serves. [audio thread]
class BufferAbout {
public:
    BufferAbout(double p, double T, double L) : p_(p), halfLogCoshP_(L), series_(T), beyond_(p, L) {}

    [[gnu::always_inline]] adaa_detail::ValueSlope at(double v) {
        const double d = 0.5 * (v - p_);
        if (std::fabs(d) <= adaa_detail::TanhSeries::kReach) {
            const adaa_detail::ValueSlope s = series_.at(d);
            return {2.0 * s.value, s.slope};
        }
        return beyond_.at(v);
    }

    // at(v)'s value at the solution, and what the next sample carries: within the reach tanh by
    // the series' own (tanhAfter) and log cosh by L + d x value.
    BufferEnd endAt(double v) {
        const double d = 0.5 * (v - p_);
        if (std::fabs(d) <= adaa_detail::TanhSeries::kReach) {
            const adaa_detail::ValueSlope s = series_.at(d);
            return {2.0 * s.value, adaa_detail::TanhSeries::tanhAfter(d, s), halfLogCoshP_ + d * s.value};
        }
        return beyond_.endAt(v);
    }

private:
    double p_;
    double halfLogCoshP_;
    adaa_detail::TanhSeries series_;
    BufferQuotient beyond_;
};

}  // namespace vn::steiner_detail
