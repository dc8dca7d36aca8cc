#pragma once
// The plug-in's processor: the one object a host makes per plug-in instance. It builds the host
// parameters from the engine's registry, owns the engine handle and every structure the editor and
// the audio thread share, carries audio and MIDI into the engine block by block, saves and restores
// the state, reports latency and follows the page's and an MTS-ESP master's tunings.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include "AnalysisRing.h"
#include "HeldNoteMasks.h"
#include "MtsEspClient.h"
#include "PatchFiles.h"
#include "RouteSlots.h"
#include "SessionChangeNotice.h"
#include "TuningHandOver.h"
#include "UiNoteQueue.h"
#include "capi.h"

class VelorinAudioProcessor : public juce::AudioProcessor {
public:
    static constexpr int kParamCount = VN_PARAM_COUNT;
    static constexpr int kStateFormatVersion = 9;
    static constexpr int kChunk = 4096;  // the most the engine renders in one call

    struct PatchIdentity {
        juce::String id;
        juce::String name;
        bool edited = false;
    };

    struct TuningLoadResult {
        bool ok = false;
        juce::String name;
    };

    VelorinAudioProcessor();
    // Follows the given MTS-ESP client instead of the system one; it must outlive the processor.
    explicit VelorinAudioProcessor(velorin::MtsEspClient& mts);
    ~VelorinAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // juce::AudioProcessor
    const juce::String getName() const override { return "Velorin"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 8.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // setStateInformation, telling whether the block was used: false when it was unusable and
    // nothing changed.
    bool restoreState(const void* data, int sizeInBytes);

    // Sets the reported latency from the rig effects that are switched on; the host hears of it
    // only when it changes.
    void updateReportedLatency();

    // For the editor, on the message thread.
    TuningLoadResult loadTuningTextFromUi(bool scala, const juce::String& text, const juce::String& keyboardMap);
    // An identity the patch writer would refuse (patch_files_detail::isKeepableIdentity) is ignored.
    void setPatchIdentityFromUi(const juce::String& id, const juce::String& name, bool edited);
    // Writes one route slot (a disabled route clears it); a slot outside 0..63 is ignored.
    void setModRouteFromUi(int slot, const velorin::RouteSlot& route);
    // The player changed something the saved state holds (the two writers above note their own).
    void noteSessionChangeFromUi() noexcept { sessionChanges_.note(); }
    // Once per editor tick, and when an editor closes: tells the host (a VST3 host's dirty flag, an
    // LV2 host's state:StateChanged) of the first change of a burst (SessionChangeNotice).
    void tellHostOfSessionChanges();
    // Queues an on-screen note for the next block; false when it is outside 0..127 or the queue is full.
    bool queueUiNote(int note, float velocity, bool on) { return uiNotes_.push(note, velocity, on); }

    // What the editor reads.
    juce::AudioProcessorValueTreeState& parameterTree() noexcept { return parameters_; }
    vn_handle engine() const noexcept { return engine_.load(std::memory_order_acquire); }
    const velorin::AnalysisRing& analysis() const noexcept { return analysis_; }
    int activeVoices() const noexcept { return activeVoices_.load(std::memory_order_relaxed); }
    int refusedJacks() const noexcept { return refusedJacks_.load(std::memory_order_relaxed); }
    int lastNote() const noexcept { return lastNote_.load(std::memory_order_relaxed); }
    // The rate the engine was last prepared at (0 before the first prepare): the analysis ring's.
    double preparedRate() const noexcept { return preparedRate_.load(std::memory_order_relaxed); }
    const velorin::HeldNoteMasks& heldNotes() const noexcept { return heldNotes_; }
    velorin::RouteSlot route(int slot) const noexcept { return routes_.get(slot); }
    std::int32_t routingGeneration() const noexcept { return routingGeneration_.load(std::memory_order_acquire); }
    PatchIdentity patchIdentity() const;
    std::int32_t patchIdentityGeneration() const noexcept { return patchIdentityGeneration_.load(std::memory_order_acquire); }
    PatchFiles& patchFiles() noexcept { return *patchFiles_; }

private:
    // One host parameter as the audio thread reads it: a kind and a pointer, classified once.
    struct ParamSlot {
        enum Kind : std::int32_t { Float, Int, Bool, Choice };
        Kind kind = Float;
        juce::RangedAudioParameter* parameter = nullptr;
        float read() const noexcept;
    };

    enum LatencyParam { StompOn, StompMix, AmpOn, CabOn, FatOn, FatMode, FatDrive, RenderQuality,
                        StompBus, AmpBus, CabBus, FatBus, kLatencyParams };

    void classifyParameters();
    void pushParameters(vn_handle engine) noexcept;
    void pushRoutes(vn_handle engine) noexcept;
    void pushTempo(vn_handle engine) noexcept;
    void playUiNotes(vn_handle engine) noexcept;
    void handleMidi(vn_handle engine, const juce::MidiMessageMetadata& event) noexcept;
    void render(vn_handle engine, juce::AudioBuffer<float>& buffer, int outputs, int start, int end) noexcept;
    void pollMtsMaster(vn_handle engine) noexcept;
    void handOverUiTuning(vn_handle engine) noexcept;
    void resetPushMemories() noexcept;

    // Writer: prepareToPlay (create) and releaseResources (destroy); readers: the audio thread and
    // the editor, which tests it for null before every engine query.
    std::atomic<vn_handle> engine_{nullptr};

    velorin::MtsEspClient& mts_;
    void* mtsClient_ = nullptr;
    // MTS-ESP memories: audio thread only (and engine creation, which never overlaps a block).
    std::array<double, 128> mtsCache_{};
    bool mtsActive_ = false;
    std::int32_t mtsPollCountdown_ = 0;

    std::atomic<double> preparedRate_{0.0};
    std::array<float, kChunk> renderScratchL_{};
    std::array<float, kChunk> renderScratchR_{};
    std::array<float, kChunk> sidechainScratch_{};

    juce::AudioProcessorValueTreeState parameters_;
    std::array<ParamSlot, kParamCount> paramSlots_{};
    std::array<float, kParamCount> lastSentToEngine_{};  // audio thread
    std::array<std::int32_t, kLatencyParams> latencyParams_{};

    velorin::TuningHandOver uiTuning_;
    std::uint64_t uiTuningApplied_ = 0;  // audio thread
    double lastTempo_ = std::numeric_limits<double>::quiet_NaN();  // audio thread; NaN until a tempo was sent

    velorin::RouteSlots routes_;
    std::atomic<bool> routesDirty_{false};

    mutable juce::SpinLock patchIdentityLock_;
    PatchIdentity patchIdentity_;
    // Written by state restore, which some hosts call off the message thread; read by the editor.
    std::atomic<std::int32_t> patchIdentityGeneration_{0};

    // The player's changes and what the host has heard of them: noted and told on the message
    // thread, synced by the host's save and restore on theirs.
    velorin::SessionChangeNotice sessionChanges_;

    std::unique_ptr<PatchFiles> patchFiles_;
    // Written by the editor's route messages and by state restore; read by the editor.
    std::atomic<std::int32_t> routingGeneration_{0};

    // Single-writer statistics of the audio thread, read by the editor.
    velorin::AnalysisRing analysis_;
    std::atomic<std::int32_t> activeVoices_{0};
    std::atomic<std::int32_t> refusedJacks_{0};
    std::atomic<std::int32_t> lastNote_{-1};
    velorin::HeldNoteMasks heldNotes_;
    velorin::UiNoteQueue uiNotes_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelorinAudioProcessor)
};
