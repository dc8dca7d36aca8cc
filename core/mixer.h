#pragma once
// The voice's eight-input mixer: per-input gains with a crosstalk floor, optional warmth through a
// saturation stage, a soft limit, and a side signal for the oscillators' stereo spread.
// Inputs: 0..3 oscillators 1..4, 4 noise, 5 feedback return, 6 external input, 7 spare source.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "module.h"
#include "sat_stage.h"
#include "soft_limit.h"

namespace vn {

class Mixer final : public Module {
public:
    static constexpr int kInputs = 8;
    static constexpr int kSpreadInputs = 4;

    // Allocates the warmth stage's state block. May allocate: construction only.
    Mixer() = default;

    void prepare(const Context& ctx) override;
    void reset() override;
    int numIns() const override { return kInputs; }
    int numOuts() const override { return 1; }
    // [audio thread] Never allocates. The plain sum is inline, so that the graph's direct call
    // multiplies its inputs where it gathers them. Spread, crosstalk and warmth are read as bits:
    // -0 takes tickWithFloor(), which gives the same.
    void tick(const float* in, float* out) override {
        if ((std::bit_cast<std::uint32_t>(crosstalk_) | std::bit_cast<std::uint32_t>(warmth_) | spreadOn_) != 0) {
            tickWithFloor(in, out);
            return;
        }
        float s = 0.0f;
        if (othersMuted()) {
            // A muted input adds a zero, which leaves a sum that starts at +0 as it is: the sum
            // is its first term, without the chain of seven additions behind it.
            s += freshInput(in[0]) * gain_[0];
        } else {
#pragma GCC unroll 8
            for (int i = 0; i < kInputs; ++i) s += freshInput(in[i]) * gain_[i];
        }
        if (std::fabs(s) > kLimitKnee) {
            putShaped(s, out);
            return;
        }
        out[0] = s;
        last_ = s;
    }
    // The spread path, or the crosstalk floor or warmth on the plain sum.
    void tickWithFloor(const float* in, float* out);
    // The spread path: main sum with mid weights and the side signal of the oscillators.
    void tickSpread(const float* in, float* out);

    // Limited to 0..1 (non-finite counts as 0); recomputes the warmth stage only on a change.
    // No allocation.
    void setWarmth(float w);
    // Equal-power spread of the four oscillators; amount scales the side weights. Returns whether
    // side_[1] or side_[2] is not 0 (callers ignore it).
    bool setOscSpread(bool on, const float* pans, float amount);

    float gain_[kInputs] = {};
    float crosstalk_ = 0.0f;  // 0..1
    float last_ = 0.0f;
    float warmth_ = 0.0f;  // only through setWarmth
    float mid_[kSpreadInputs] = {1.0f, 1.0f, 1.0f, 1.0f};
    float side_[kSpreadInputs] = {};
    float sideOut_ = 0.0f;  // read by the voice's second channel through a pointer
    std::uint8_t spreadOn_ = 0;
    SatStage sat_;

private:
    // An input the producer has just stored, read on its own: a wider load across several fresh
    // stores cannot be served from the store buffer and stalls until they reach the cache, on the
    // voice's critical path. The empty statement keeps the compiler from merging the loads.
    static float freshInput(float x) {
#if defined(__x86_64__)  // SSE registers are the baseline there
        asm("" : "+x"(x));
#endif
        return x;
    }
    // Whether inputs 1 to 7 are at gain +0 or -0, read as bits (a NaN gain is not muted). Their
    // inputs are finite: dormant ones read 0, the others are oscillators, noise and limited returns.
    bool othersMuted() const {
        std::uint32_t first;
        std::uint64_t rest[3];
        std::memcpy(&first, &gain_[1], sizeof first);
        std::memcpy(rest, &gain_[2], sizeof rest);
        return ((first | rest[0] | rest[1] | rest[2] | (rest[0] >> 32) | (rest[1] >> 32) | (rest[2] >> 32)) &
                0x7FFFFFFFu) == 0;
    }
    // Crosstalk floor: at full crosstalk every input leaks in at 0.05, even a muted one.
    void effectiveGains(float* g) const;
    // softLimit() leaves a sample up to this magnitude as it is.
    static constexpr float kLimitKnee = 3.0f;
    // Warmth (when on) and the soft limit, then the output. Out of line: tick() stores the usual
    // sample, which neither changes, without the call frame these need.
    void putShaped(float s, float* out);
};

}  // namespace vn
