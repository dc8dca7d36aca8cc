#pragma once
// "LPG": vactrol low-pass gate.
// For now the model passes its input through unchanged; the fields the bank, the voice and the
// response probe reach are already in place.

#include <cstdint>

#include "filter_model.h"

namespace vn {

class LowpassGate final : public FilterModel {
public:
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4.0
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    float ledLevel_ = 1.0f;      // 1 lit or 0 dark, written by the voice every sample while selected
    std::int32_t mode_ = 0;      // 0 BOTH, 1 VCA, 2 LOWPASS
    double ledCurrent_ = 0.001;  // amperes, written by the voice with the level
    float lastOutput_ = 0.0f;
};

}  // namespace vn
