#pragma once
// The pedal slot (slot 0 of the effects chain): six oversampled circuit models in three component
// variants each. The chain holds a left pedal and its right twin; the twin runs only on a stereo
// pair. This build carries the chain's contract with pass-through sample forms; the circuits fill
// them in.
//
// What the chain uses: prepare; process on each sample (mono on the left object, each twin on a
// pair); advanceSilent on every sleeping sample; bypass_; the left object's meters, read and
// cleared once per meter window.
//
// Threads: audio thread only (prepare inside the engine's prepare).

#include <cstdint>

#include "context.h"

namespace vn {

class Stomp {
public:
    // Reads only the context's rate.
    void prepare(const Context& ctx);
    // One sample; returns the input unchanged while bypassed. [audio thread]
    float process(float x);
    // One sample while the chain sleeps: the glides and the settling move on. [audio thread]
    void advanceSilent();

    std::uint8_t bypass_ = 1;
    std::uint8_t engaged_ = 0;  // cleared by the catch-up while the chain's master switch is fully off
    double sampleRate_ = 48000.0;

    // Meters: the gained input's peak, the circuit's output peak, and how many of the circuit's
    // sub-samples clipped out of how many ran.
    float inputPeak_ = 0.0f;
    float circuitPeak_ = 0.0f;
    std::uint32_t clipCount_ = 0;
    std::uint32_t coreCount_ = 0;
};

}  // namespace vn
