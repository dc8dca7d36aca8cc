#pragma once
// The engine's voice section: the pool of 64 voices, the route pool, the effects chain, the
// decimators of the oversampled voice loop, the external-input stage, the oscilloscope ring and the
// modulation display record.
//
// Threads: every operation runs on the thread that drives the engine (the audio thread inside a
// render or note call, the host's thread inside create and prepare), except the reader sides of the
// display record (snapshots_.read) and of the oscilloscope ring, which run on the editor's thread.
// Like the voice, the manager keeps its state in public fields: the engine's note, controller and
// parameter passes read and write them directly.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "context.h"
#include "cpu_features.h"
#include "fast_math.h"
#include "fx/chain.h"
#include "kaiser_fir.h"
#include "map_gen.h"
#include "mod_matrix.h"
#include "mod_snapshot.h"
#include "scope_tap.h"
#include "three_slot.h"
#include "voice.h"

namespace vn {

struct TuningTable;

class VoiceManager {
public:
    static constexpr std::int32_t kPoolSize = 64;
    static constexpr std::int32_t kScopeMask = kScopeCapacity - 1;

    // Per-voice pan gains of the stereo path: the targets follow the pan, the smoothed gains glide
    // toward them one step per output sample.
    struct PanState {
        std::uint64_t noteId = 0;  // note identity the gains were last set for
        float pan1 = 0.0f, pan2 = 0.0f;
        float targetLeft1 = 1.0f, targetLeft2 = 1.0f;
        float targetRight1 = 1.0f, targetRight2 = 1.0f;
        float left1 = 1.0f, left2 = 1.0f;
        float right1 = 1.0f, right2 = 1.0f;
    };

    // Memories of one bus channel's DC blocker.
    struct DcState {
        float x1 = 0.0f;
        float y1 = 0.0f;
    };

    // The voices run a chunk of up to kChunk output samples each before the next voice takes its
    // turn, so that one voice's state stays in the cache while it ticks; what they share (the
    // input's and the hum's ticks, the follower) is worked out ahead for the chunk, and their sums
    // wait in the chunk's buffers. Each sum gathers the voices in the same order as a loop over
    // voices within each sample would, so the output is the same bit for bit.
    static constexpr int kChunk = 32;
    struct Chunk {
        float left[2][2][kChunk];   // bus sums by bus, tick and sample
        float right[2][2][kChunk];
        float feedback[2][kChunk];  // the feedback telemetry, driven input and curve output
        float input[kChunk];        // the external input, limited and scaled
        float ext[kChunk][2];       // the voices' share of it per tick
        float hum[kChunk][2];       // the contact hum per tick
        float follower[kChunk];     // the follower value the voices read
        int lastTicked;             // the last sample in which a voice ticked, -1 for none
    };

    // Bus channel order of the decimators and DC memories.
    enum BusChannel : std::int32_t { kALeft = 0, kARight = 1, kBLeft = 2, kBRight = 3 };
    // ext_route values.
    enum ExtRoute : std::uint16_t { kExtOff = 0, kExtVoice = 1, kExtFx = 2, kExtBoth = 3 };
    // The largest magnitude an external input sample keeps (+40 dBFS), before the input gain.
    static constexpr float kExtInputLimit = 100.0f;
    // env_follow_input values.
    enum FollowInput : std::int32_t { kFollowAuto = 0, kFollowExt = 1, kFollowSelf = 2 };

    // What the voice section calls back into, on the thread that drives it: the engine, which
    // owns the effects' modulation and every voice setting. [audio thread]
    class Owner {
    public:
        // At each point of the control grid, before the voices take what they share.
        virtual void onControlPoint() = 0;
        // With each voice readyVoice prepared, after its preparation: it applies the voice's
        // settings there as a quality change's full pass does.
        virtual void onVoiceReady(Voice& v) = 0;
        // With each stretch render() cut, once the voice loop has rendered it (the effects tap has
        // read it): n output samples in left and right (null for a mono stretch).
        virtual void onStretchRendered(float* left, float* right, int n) = 0;

    protected:
        ~Owner() = default;
    };
    void setOwner(Owner* owner) { owner_ = owner; }

