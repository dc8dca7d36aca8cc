#pragma once
// The engine behind every handle of the flat interface.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "arpeggiator.h"
#include "mod_routing.h"
#include "param_index.h"
#include "params.h"
#include "voice_manager.h"

namespace vn {

class Engine {
public:
    static constexpr std::int32_t kParamCount = 897;
    static constexpr std::int32_t kRouteSlots = 64;
    static constexpr std::int32_t kLegacyPairs = 5;
    // Output headroom: volume 1 gives -14 dB. This literal (bits 0x3e4c508b), not 10^(-0.7).
    static constexpr float kBusHeadroom = 0.199526f;
    static constexpr float kMasterMax = 1.0f / kBusHeadroom;
    static constexpr float kSoftClipThreshold = 0.75f;

    // One legacy selector-and-depth pair, migrated into a modulation route by the catch-up.
    struct LegacyPair {
        std::int32_t selector = -1;
        std::int32_t depth = -1;
        std::uint16_t destination = 216;  // one past the last destination while unbound
        std::uint8_t kind = 0;            // 0 jack selector, 1 value is the source, 2 cabinet-size list
        std::uint64_t selectorStamp = 0;
        std::uint64_t depthStamp = 0;
        std::int32_t boundSlot = -1;
        std::int32_t boundSource = -1;
    };

    struct HeldNote {
        std::uint16_t count = 0;  // 65535 is never incremented further
        float velocity = 0.0f;
        std::int32_t channel = -1;
        std::uint64_t order = 0;
    };

    // Registers the parameters and builds every member at its starting value; knows no rate yet.
    // Aborts when the registration disagrees with kParamCount.
    Engine();
    ~Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The preparation sequence shared by create and prepare. Not real-time.
    void prepare(double rate);

    // A write that takes effect at once, except for the nine quality parameters.
    void setParam(std::int32_t index, float value);

    // Renders n >= 1 samples (the interface checks the arguments): catch-up, voices, output stage.
    // `in` is the optional external mono input. [audio thread]
    void render(const float* in, float* out, int n);
    void renderStereo(const float* in, float* left, float* right, int n);

    // sign(y) x (0.75 + 0.25 tanh(4 (|y| - 0.75))) above the threshold; unchanged below it.
    static float softClip(float y);

    void setOutputSoftClip(bool on) { softClip_ = on; }
    // Copies pre-clip L/R and output L/R into out[0..3] and clears them. [any thread]
    void readPeaks(float* out);

    // Parameter catch-up steps.
    void catchUpParams();
    void applyParams();
    void applyPerformanceState();
    void applyPendingQuality();

    // Route operations, on the thread that drives the engine, between blocks. setModRoute places a
    // route in a slot (replacing the slot's route) and returns whether one was placed; out-of-range
    // and retired numbers are refused with nothing changed. clearModRoute empties a slot; an empty
    // or unknown slot is ignored. Every accepted change resets the modulation state and forces a
    // full application pass.
    bool setModRoute(ModSource source, ModDestination destination, int slot);
    void clearModRoute(int slot);
    // Whether the voices' noise output is patched to a jack or a route; stores and returns it.
    bool updateNoiseOutPatched();

    // Interns a text in the process-wide pool; the copy lives as long as the process.
    static const char* strdupStatic(const char* text);

    Params& params() { return params_; }
    const Params& params() const { return params_; }
    const ParamIndex& paramIndex() const { return p_; }
    VoiceManager& voiceManager() { return voices_; }

    std::int64_t appliedGen() const { return appliedGen_; }
    double clockRate() const { return clockRate_; }
    double clockSeconds() const { return clockSeconds_; }
    std::uint64_t sampleClock() const { return sampleClock_; }
    const std::array<LegacyPair, kLegacyPairs>& legacyPairs() const { return legacyPairs_; }
    const std::vector<std::int32_t>& jackParamIndices() const { return jackParams_; }
    const std::vector<std::int32_t>& audioJackParamIndices() const { return audioJackParams_; }
    const std::array<HeldNote, 128>& heldNotes() const { return heldNotes_; }
    const std::array<std::uint32_t, kRouteSlots>& routeSlots() const { return routeSlots_; }
    const Arpeggiator& arpA() const { return arpA_; }
    const Arpeggiator& arpB() const { return arpB_; }
    bool sustain() const { return sustain_; }
    std::int32_t splitKey() const { return splitKey_; }
    std::uint8_t arpDualMode() const { return arpDualMode_; }
    bool outputSoftClip() const { return softClip_; }
    bool noiseOutPatched() const { return noiseOutPatched_; }

private:
    bool isQualityParam(std::int32_t index) const;
    void renderVoices(const float* in, float* left, float* right, int n);
    float outputGain() const;
    float outputStage(float* x, int n, int channel, float gain);
    void raisePeak(int reg, float value);
    void finishBlock(const float* out, int n);
    void bindLegacyPairs();
    void buildJackParamIndices();
    void removeSlotRoute(std::size_t slot);
    void afterRouteChange();

    // Modulated flags of the block-rate pass: destinations 42..215, then the equaliser group.
    static constexpr std::size_t kBlockModFlagCount = kModDestCount - 42 + 1;

    std::uint64_t ensembleMigrationStamp_ = 0;
    std::uint64_t wahVoiceMigrationStamp_ = 0;
    std::array<LegacyPair, kLegacyPairs> legacyPairs_{};
    // Pre-clip L/R, output L/R. Written: audio thread (raised); read and cleared: any thread.
    std::array<std::atomic<float>, 4> peaks_{};
    std::array<std::uint8_t, kBlockModFlagCount> blockModFlags_{};
    Params params_;
    VoiceManager voices_;
    Arpeggiator arpA_;
    Arpeggiator arpB_;
    std::uint8_t arpDualMode_ = 0;
    std::int32_t splitKey_ = 60;
    bool pingPong_ = false;
    std::array<HeldNote, 128> heldNotes_{};
    std::uint64_t heldOrder_ = 0;
    bool sustain_ = false;
    float timbre_ = 0.0f;
    float pitchBend_ = 0.0f;
    float modWheel_ = 0.0f;
    float aftertouch_ = 0.0f;
    std::array<std::uint32_t, kRouteSlots> routeSlots_{};
    ParamIndex p_;
    double hostTempo_ = 120.0;
    std::array<float, 10> audioJackMemory_{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::uint16_t rejectedAudioJacks_ = 0;
    std::vector<std::int32_t> jackParams_;
    std::vector<std::int32_t> audioJackParams_;
    bool noiseOutPatched_ = false;
    std::int32_t lastBuiltinCab_ = 0;
    std::int64_t appliedGen_ = -1;
    std::int64_t pendingQuality_ = -1;
    std::array<std::uint64_t, 3> legacyQualityStamps_{};
    bool softClip_ = true;
    std::uint64_t sampleClock_ = 0;
    double clockSeconds_ = 0.0;
    double clockRate_ = 48000.0;
};

}  // namespace vn
