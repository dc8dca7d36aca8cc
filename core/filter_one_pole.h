#pragma once
// "1-POLE": one trapezoidal (topology-preserving) one-pole low-pass behind a driven tanh input stage
// with first-order antiderivative anti-aliasing. No resonance, no table, no oversampling.

#include <limits>

#include "filter_model.h"
#include "filter_tanh_stream.h"

namespace vn {

class OnePole final : public FilterModel {
public:
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;  // 20..20000
    void setDrive(float d) override;     // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float drive_ = 1.0f;
    double state_ = 0.0;                // trapezoidal integrator state s
    adaa_detail::TanhStream input_{};  // the driven input's tanh, against the last sample's
    float lastOutput_ = 0.0f;
    // The gain G and what it was worked out from: an offset, cutoff and rate that hold (a patch
    // without a moving cutoff) take it again without its power and tangent. NaN matches nothing.
    double gainOffset_ = std::numeric_limits<double>::quiet_NaN();
    double gainCutoff_ = 0.0;
    double gainRate_ = 0.0;
    double gain_ = 0.0;
};

}  // namespace vn
