#pragma once
// The voltage-controlled amplifier: VCA 1 and 2 as graph nodes, two more on the patch surface.

#include <algorithm>
#include <cstdint>

#include "module.h"

namespace vn {

class Vca final : public Module {
public:
    // Order of the response choice list; append only.
    enum Response : std::int32_t { kLinear = 0, kExp = 1 };

    int numIns() const override { return 2; }
    int numOuts() const override { return 1; }
    // in[0] the signal, in[1] the control voltage. [audio thread] The plain law is inline, so that
    // the graph's direct call computes it in place.
    void tick(const float* in, float* out) override {
        if (plain_ != 0) {
            out[0] = in[0] * std::max(in[1], 0.0f);
            return;
        }
        tickLaw(in, out);
    }
    // Offset, the exponential law and the CV feed.
    void tickLaw(const float* in, float* out);

    // Derives `plain_` after the owner changed response, offset or CV feed.
    void refreshPlain() { plain_ = (response_ == kLinear && offset_ == 0.0f && cvFeed_ == 0.0f) ? 1 : 0; }

    std::int32_t response_ = kLinear;
    float offset_ = 0.0f;
    float expRangeDb_ = 32.0f;  // dB per unit of control below unity (6..120)
    float cvFeed_ = 0.0f;       // thousandths of the control voltage leaking into the output
    std::uint8_t plain_ = 1;    // set exactly when both laws reduce to x * max(c, 0)
};

}  // namespace vn
