#pragma once
// The delay slot (slot 8 of the effects chain): a modelled tape machine and three further modes
// (digital, reverse, multi-tap) with diffuser, ducker and ping-pong. It has no silent step: the
// chain sleeps only while it is bypassed. This build carries the chain's contract with pass-through
// sample forms; the modes fill them in.
//
// What the chain uses: prepare; process (mono bus); processStereo (pair); bypass_; the meter
// fields.
//
// Threads: audio thread only (prepare inside the engine's prepare).

#include <cstdint>

#include "context.h"

namespace vn {

class TapeDelay {
public:
    // Takes the context's rate unchanged; sizes and clears the memories. May allocate: prepare only.
    void prepare(const Context& ctx);
    // Clears every memory and state.
    void reset();
    // One sample of a mono bus; the input unchanged while bypassed. [audio thread]
    float process(float x);
    // One pair; unchanged while bypassed. [audio thread]
    void processStereo(float& left, float& right);

    // The current delay in milliseconds (48000 Hz assumed when the rate is not positive).
    double currentDelayMs() const { return 0.0; }
    // The mode's motion value for the meters; restarts the window's counts. [audio thread]
    float auxMotion() { return 0.0f; }

    std::uint8_t bypass_ = 1;
    double sampleRate_ = 48000.0;
    float loopPeak_ = 0.0f;  // the feedback loop's peak since the last telemetry read
};

}  // namespace vn
