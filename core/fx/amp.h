#pragma once
// The amplifier slot (slot 1 of the effects chain): the valve preamp, then, for the models that
// put their tone stack after it, a host-rate tone stack, a presence shelf and the output level.
// The chain holds a left amplifier and its right twin (same settings, own state), prepares both
// and skips a bypassed one.
//
// What the chain uses: prepare; processFull (only while not bypassed); bypass_; setIdle (once per
// block from the voice loop) and the preamp's meters, read and cleared once per meter window. The
// parameter catch-up drives everything through the setters.
//
// Threads: audio thread only (prepared inside the engine's prepare).

#include <cstdint>

#include "context.h"
#include "fx/amp_preamp.h"
#include "fx/amp_models.h"
#include "fx/amp_tone_stack.h"

namespace vn {

class Amp {
public:
    // The latency the plug-in reports for an engaged amplifier: the oversampling chain's
    // Preamp::kGroupDelay samples, rounded down.
    static constexpr int kLatencySamples = 81;

    Amp();

    // Reads only the context's rate: the presence shelf's rate (48 kHz for a rate that is not
    // positive), the preamp, the host-rate tone stack and the presence shelf, all with clear state.
    void prepare(const Context& ctx);
    // The preamp's idle-permitted flag for this block.
    void setIdle(bool idle) { preamp_.idle_ = idle ? 1 : 0; }

    // One sample: preamp, tone stack, presence, level. The chain calls it only while not bypassed.
    // [audio thread]
    float processFull(float x);
    // The chain's two twins, both engaged, one sample each: the same outputs as processFull on
    // each, their preamps interleaved. [audio thread]
    static void processPair(Amp& left, Amp& right, float& l, float& r);

    // Parameter setters: clamp, compare, recompute only on a change.
    // A new model re-derives the preamp (bounded Newton work) and resets its state.
    void setModel(AmpModel model);
    void setInputDb(float db) { preamp_.setInputDb(db); }
    void setDrive(float drive) { preamp_.setDrive(drive); }
    void setBass(float v) { setKnob(bass_, v); }
    void setMid(float v) { setKnob(mid_, v); }
    void setTreble(float v) { setKnob(treble_, v); }
    void setPresence(float v);
    void setSag(float v) { preamp_.setSag(v); }
    void setLevel(float v);
    // The effective amplifier quality (RenderQuality 0..4), which chooses the preamp's solvers.
    void setQuality(int q);

    Preamp preamp_;
    ToneStack toneStack_;  // at the host rate, for models that put it after the preamp
    std::int32_t model_ = 0;
    float bass_ = 0.5f, mid_ = 0.5f, treble_ = 0.5f;
    float presence_ = 0.0f;
    float pb0_ = 1.0f, pb1_ = 0.0f, pb2_ = 0.0f, pa1_ = 0.0f, pa2_ = 0.0f;
    float pz1_ = 0.0f, pz2_ = 0.0f;
    std::uint8_t bypass_ = 1;
    float level_ = 1.0f;
    std::uint8_t quality_ = 4;

private:
    // Recomputes the presence shelf from presence_ and presenceRate_ (nothing at presence 0).
    void updatePresence();
    // Clears the presence shelf's state.
    void clearPresence() { pz1_ = pz2_ = 0.0f; }
    // After the preamp: tone stack, presence, level.
    float finish(float y);
    // The knobs into the host-rate stack and the preamp's networks.
    void applyTone();
    void setKnob(float& knob, float v);

    double presenceRate_ = 48000.0;
};

}  // namespace vn
