#pragma once
// The saturation slot (slot 6 of the effects chain): four saturation modes with colour, body,
// transient shaping and optional oversampling. One object serves both channels of a pair. This
// build carries the chain's contract with pass-through sample forms; the modes fill them in.
//
// What the chain uses: prepare; process; processPair; advanceSilent on sleeping samples; bypass_;
// the meter fields, read and cleared once per meter window.
//
// Threads: audio thread only (prepare inside the engine's prepare).

#include <cstdint>

#include "context.h"

namespace vn {

class Fat {
public:
    // Reads only the context's rate (48000 when not positive); clears the state.
    void prepare(const Context& ctx);
    // One sample; the input unchanged while bypassed. [audio thread]
    float process(float x);
    // One pair, detectors linked; unchanged while bypassed. [audio thread]
    void processPair(float& left, float& right);
    // One sample while the chain sleeps: the detectors decay. [audio thread]
    void advanceSilent();

    std::uint8_t bypass_ = 1;
    double sampleRate_ = 48000.0;

    // Meters since the last telemetry read: the largest magnitude entering the curve, and the
    // extremes of the gain change and of the transient gain, dB.
    float driveMeter_ = 0.0f;
    float gainChangeMin_ = 0.0f;
    float gainChangeMax_ = 0.0f;
    float transientMin_ = 0.0f;
    float transientMax_ = 0.0f;
};

}  // namespace vn
