#pragma once
// The amplifier slot (slot 1 of the effects chain): a valve preamp of triode stages with its tone
// network, a host-rate tone stack and a presence shelf. The chain holds a left amplifier and its
// right twin, prepares both itself (presence rate, preamp, tone stack, presence) and skips a
// bypassed one. This build carries the chain's contract with a pass-through processFull; the
// preamp models fill it in.
//
// What the chain uses: the preparation steps below; processFull (only while not bypassed); bypass_;
// the preamp's idle flag (written per block by the voice loop) and its meters, read and cleared
// once per meter window.
//
// Threads: audio thread only (prepared inside the engine's prepare).

#include <cstdint>

#include "context.h"
#include "fx/telemetry.h"

namespace vn {

class ToneStack {
public:
    // Recomputes the coefficients from the stored knobs and rate_.
    void updateCoeffs();
    // Clears the three states.
    void clear();

    double rate_ = 48000.0;
};

class Preamp {
public:
    // Reads only the context's rate; clears the idle flag, configures and resets.
    void prepare(const Context& ctx);

    double sampleRate_ = 48000.0;
    std::uint8_t idle_ = 0;  // no voice sounds in this block: written per block by the voice loop

    // Meters: the gained input and the output, and how many stage sub-samples clipped (grid current
    // or cut-off) out of how many ran.
    MeterWindow input_{};
    MeterWindow output_{};
    std::uint32_t clipEvents_ = 0;
    std::uint32_t clipChecks_ = 0;
    float railFraction_ = 1.0f;  // the supply rail factor, 0.2..1
};

class Amp {
public:
    // One sample: preamp, tone stack, presence, level. The chain calls it only while not bypassed.
    float processFull(float x);
    // Recomputes the presence shelf from the presence and presenceRate_.
    void updatePresence();
    // Clears the presence shelf's state.
    void clearPresence();

    std::uint8_t bypass_ = 1;
    Preamp preamp_;
    ToneStack toneStack_;  // the stack at the host rate, for models that put it after the preamp
    double presenceRate_ = 48000.0;
};

}  // namespace vn