    // Builds the route pool, the effects chain and the display slots; no voice exists yet.
    // May allocate: construction only.
    VoiceManager();
    ~VoiceManager();
    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;

    // Chooses the oversampling factor, rebuilds and prepares the 64 voices, designs the decimators
    // and prepares the effects chain at the host rate. Each voice is prepared at the other voice
    // rate first, so that it holds the tables, banks and delay memory of both factors. Routes and
    // held keys survive; sounding notes are lost with their voices. May allocate: prepare() only.
    void prepare(double hostRate);
    // Destroys every voice (a failed preparation's remains); prepare() builds them again.
    void releaseVoices();

    // A new render quality. False when it is out of range or unchanged, when it keeps the factor
    // (then it is stored), or when it needs another factor while a voice sounds (nothing changes).
    // True when the pool moved to the new factor. No voice sounds then, so none is prepared in
    // that block: each is marked and made ready (readyVoice) when it next starts, or a few per
    // block (readyWaitingVoices). [audio thread]
    bool setQuality(RenderQuality quality);
    // Prepares a marked voice again at the pool's context (it re-points at what prepare() built
    // for that factor and resets, with no allocation, lock or table build), then hands it to the
    // owner (onVoiceReady), which gives it every setting again. Does nothing for a voice that is
    // ready. [audio thread]
    void readyVoice(Voice& v);
    // Makes up to `most` marked voices ready, in pool order. [audio thread]
    void readyWaitingVoices(std::int32_t most);
    std::int32_t waitingVoices() const { return waitingVoices_; }

    // Selects the oscilloscope tap (0..20, anything else none) and re-points every voice's scope
    // root. [audio thread] Never allocates.
    void setScopeTap(std::int32_t tap);

    template <typename F>
    void forEachVoice(F&& f) {
        for (auto& v : voices_) f(*v);
    }

    // The owner's block (or a piece of it) through the voice loop at the pool's factor, in
    // stretches, each handed to the owner as it is done (onStretchRendered). While a route moves the
    // warmth, the owner's output stage takes new settings at the points of the control grid, so the
    // block is cut there and each stretch goes through the voice loop as a block of its own; else
    // the block is one stretch. Nothing runs for count <= 0. [audio thread]
    void render(const float* input, float* left, float* right, int count);

    // The voice loop for one block at oversampling factor N (1 or 2): input may be null, right is
    // null for a mono block. count <= 0 still runs the block set-up and the snapshot.
    // [audio thread] Allocates only when the pan states must follow a rebuilt pool.
    template <int N>
    void renderImpl(const float* input, float* left, float* right, int count);

    // The control grid: at every kControlPeriod-th sample of the engine's running count, whatever
    // the host's blocks, what the voices share is taken anew: the block-rate modulation of the
    // effects (the owner's onControlPoint), the pan targets and the effects' values the voices
    // read. So a route follows its source within a fixed number of samples at any block size.
    static constexpr std::int32_t kControlPeriod = 32;
    // Where the next block starts on the grid: the engine's count of samples rendered. [audio thread]
    void setControlPosition(std::uint64_t sample) { controlPhase_ = static_cast<std::int32_t>(sample % kControlPeriod); }

    // Every voice's mixer warmth, as the block-rate warmth moves it (the mixers clamp it).
    // [audio thread]
    void setMixerWarmth(float warmth);

    // Graph dormancy of the active voices and of two idle voices in rotation. [audio thread]
    void refreshDormancy();

    // Builds and publishes the modulation display record; followerOnVoices: the envelope follower
    // listened to the voices' own sum this block. With no voice sounding, the sources that move by
    // themselves and reach only the voices read 0 in it. [audio thread]
    void captureModSnapshot(bool followerOnVoices);

    // Source averages over the sounding voices and the summed amount of each block-rate
    // destination; returns how many voices it averaged. [audio thread]
    std::int32_t updateGlobalModulation();

    // The voice tests: busy (sounding) while the amplitude envelope runs, or a linked envelope
    // does; gated while one of them runs outside its release.
    static bool isBusy(const Voice& v) { return v.busy(); }
    static bool isGated(const Voice& v);

