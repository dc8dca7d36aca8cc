#pragma once
// The three-voice bucket-brigade ensemble. It sounds through the modulation slot in ENSEMBLE mode
// (the chain calls it in the modulation's place); the chain's own ensemble slot (7) only passes.
// It has no silent step: the chain sleeps only while it is bypassed. This build carries the chain's
// contract with pass-through sample forms; the voices fill them in.
//
// What the chain uses: prepare; process (mono bus); processStereo (pair); bypassed_; the meter
// fields. The voice loop reads lfoValue_ once per block.
//
// Threads: audio thread only (prepare inside the engine's prepare).

#include <cstdint>

#include "context.h"
#include "fx/telemetry.h"

namespace vn {

class Ensemble {
public:
    // Reads only the context's rate; sizes the voices' lines. May allocate: prepare only.
    void prepare(const Context& ctx);
    // Clears the lines and the voices' states.
    void reset();
    // One sample of a mono bus; the input unchanged while bypassed. [audio thread]
    float process(float x);
    // One pair. [audio thread]
    void processStereo(float& left, float& right);

    // The first voice's LFO phase (cycles) and delay (samples), for the meters.
    double lfoPhase() const { return 0.0; }
    double delaySamples() const { return 0.0; }

    std::uint8_t bypassed_ = 1;
    double sampleRate_ = 48000.0;
    double lfoValue_ = 0.0;       // the first voice's last LFO value, for the voices
    MeterWindow outputMeter_{};  // the wet signal
};

}  // namespace vn
