#pragma once
// "LADDER": four-pole transistor-ladder low-pass with resonance feedback, thickness and
// high-pass and band-pass responses.
// For now the model passes its input through unchanged; the fields the bank, the voice and the
// response probe reach are already in place.

#include <cstdint>

#include "filter_model.h"

namespace vn {

class Ladder final : public FilterModel {
public:
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4.2
    void setDrive(float d) override;      // 0.1..100
    void setPoles(int poles) override;    // below 2 becomes 1, above 4 becomes 4
    void setHighpass(bool on) override;
    // Re-evaluates the saturator history mode after a drive or quality change.
    void refreshFastHistoryMode() {}
    float lastOutput() const override { return lastOutput_; }

    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    std::int32_t poles_ = 4;  // 1..4
    bool highpass_ = false;
    bool bandpass_ = false;           // written by the owner
    float thickness_ = 0.0f;          // 0..1, written by the owner, pushed by the bank
    bool coefficientsValid_ = false;  // cleared by an owner that changes the quality
    std::int32_t quality_ = 2;        // RenderQuality 0..4, written by the owner
    float lastOutput_ = 0.0f;
};

}  // namespace vn
