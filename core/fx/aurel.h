#pragma once
// The reverb slot (slot 9 of the effects chain): vn::Plate keeps the slot's switch, its mirrored
// controls, the dry crossfade used at mix 0 and the tail meters the chain fills; vn::AurelReverb
// owns the reverb engine on the heap and the parameter block the catch-up writes. The reverb has no
// silent step: the chain sleeps only while the slot is bypassed. This build carries the chain's
// contract with pass-through sample forms; the engine fills them in.
//
// What the chain uses: prepare; processCore (mono bus); processStereoCore (pair); bypassed_; the
// tail meter fields, which the chain fills after every processed sample and the telemetry reads.
//
// Threads: audio thread only (prepare inside the engine's prepare).

#include <cstdint>

#include "context.h"

namespace vn {

class AurelReverb {
public:
    // Reads only the context's rate; builds the engine. May allocate: prepare only.
    void prepare(const Context& ctx);
    // Hands the parameter block to the running engine.
    void push();

    double sampleRate_ = 48000.0;
};

class Plate {
public:
    // Reads only the context's rate (at least 1000 Hz); clears the tail meters.
    void prepare(const Context& ctx);
    // One sample of a mono bus; the input unchanged while bypassed. [audio thread]
    float processCore(float x);
    // One pair; unchanged while bypassed. [audio thread]
    void processStereoCore(float& left, float& right);

    std::uint8_t bypassed_ = 1;
    double sampleRate_ = 48000.0;
    AurelReverb aurel_;

    // Tail meters of the slot's added signal (output minus input), filled by the chain: level, and
    // the part above a 2 kHz split.
    float tailPeak_ = 0.0f;
    double tailSquares_ = 0.0;
    std::int32_t tailCount_ = 0;
    float tailSplit_ = 0.0f;
    float tailSplitCoeff_ = 0.0f;
    float tailHighPeak_ = 0.0f;
    double tailHighSquares_ = 0.0;
    std::int32_t tailHighCount_ = 0;
};

}  // namespace vn
