#pragma once
// A function generator of the patch surface: linear rise, timed hold at full, linear fall and an
// optional rest before it repeats. A rest of 20 s (the maximum) means it waits for a trigger.

#include <cstdint>

#include "module.h"

namespace vn {

class Ramp final : public Module {
public:
    enum State : std::uint32_t { kIdle = 0, kRise = 1, kHold = 2, kFall = 3, kRest = 4 };
    static constexpr float kNoRepeat = 20.0f;

    void prepare(const Context& ctx) override;
    void reset() override;
    int numIns() const override { return 0; }
    int numOuts() const override { return 1; }
    // [audio thread] Never allocates.
    void tick(const float* in, float* out) override;

    // Recomputes the slopes after the owner changed up_ or down_.
    void updateSteps();
    // Starts the rise from the current level (note-on).
    void trigger() { state_ = kRise; }
    // Idle without repeating: a tick would change nothing, as its output already holds the level.
    bool resting() const { return state_ == kIdle && !(rest_ < kNoRepeat); }

    double sampleRate_ = 48000.0;
    double value_ = 0.0;  // 0..1
    double upStep_ = 0.0;
    double downStep_ = 0.0;
    float up_ = 0.1f;    // seconds
    float hold_ = 0.0f;  // seconds
    float down_ = 0.3f;  // seconds
    float rest_ = kNoRepeat;  // seconds
    std::uint32_t state_ = kIdle;
    std::int32_t holdCount_ = 0;
    std::int32_t restCount_ = 0;
    float out_ = 0.0f;
};

}  // namespace vn
