#pragma once
// The stereo reverb engine behind the reverb slot: input drive and pre-delay, early reflections (the
// mode's taps, cross-faded with a 49-tap reflection bank that morphs between room shapes), two input
// diffuser chains, an eight-line feedback delay network with modulated lines and a two-band decay, a
// pitch-shifted shimmer loop, and an output stage with ducking, clarity, cuts, width, equal-power mix
// and a safety limiter. Ten modes configure the one structure; every mode keeps its own state.
// Their delay memories (lines, early field, diffusers) share one block sized for the largest mode:
// only the mode in use reads its memory, and a mode switched to starts from silence, so a memory of
// each would only hold what nothing reads again.
//
// All memory is allocated by the constructor, sized by the rate alone. process() reads the live
// block `params_` and works out what the block implies only when the block (or the mode) changed
// since the last call, so the slot's one-sample calls cost the signal path alone.
//
// Threads: one at a time; built where the slot is prepared, run on the audio thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fx/aurel_delay.h"
#include "fx/aurel_early.h"
#include "fx/aurel_params.h"
#include "fx/aurel_shifter.h"
#include "fx/aurel_tables.h"

namespace aurelis {

// The diffusers keep doubles: they are small, and they feed the quantising mode's loop.
struct Allpass {
    double* buffer = nullptr;  // in the modes' shared memory
    std::int32_t length = 0;
    std::int32_t index = 0;
    double gain = 0.0;
};

class Engine {
public:
    Engine(double rate, const Params& params, std::uint32_t seed);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Clears every signal state; the smoothed gains, the pre-delay, the mode and the pitch ratios stay.
    // Memory that nothing has written since it was built or cleared is not written again.
    void reset();
    // Starts again from `params` in place, exactly as an engine newly built from them, without
    // allocating. The memory is not cleared: call it only while the engine is silent, before it has
    // processed a sample since it was built or reset. [audio thread]
    void restart(const Params& params);
    // Takes over every state of `other`, an engine built at the same rate, so that this one goes on
    // exactly as it would: within the memory this one was built with, the memories of the mode in
    // use copied. False, nothing changed, when the two were built differently. [audio thread]
    bool copyStateFrom(const Engine& other);
    // n samples; inputs and outputs may share storage. The key inputs (may be null) feed the
    // detectors when externalKey is on. [audio thread]
    void process(const float* inL, const float* inR, float* outL, float* outR, int n,
                 const float* keyL = nullptr, const float* keyR = nullptr);

    struct Line {
        Ring<1> buffer;
        // The memory instead of `buffer` in a mode that quantises its loop: rounding the stored
        // values to float would move the quantiser's steps, which the loop then carries on.
        Ring<1, double> wideBuffer;
        std::int32_t write = 0;
        double delay = 0.0;  // samples, glides to its target
        double wanderTarget = 0.0;
        std::int32_t countdown = 0;
    };

    struct ModeState {
        struct TapS {
            double targetL, targetR, delayL, delayR;
            double gLL, gLR, gRL, gRR;
            double absorb;
        };
        struct BankEntry {
            double targetL, targetR, delayL, delayR;
            double tLL, tLR, tRL, tRR;  // target gains
            double gLL, gLR, gRL, gRR;  // current, gliding
            double absorb;
        };
        std::int32_t mode = 0;  // its row of modes()
        const ModeConfig* config = nullptr;  // that row
        // Where its lines, early field and diffusers lie: the start of the modes' shared memory,
        // and the bytes this mode uses of it.
        std::byte* memory = nullptr;
        std::size_t memoryBytes = 0;
        std::vector<Allpass> diffLeft, diffRight;
        std::array<Line, 8> lines;
        // The lines' damping and crossover low-pass states, side by side: the feedback runs the
        // lines in pairs, one per two-double lane.
        std::array<double, 8> damp{}, low{};
        // The lines' modulators, likewise in pairs: the sine's phase (radians), its sin and cos
        // turned by the phase step each sample and taken afresh at each wrap (the default build;
        // the exact-math build takes the sine of the phase), and the random wander with its step.
        std::array<double, 8> phase{}, sine{}, cosine{}, wander{}, wanderStep{};
        std::int32_t earlyLength = 0;
        Ring<4> early;  // frames of plain left, plain right, dark left, dark right
        double darkLeft = 0.0, darkRight = 0.0;
        std::int32_t savedEarlyWrite = 0;
        std::vector<TapS> taps;
        std::array<BankEntry, kBankTaps> bank{};
        double bankShape = -1.0;  // shape the bank was built for; -1 = never
        // The lane reads of the taps (left output, right output per tap) and of the bank, in the
        // default build. A glide that moved nothing in one sample moves nothing until its target
        // changes, so a settled group skips its glides and keeps its reads.
        std::vector<EarlyRead> tapReads;
        std::array<EarlyRead, 2 * kBankTaps> bankReads{};
        bool tapsSettled = false;
        bool tapsPaired = false;  // every tap reads both its outputs at one delay: one read each
        bool bankSettled = false;
        bool linesSettled = false;  // the lines' delays, likewise
    };

