#pragma once
// The reverb slot (slot 9 of the effects chain): vn::Plate keeps the slot's switch, its mirrored
// controls, the dry crossfade used at mix 0 and the tail meters the chain fills; vn::AurelReverb
// owns the reverb engine on the heap and the parameter block the catch-up writes. The reverb has no
// silent step: the chain sleeps only while the slot is bypassed.
//
// A new engine is built by prepare, and started again from the block when a structural field
// (pre-delay, size, width, mix, wet gain, output, shape, mode) changes after a prepare and before
// the first processed sample (a host restoring its state between prepare and the first block does
// this). Such a change only marks the engine stale; the one restart happens in place, without
// allocating, when the slot next processes while engaged, so a bypassed slot never restarts per
// change. Once audio has run, the engine follows every field through its own glides and mode
// switch.
//
// What the chain uses: prepare; processCore (mono bus); processStereoCore (pair); bypassed_; the
// tail meter fields, which the chain fills after every processed sample and the telemetry reads.
//
// Threads: audio thread only (prepare inside the engine's prepare, the only place that allocates).

#include <cstdint>
#include <memory>

#include "context.h"
#include "fx/aurel_engine.h"

namespace vn {

// The four characters "AURS" as a big-endian code: every engine starts its generator from it.
constexpr std::uint32_t kAurelSeed = 0x41555253u;

class AurelReverb {
public:
    // Reads only the context's rate (at least 1000 Hz); builds a new engine from target_. Allocates.
    void prepare(const Context& ctx);
    // Hands target_ to the running engine (clamped there). Between a prepare and the first sample,
    // a structural change marks the engine for one rebuild. [audio thread]
    void push();
    // Starts the engine again from target_, in place, when a structural change is waiting; never
    // allocates. [audio thread]
    void rebuildIfStale();
    // Takes over `other`'s engine state and parameter blocks, both prepared at the same rate; false,
    // nothing changed, otherwise. Never allocates. [audio thread]
    bool copyStateFrom(const AurelReverb& other);

    std::unique_ptr<aurelis::Engine> engine_;
    aurelis::Params built_;   // the block the current engine was constructed from
    double sampleRate_ = 48000.0;
    aurelis::Params target_;  // written by the catch-up, not clamped
    bool freshEngine_ = false;
    bool rebuildArmed_ = false;
    bool stale_ = false;      // a structural change waits for the rebuild
};

class Plate {
public:
    // Reads only the context's rate (at least 1000 Hz); clears the tail meters; builds and resets
    // the engine with the mirrored controls in place.
    void prepare(const Context& ctx);
    // One sample of a mono bus; the input unchanged while bypassed. [audio thread]
    float processCore(float x);
    // One pair; unchanged while bypassed. [audio thread]
    void processStereoCore(float& left, float& right);
    // Writes the mix control and the engine's mix; a bypassed or just-prepared slot jumps its dry
    // fade to the end value, so it starts at the new mix without a ramp.
    void setMix(float mix);
    // Becomes a copy of `other`, prepared at the same rate, that goes on exactly as it does (a
    // second voice of the slot); false, nothing changed, when the engines differ. Never allocates.
    // [audio thread]
    bool copyStateFrom(const Plate& other);

    std::uint8_t bypassed_ = 1;
    double sampleRate_ = 48000.0;
    float dryFade_ = 0.0f;  // 0 engine output .. 1 untouched input (while the mix is exactly 0)
    float fadeStep_ = 1.0f / 480.0f;

    // Tail meters of the slot's added signal (output minus input), filled by the chain: level, and
    // the part above a 2 kHz split.
    float tailPeak_ = 0.0f;
    double tailSquares_ = 0.0;
    std::int32_t tailCount_ = 0;
    float tailHighPeak_ = 0.0f;
    double tailHighSquares_ = 0.0;
    std::int32_t tailHighCount_ = 0;
    float tailSplit_ = 0.0f;
    float tailSplitCoeff_ = 0.0f;

    // The controls mirrored from the registry.
    float decay_ = 2.2f;
    float size_ = 1.0f;
    float damping_ = 0.35f;
    float diffusion_ = 0.75f;
    float mix_ = 0.35f;
    float width_ = 1.0f;

    bool justPrepared_ = false;
    AurelReverb reverb_;

private:
    void startRunning();
    // Moves the dry fade one step; returns the fade to apply (0 wet .. 1 dry).
    float stepDryFade();
};

}  // namespace vn
