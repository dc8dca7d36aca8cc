#pragma once
// The effects chain as the voice loop drives it. This build passes the buses straight to the
// output (bus A plus bus B, no effect in the path) while keeping the members the voice loop reads
// and writes; the chain with its eleven slots replaces it behind the same interface.
//
// Threads: everything runs on the thread that drives the engine; the walks on the audio thread.

#include <array>
#include <cstdint>

#include "../context.h"
#include "../sat_stage.h"

namespace vn {

class FxChain {
public:
    static constexpr std::int32_t kSlotCount = 11;
    static constexpr std::int32_t kScopeColumns = 64;
    static constexpr std::int32_t kModulationEnsemble = 3;  // modulation slot mode that runs the ensemble

    // The amplifier's idle byte, written once per block by the voice loop.
    struct AmpIdle {
        std::uint8_t idle = 0;
    };
    struct WahTap {
        std::uint8_t bypass = 1;
        float follower = 0.0f;  // the wah's envelope follower level
    };
    struct ModulationTap {
        std::uint8_t bypass = 1;
        std::int32_t mode = 0;  // 3: the slot runs the ensemble
        float lfoValue = 0.0f;
    };
    struct EnsembleTap {
        double lfoValue = 0.0;
    };
    // The voices' feedback-return meters: signal 0 into the feedback saturation stage, 1 out of it.
    struct FeedbackMeters {
        std::uint8_t enabled = 1;
        std::array<float, 2> peak{};
        std::int32_t column = 0;  // current scope column, 0..63
        std::array<std::array<float, 2>, kScopeColumns> minimum{};
        std::array<std::array<float, 2>, kScopeColumns> maximum{};
    };

    // Reads only the context's rate. The chain starts asleep. May allocate: prepare() only.
    void prepare(const Context& ctx) {
        sampleRate_ = ctx.rate;
        asleep_ = 1;
        idlePermitted_ = 0;
        amps_[0].idle = amps_[1].idle = 0;
        meters_.peak = {};
        meters_.column = 0;
        for (auto& c : meters_.minimum) c = {};
        for (auto& c : meters_.maximum) c = {};
    }

    // The six walks. [audio thread]
    float process(float in) { return in; }
    void processStereo(float in, float& left, float& right) { left = right = in; }
    void processStereo(float inLeft, float inRight, float& left, float& right) {
        left = inLeft;
        right = inRight;
    }
    float processBusesMono(float a, float b) { return a + b; }
    void processBusesStereo(float aLeft, float aRight, bool aStereo, float bLeft, float bRight, bool bStereo,
                            float& left, float& right) {
        if (!aStereo) aRight = aLeft;
        if (!bStereo) bRight = bLeft;
        left = aLeft + bLeft;
        right = aRight + bRight;
    }

    // The bus-A head's warmth and its per-channel output-buffer stages: the head never runs them,
    // the engine's output stage does while the warmth is not 0.
    struct HeadTap {
        float warmth = 0.0f;
        std::array<SatStage, 2> outputBuffer;
    };
    HeadTap headA_;

    // Written per block by the voice loop, or by the parameter catch-up.
    std::uint8_t idlePermitted_ = 0;
    std::uint8_t asleep_ = 1;
    std::array<std::uint8_t, kSlotCount> slotBus_{};  // 1: the slot runs on bus B
    std::uint8_t masterOn_ = 1;
    std::array<AmpIdle, 2> amps_{};  // left amplifier and its right twin
    WahTap wah_;
    ModulationTap modulation_;
    EnsembleTap ensemble_;
    FeedbackMeters meters_;
    double sampleRate_ = 48000.0;
};

}  // namespace vn