    // A mode's state at the engine's rate, its memories sized but not yet placed; restart gives it
    // its starting values.
    ModeState makeModeState(int mode) const;
    // Lays the state's memories out from `base` (when not null) and returns the bytes they take.
    static std::size_t placeModeMemory(ModeState& s, std::byte* base);
    // A mode's starting values for params_, its memory untouched.
    void startModeState(ModeState& s) const;
    // Silences the state and sets its glides to their targets; `memory` false leaves the buffers,
    // for a state known to hold only zeros.
    void clearModeState(ModeState& s, bool memory = true) const;
    void buildShapeBank(ModeState& s, double shape) const;
    // The taps' and the bank's glides for one sample, while not settled; refreshes the lane reads.
    void glideTaps(ModeState& s) const;
    void glideBank(ModeState& s) const;

    double sampleRate_;
    Params initial_;
    Params params_;  // the live block, written by the slot's owner
    std::uint32_t seed_;
    Random random_;
    std::int32_t predelayLength_;
    OwnedRing<2> predelay_;  // left, right
    std::int32_t predelayWrite_ = 0;
    double predelayNow_;
    std::vector<ModeState> modes_;
    std::unique_ptr<std::byte[]> modeMemory_;  // zeroed at construction
    std::size_t modeMemoryBytes_ = 0;
    std::int32_t activeMode_ = -1;
    std::int32_t earlyWrite_ = 0;
    std::array<std::unique_ptr<PitchShifter>, 4> shifters_;  // voice 1 L, R, voice 2 L, R
    std::int32_t shimmerLength_;
    OwnedRing<2> shimmer_;  // left, right
    std::int32_t shimmerWrite_ = 0;
    std::int32_t shimmerZeros_ = 0;  // zero frames written in a row: at the length, reads give 0
    double shimmerDelayNow_ = 0.0;
    double shimmerToneLeft_ = 0.0, shimmerToneRight_ = 0.0;
    double shimmerLowLeft_ = 0.0, shimmerLowRight_ = 0.0;
    double shimmerReturnLeft_ = 0.0, shimmerReturnRight_ = 0.0;
    double shimmerLowCoeff_;
    double shimmerToneCoeff_;
    double smoothCoeff_;
    double dryNow_, wetNow_;
    double widthNow_, outputNow_;
    double detector_ = 0.0;
    double duckGain_ = 1.0;
    double clarityNow_ = 0.0;
    double detectorAttack_, detectorRelease_;
    double keySplit_[2] = {0.0, 0.0};
    double wetSplit_[2] = {0.0, 0.0};
    double lowCutState_[2] = {0.0, 0.0};
    double highCutState_[2] = {0.0, 0.0};
    double gateEnv_ = 0.0, reverseEnv_ = 0.0;
    std::int32_t gateHold_ = 0, reverseHold_ = 0;
    std::int32_t reverseDrop_ = 0;     // samples left of a restarting swell's fall to 0
    double reverseDropStep_ = 0.0;     // its fall per sample
    double limiterGain_ = 1.0;
    double limiterRecover_;
    double modeFade_ = 1.0;
    double heldOut_[2] = {0.0, 0.0};
    double lastOut_[2] = {0.0, 0.0};

    // What the live block implies, worked out at the start of a call when the block or the mode
    // changed (bitwise compare against `preparedFor_`).
    struct Derived {
        double dryTarget, wetTarget, outputTarget;
        double driveGain, driveNorm;
        bool driving;
        double duckAttack, duckRelease;
        double predelayTarget;  // samples
        double dampCoeff;
        double crossoverCoeff, duckCoeff, lowCutCoeff, highCutCoeff, earlyCoeff;
        bool lowCutOn, highCutOn;
        double quantSteps;  // 0 = no quantiser
        double shimmerGain;
        bool secondVoice;
        double modDepth, modStep;
        double modStepCos, modStepSin;
        std::int32_t wanderInterval;
        double clarityFactor;
        double shimmerDelayTarget;  // samples
        double shapeStrength;
        double earlyCos, bankSin;
        bool bankInUse;
        double earlyScale;  // targets x this for the mode's own taps
        double lineTarget[8], lowGain[8], highGain[8];
        bool frozen;
        double earlyGain, lateGain;
        double gateAttack, gateRelease, reverseFall, reverseRise;
        std::int32_t gateHoldSamples, reverseHoldSamples, reverseDropSamples;
        double fadeStep, smoothStep;
    };
    Derived derived_{};
    Params preparedFor_{};
    bool preparedValid_ = false;
    bool silent_ = true;  // no sample processed since the engine was built or reset: memory all zeros

private:
    void switchModeIfAsked();
    void derive();
    void prepareCall();
};

}  // namespace aurelis
