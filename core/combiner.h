#pragma once
// The two-input combiner of the patch surface: attenuated A and B joined by one of seven formulas.

#include <cstdint>

#include "module.h"

namespace vn {

class Combiner final : public Module {
public:
    // Order of the combiner mode choice list; append only.
    enum class Mode : std::uint16_t { Add = 0, Sub = 1, Mul = 2, Amp = 3, XFade = 4, Min = 5, Max = 6 };

    int numIns() const override { return 2; }
    int numOuts() const override { return 1; }
    // in[0] is A, in[1] is B. [audio thread]
    void tick(const float* in, float* out) override;

    Mode mode_ = Mode::Add;
    float attenA_ = 1.0f;
    float attenB_ = 1.0f;
    float blend_ = 0.5f;
};

}  // namespace vn