    // ------------------------------------------------------------------------------------------
    // Allocation. Every operation below runs on the thread that drives the engine and allocates
    // nothing while the key lists stay within their reserved 128 entries.
    // ------------------------------------------------------------------------------------------

    // voice_mode values and note_priority values.
    enum VoiceMode : std::uint16_t { kPoly = 0, kMono = 1, kLegato = 2, kDuo = 3 };
    enum NotePriority : std::uint16_t { kLast = 0, kLow = 1, kHigh = 2 };
    // steal_policy values.
    enum StealPolicy : std::int32_t { kStealOld = 0, kStealQuiet = 1, kStealLow = 2, kStealHigh = 3 };

    // Most gated voices the pool may hold: min(max(1, poly), pool, 32).
    std::int32_t budget() const;
    // Voices started for one note: min(max(1, poly), pool, stack, 32).
    std::int32_t perNote() const;
    // Releasing voices allowed before the oldest is reused: min(max(1, poly) - 1, release poly).
    std::int32_t releaseLimit() const;
    // voiceMode_, with DUO counted as POLY while an MPE zone is active.
    std::uint16_t effectiveMode() const;

    // Note-on and note-off; the mono modes forward to monoNoteOn / monoNoteOff.
    void noteOn(int note, float velocity);
    void noteOff(int note);
    // The channel forms: a note keeps its MPE channel on its voices.
    void noteOn(int note, float velocity, int channel);
    void noteOff(int note, int channel);
    // Releases the voices of note on channel; the key stays held while another channel sounds it.
    void releaseChannelNote(int note, int channel);
    void sustainPedal(bool down);
    // Releases whole notes by the steal policy until the gated voices fit the budget (after a change
    // of poly, stack or divide); in divide mode the voices are re-balanced instead.
    void enforceVoiceBudget();

    // A voice to steal, or null. gatedOnly skips releasing voices; protectHeld skips voices whose
    // key is still down. Voices of the incoming note and, for LO and HI, of the protected lowest or
    // highest gated note are spared while another candidate exists.
    Voice* selectVictimInClass(int note, bool gatedOnly, bool protectHeld);
    // The oldest releasing voice when more voices release than the release limit allows, else null.
    Voice* selectExcessReleasingVoice();
    // Not releasing and its note is among the held keys.
    bool voiceKeyHeld(const Voice& v) const;
    // Some gated voice plays note.
    bool noteIsGated(int note) const;
    // Releases the note's gated voices and forgets it as pedal-sustained.
    void gateNoteVoices(int note);
    // Gives every voice the starts-from-silence flag and the leader a following envelope copies.
    void armEnvTriggerContext(bool startsFromSilence);

    // The mono modes (MONO, LEGATO, DUO) and divide.
    void monoNoteOn(int note, float velocity);
    void monoNoteOff(int note);
    void monoAssign(int note, float velocity, bool retrigger, bool legato, bool fromRelease);
    void reconcileDivide();

    // Back to the voice's own pitch: no second note, no second glide.
    static void dropDuoNote(Voice& v);

    std::int32_t poolCount() const { return static_cast<std::int32_t>(voices_.size()); }
    Voice& voice(std::int32_t i) { return *voices_[static_cast<std::size_t>(i)]; }
    const Voice& voice(std::int32_t i) const { return *voices_[static_cast<std::size_t>(i)]; }
    const Context& context() const { return context_; }
    // The voice rate (host rate x factor) for readers on other threads. [any thread]
    double voiceRate() const { return voiceRate_.load(std::memory_order_relaxed); }
    ModMatrix& modMatrix() { return modMatrix_; }
    const ModMatrix& modMatrix() const { return modMatrix_; }

    // Appends one sample to the oscilloscope ring. [audio thread]
    void appendScope(float value) {
        const std::uint32_t w = scopeWrite_.load(std::memory_order_relaxed);
        scopeRing_[w & kScopeMask].store(value, std::memory_order_relaxed);
        scopeWrite_.store(w + 1, std::memory_order_release);
        const std::uint32_t c = scopeCount_.load(std::memory_order_relaxed);
        if (c < static_cast<std::uint32_t>(kScopeCapacity)) scopeCount_.store(c + 1, std::memory_order_release);
    }

