#pragma once
// The modulation slot (slot 10 of the effects chain): chorus, flanger and phaser, swept by an
// internal sine or by four LFOs. In ENSEMBLE mode it passes the signal and the chain runs the
// ensemble in its place. This build carries the chain's contract with pass-through sample forms;
// the modes fill them in.
//
// What the chain uses: prepare; process (mono bus); processStereo (pair); advanceSilent on sleeping
// samples and restedWhileSilent in the sleep test; bypassed_ and mode_; the meter fields. The voice
// loop reads lfoValue_ once per block.
//
// Threads: audio thread only (prepare inside the engine's prepare).

#include <cstdint>

#include "context.h"
#include "fx/telemetry.h"

namespace vn {

class Modulation {
public:
    enum Mode : std::int32_t { kChorus = 0, kFlanger = 1, kPhaser = 2, kEnsemble = 3 };

    // Reads only the context's rate; sizes the delay lines. May allocate: prepare only.
    void prepare(const Context& ctx);
    // One sample of a mono bus; the input unchanged while bypassed or in ENSEMBLE. [audio thread]
    float process(float x);
    // One pair. [audio thread]
    void processStereo(float& left, float& right);
    // One sample while the chain sleeps: the smoothers and the sweep move on. [audio thread]
    void advanceSilent();
    // A further silent sample would change nothing (always while bypassed or in ENSEMBLE).
    bool restedWhileSilent() const { return true; }

    // The chorus or flanger delay of the last sample, in samples (left channel).
    double delayNow() const { return 0.0; }

    std::uint8_t bypassed_ = 1;
    std::int32_t mode_ = kChorus;
    double sampleRate_ = 48000.0;
    double sinePhase_ = 0.0;      // the sweep's phase in cycles, published as the LFO phase
    float lfoValue_ = 0.0f;       // the sweep's last value, for the voices
    MeterWindow outputMeter_{};  // the wet signal
};

}  // namespace vn
