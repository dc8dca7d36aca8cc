#pragma once
// "15-MODE": four-pole ladder whose output mixes the input and the four stages in fifteen
// weightings, with five drive characters.
// For now the model passes its input through unchanged; the fields the bank, the voice and the
// response probe reach are already in place.

#include <cstdint>

#include "filter_model.h"

namespace vn {

class Xpander final : public FilterModel {
public:
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4.2
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    std::int32_t mode_ = 3;            // row of the mode table, 0..14 (LP 24)
    std::int32_t driveCharacter_ = 1;  // 0 TUBE, 1 TAPE, 2 DIODE, 3 FOLD, 4 CLEAN; pushed by the bank
    float lastOutput_ = 0.0f;
};

}  // namespace vn
