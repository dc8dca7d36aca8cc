#pragma once
// "WASP": state-variable filter built from CMOS inverters used as amplifiers.
// For now the model passes its input through unchanged; the fields the bank, the voice and the
// response probe reach are already in place.

#include <cstdint>

#include "filter_model.h"

namespace vn {

class WaspFilter final : public FilterModel {
public:
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4.0
    void setDrive(float d) override;      // 0.1..100
    // Recomputes what derives from the variant, the resonance and the rate; touches no state.
    void refresh() {}
    float lastOutput() const override { return lastOutput_; }

    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    std::int32_t response_ = 0;  // 0 LOWPASS, 1 BANDPASS, 2 HIGHPASS, 3 NOTCH
    std::int32_t variant_ = 1;   // 0 EDP, 1 DOEPFER
    float lastOutput_ = 0.0f;
};

}  // namespace vn
