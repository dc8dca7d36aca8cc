#pragma once
// "PRO 2": four-pole low-pass of four integrator cells with buffered taps.
// For now the model passes its input through unchanged; the fields the bank, the voice and the
// response probe reach are already in place.

#include "filter_model.h"

namespace vn {

class Ssm2040 final : public FilterModel {
public:
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4.76
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    float lastOutput_ = 0.0f;
};

}  // namespace vn