    // ==========================================================================================
    // State, in the order of the data model.
    // ==========================================================================================
    std::uint64_t dormancyCursor_ = 0;
    Context context_{96000.0, 2, static_cast<std::uint8_t>(RenderQuality::Studio)};
    std::vector<std::unique_ptr<Voice>> voices_;
    std::unique_ptr<Formant::VowelMemo> vowelMemo_;  // the voices' FORMANT models share it
    std::unique_ptr<Exp2Pool> powPool_;              // the voices' powers of two share it
    ModMatrix modMatrix_;
    std::array<float, kModSourceCount> sourceAverage_{};
    std::array<float, kModDestCount> globalModulation_{};
    MapGen mapGen_;  // the mapping table block (values, steps, mode) every voice points at
    float arpMod_ = 0.0f;
    float arpVelocity_ = 1.0f;
    float arpGate_ = 0.0f;
    std::array<DcState, 4> dcState_{};
    float dcCoefficient_ = 0.9993457f;  // exp(-2 pi 5 / 48000)
    std::uint8_t dcBlockOn_ = 1;
    std::array<KaiserFir, 4> decimators_{};
    std::vector<PanState> panStates_;
    float panSmoothing_ = 0.0f;
    float voicePan_ = 0.0f;
    float voiceSpread_ = 0.0f;
    std::uint8_t oscSpreadOn_ = 0;
    float outAPan_ = 0.0f;
    float outBPan_ = 0.0f;
    std::uint8_t outBOn_ = 0;
    std::int32_t outABus_ = 0;
    std::int32_t outBBus_ = 0;
    std::uint64_t noteOnCount_ = 0;
    std::int32_t waitingVoices_ = 0;  // voices marked by a quality change and not yet ready
    Owner* owner_ = nullptr;
    std::int32_t controlPhase_ = 0;  // samples since the last point of the control grid
    // The owner's control point has nothing left to move while no voice sounds (no effect amount
    // ramps, and the last point averaged no voice): silent blocks may then pass its points by.
    // Written by the owner. [audio thread]
    std::uint8_t controlSettled_ = 1;
    std::uint8_t wasStereo_ = 0;
    std::uint8_t wasVoiceOnB_ = 0;  // the previous block fed voice output to bus B
    FxChain fx_;
    double followerRate_ = 48000.0;
    float followAttack_ = 0.01f, followRelease_ = 0.1f;
    float followOptical_ = 1.0f;
    std::array<float, 4> followCoefficients_{};  // attack, release, 0.5 s rise, 2 s fall
    float followFast_ = 0.0f, followSlow_ = 0.0f, followerValue_ = 0.0f;
    std::int32_t followInput_ = kFollowAuto;
    float selfSum_ = 0.0f;
    KaiserFir extUpsampler_{};
    std::uint8_t wasExtVoice_ = 0;  // the previous block divided an input among the voices
    float extToVoice_ = 0.0f;
    float followerToVoice_ = 0.0f;
    std::array<float, 2> extTicks_{};
    float wahFollowerToVoice_ = 0.0f;
    float modFxLfoToVoice_ = 0.0f;
    double humPhase_ = 0.0;
    double humIncrement_ = 0.0;
    float humToVoice_ = 0.0f;
    std::array<float, 2> humTicks_{};
    std::uint8_t contactOn_ = 0;
    std::uint16_t extRoute_ = kExtOff;
    float extGain_ = 1.0f;
    std::vector<std::uint32_t> activeList_;
    Chunk chunk_{};
    std::vector<std::int32_t> heldKeys_;
    std::vector<std::int32_t> pedalNotes_;
    std::uint8_t sustain_ = 0;
    float alternate_ = -1.0f;
    std::int32_t poly_ = 8;
    std::int32_t stack_ = 1;
    std::int32_t poolSize_ = kPoolSize;
    std::int32_t releasePoly_ = 2;
    std::uint8_t repedal_ = 1;
    std::uint8_t divide_ = 0;
    std::int32_t stealPolicy_ = 0;
    std::uint16_t voiceMode_ = 0;
    std::uint16_t notePriority_ = 0;
    std::int32_t currentChannel_ = -1;
    std::uint8_t keepHeldList_ = 0;
    std::vector<std::uint8_t> noteChannel_;
    std::vector<float> noteVelocity_;
    std::uint8_t mpeActive_ = 0;
    const TuningTable* tuningTable_ = nullptr;
    std::int32_t masterTranspose_ = 0;
    double masterFineTune_ = 0.0;
    std::int32_t lastMonoNote_ = -1;
    std::array<double, 8> stackTunes_{};
    std::uint8_t customStackTune_ = 0;
    std::uint64_t nextNoteId_ = 1;

