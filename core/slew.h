#pragma once
// A lag of the patch surface: a rate limiter (LINEAR) or an RC lag (EXP) with separate rise and
// fall times. A time of 0 passes the input bit for bit.

#include <cstdint>

#include "module.h"

namespace vn {

class Slew final : public Module {
public:
    // Order of the lag mode choice list; append only.
    enum Mode : std::int32_t { kLinear = 0, kExp = 1 };

    void prepare(const Context& ctx) override;
    void reset() override { value_ = 0.0; }
    int numIns() const override { return 1; }
    int numOuts() const override { return 1; }
    // [audio thread] Never allocates.
    void tick(const float* in, float* out) override;

    // Recomputes the steps and coefficients after a rise or fall change.
    void updateCoeffs();

    double sampleRate_ = 48000.0;
    double value_ = 0.0;
    double rise_ = 0.0;  // seconds, 0..2
    double fall_ = 0.0;
    double riseStep_ = 0.0;
    double fallStep_ = 0.0;
    double riseCoef_ = 1.0;
    double fallCoef_ = 1.0;
    std::int32_t mode_ = kLinear;
};

}  // namespace vn
