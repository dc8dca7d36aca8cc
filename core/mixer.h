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
        if (othersSilent()) {
            // A silent input adds a zero, which leaves a sum that starts at +0 as it is: the sum
            // is its first term, without the chain of seven additions behind it.
            s += in[0] * gain_[0];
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
    // The warmth another mixer was set to, taking its stage's settings rather than working them
    // out again when both run at one rate: what setWarmth(from.warmth_) gives. No allocation.
    void takeWarmth(const Mixer& from);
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

    // Inputs whose producer sleeps, so that they read +0 whatever their gain: bit i for input i
    // (input 0 is always summed). Written by the voice's dormancy refresh; until then none.
    void setSilentInputs(std::uint8_t mask) {
        for (int w = 0; w < 4; ++w) {
            std::uint64_t bits = 0;
            for (int h = 0; h < 2; ++h) {
                const int i = 2 * w + h;
                if (i != 0 && ((mask >> i) & 1u) == 0) bits |= std::uint64_t{0x7FFFFFFFu} << (32 * h);
            }
            heardGainBits_[w] = bits;
        }
    }

private:
    // An input the producer has just stored, read on its own: a wider load across several fresh
    // stores cannot be served from the store buffer and stalls until they reach the cache, on the
    // voice's critical path. The empty statement keeps the compiler from merging the loads.
    static float freshInput(float x) {
#if defined(__x86_64__)  // SSE registers are the baseline there
        asm volatile("" : "+x"(x));  // volatile: also never taken ahead of the branch it sits in
#endif
        return x;
    }
    // Whether each of inputs 1 to 7 is at gain +0 or -0 (read as bits: a NaN gain is not muted)
    // or reads the +0 of a sleeping producer: their terms are zeros (the inputs are finite).
    bool othersSilent() const {
        std::uint64_t g[4];
        std::memcpy(g, gain_, sizeof g);
        return ((g[0] & heardGainBits_[0]) | (g[1] & heardGainBits_[1]) | (g[2] & heardGainBits_[2]) |
                (g[3] & heardGainBits_[3])) == 0;
    }
    // The gain bits othersSilent() tests, as gain_ read in 64-bit words (little-endian: the even
    // input in the low half): every input's but input 0's and the silent ones'.
    std::uint64_t heardGainBits_[4] = {0x7FFFFFFF00000000ull, 0x7FFFFFFF7FFFFFFFull, 0x7FFFFFFF7FFFFFFFull,
                                       0x7FFFFFFF7FFFFFFFull};
    // Crosstalk floor: at full crosstalk every input leaks in at 0.05, even a muted one.
    void effectiveGains(float* g) const;
    // softLimit() leaves a sample up to this magnitude as it is.
    static constexpr float kLimitKnee = 3.0f;
    // Warmth (when on) and the soft limit, then the output. Out of line: tick() stores the usual
    // sample, which neither changes, without the call frame these need.
    void putShaped(float s, float* out);
};

}  // namespace vn