    // The modulation display record; written by the audio thread, read by the editor's thread.
    ThreeSlotExchange<ModSnapshot> snapshots_;

    // The oscilloscope. Written by the audio thread; the ring, its positions and the header values
    // are read by the editor's thread, so they are atomics (relaxed data, release on the positions).
    std::array<std::atomic<float>, kScopeCapacity> scopeRing_{};
    std::atomic<std::uint32_t> scopeWrite_{0};
    std::atomic<std::uint32_t> scopeCount_{0};
    std::atomic<float> scopeRate_{0.0f};
    std::atomic<std::int32_t> scopeTap_{-1};
    std::atomic<std::int32_t> scopeVoice_{-1};
    std::atomic<std::uint8_t> scopeLive_{0};
    std::uint32_t scopeSeenGeneration_ = 0;
    std::int32_t requestedTap_ = -1;
    std::atomic<std::uint32_t> tapGeneration_{0};  // written: engine thread; read: audio thread, editor
    // context_.rate, mirrored for the filter-response calls. Written: engine thread (prepare, quality
    // change); read: the editor's thread.
    std::atomic<double> voiceRate_{96000.0};
    // Whether the voice loop steps the filter-1 calls of every grouped model (voice_loop_groups.h) of
    // several voices together in vector lanes (the processor has AVX2, and not the exact-math build).
    // Tests clear it to compare with the one-voice-at-a-time loop. Engine thread only.
    bool groupedFilterLanes_ = cpu::kHasAvx2 && !fast_math::kExact;
    // Output samples each voice runs before the next voice takes its turn, 1..kChunk. Tests set 1
    // to compare with the voices run in step, sample by sample. Engine thread only.
    int chunkLimit_ = kChunk;
    // Whether a block with nothing sounding may take renderQuiet, and how many have since prepare.
    // Tests clear it to compare with the voice loop. Engine thread only.
    bool quietBlocks_ = true;
    std::uint64_t quietBlocksRendered_ = 0;

private:
    // Block-level parts of the voice loop.
    struct Block;
    // What the whole block shares, in this order: the input's routes, the active voices and their
    // dormancy, the filter groups, the follower's plan, the chain's idle permission, the scope tap,
    // the buses and the scope's voice.
    template <int N>
    void setUpBlock(Block& b, const float* input, const float* right);
    void routeInput(Block& b, bool hasInput);
    void planFollower(Block& b) const;
    void takeScopeTap(Block& b);
    // Stereo or mono, the outputs' buses, and bus B's and the right channels' filters where they
    // start; in stereo the pan targets of new notes.
    void setUpBuses(Block& b, bool hasRight);
    void pickScopeVoice(Block& b);
    void computePanTargets(std::size_t index);
    // The work of a point of the control grid, before the voices tick past it.
    void controlPoint(const Block& b);
    // Samples from the next one to render up to the next point of the grid, 1..kControlPeriod.
    std::int32_t samplesToControlPoint() const { return kControlPeriod - controlPhase_; }
    // The effects' values the voices read, as a point of the control grid takes them.
    void takeEffectValues();
    void chooseScopeVoice();
    float followerStep(float f);
    // A voice's pan state one smoothing step on (stereo blocks), and one voice sample onto the
    // chunk's bus sums of tick k at sample i.
    template <bool kOut2>
    PanState* stepPan(std::uint32_t idx, float smoothing);
    template <bool kStereo, bool kOut2>
    static void sumVoice(const Voice& v, float o1, const PanState* ps, bool spread, std::int32_t busA, std::int32_t busB,
                         int k, int i, Chunk& c);
    // Ticks every active voice N times per sample over the chunk's n samples into its sums; with
    // `meters`, also sums the feedback telemetry of the voices still busy after their ticks.
    template <int N, bool kStereo, bool kOut2, bool kScope>
    void tickVoices(const Block& b, int n, bool meters);
    // The same, the voices in groups of lane_group::kLanes whose filter-1 calls of one grouped model
    // tick together (its tickGroup; the models in voice_loop_groups.h): every voice ticks to its
    // filter 1, the groups' filters step, then each voice ticks on. Voices share nothing within a
    // sample, so the output is the same bit for bit.
    template <int N, bool kStereo, bool kOut2, bool kScope>
    void tickVoiceGroups(const Block& b, int n, bool meters);
    // The shared values of sample i's tick k, as the voices read them.
    template <int N>
    void feedVoices(const Block& b, int i, int k);
    // The chunk's n samples of what the voices share, ahead of them: the external input from
    // input[from] on, the follower when the voices do not feed it, the voices' share of the input
    // and the contact hum.
    template <int N>
    void shareInputs(const Block& b, const float* input, int from, int n);
    // The chunk's bus sums cleared, the voices ticked over its n samples, and the shared values as
    // the last tick left them.
    template <int N, bool kStereo, bool kOut2, bool kScope>
    void runVoices(const Block& b, int n, bool meters);
    // Sample i of the chunk's buses, decimated and DC-blocked.
    struct BusSample;
    template <int N, bool kStereo>
    BusSample busSample(const Block& b, int i);
    // The buses through the effects chain into output sample o.
    template <bool kStereo>
    void runChain(const Block& b, const BusSample& s, float* left, float* right, int o);
    // The block's samples in chunks ending at the control grid's points: the shared inputs, the
    // voices, then per sample the buses and the effects chain.
    template <int N, bool kStereo, bool kOut2, bool kScope>
    void renderSamples(Block& b, const float* input, float* left, float* right, int count);
    // What the block set-up decided that a block with no voice busy and no input routed needs.
    struct QuietBlock {
        bool stereo = false;         // the buses run as pairs
        bool voiceOnB = false;       // bus B's decimators and DC blockers run
        bool busB = false;           // the chain walks two buses
        bool followerSteps = false;  // the follower steps on the buses' own sum
        std::int32_t ringTap = -1;
    };
    // Such a block when the buses also hold nothing but silence (voice_quiet.cpp): every state
    // and output as the voice loop would leave them, in a fraction of its work. False, with
    // nothing done, when the buses still hold sound. [audio thread]
    template <int N>
    bool renderQuiet(const QuietBlock& q, float* left, float* right, int count);
    // count follower steps on a silent input.
    void restFollower(int count);
    // After a block: the drift walks' steps the active voices counted, two voices at a time where
    // they counted as many (voice_drift_lanes.cpp). [audio thread]
    void settleDriftWalks();

    // Allocation helpers.
    std::int32_t countGated() const;
    std::int32_t countBusy() const;
    // Releases every gated voice playing note; returns how many.
    std::int32_t releaseNoteVoices(int note);
    // Stack detune (semitones) of slot i among count voices: a custom stack tune, else spread
    // evenly over 10 cents.
    double stackDetune(int slot, int count) const;
    // The voice's per-note fields after a start or a legato move.
    void tagVoice(Voice& v, float spread) const;
    void startVoice(Voice& v, int note, float velocity, double detune);
    // The held key the mono priority picks (the lowest, the highest or the newest).
    std::int32_t priorityKey(std::uint16_t priority) const;

    void resetOscilloscope();
    void resetHum();
    void resetFollowerCoefficients();
    void publishEmptySnapshot();
    bool busBInUse(bool voiceOnB) const;
    std::int32_t displayVoice(bool& sounding) const;
};

}  // namespace vn
