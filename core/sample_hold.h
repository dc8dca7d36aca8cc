#pragma once
// Sample-and-hold of the patch surface: samples input 0 on its own clock or on rising edges of
// input 1 (a Schmitt trigger), and lets the held value droop toward zero in between.

#include <cstdint>

#include "module.h"

namespace vn {

class SampleHold final : public Module {
public:
    void prepare(const Context& ctx) override;
    void reset() override;
    int numIns() const override { return 2; }
    int numOuts() const override { return 1; }
    // in[0] the signal, in[1] the external clock. [audio thread] Never allocates.
    void tick(const float* in, float* out) override;

    // Recomputes the clock increment and the droop per sample after a rate or droop change.
    void updateRates();

    double sampleRate_ = 48000.0;
    double phase_ = 0.0;
    double phaseInc_ = 0.0;
    double rateHz_ = 0.0;  // 0..100; 0 never fires
    double value_ = 0.0;
    double droopStep_ = 0.0;
    float threshold_ = 0.5f;  // fires at or above; re-arms below threshold_ - 0.1
    float droop_ = 0.0f;      // units per second
    std::int32_t external_ = 0;
    std::uint8_t gateHigh_ = 0;
};

}  // namespace vn
