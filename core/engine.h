#pragma once
// The engine behind every handle of the flat interface. It owns the voice section and answers its
// calls back (VoiceManager::Owner).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "arpeggiator.h"
#include "mod_routing.h"
#include "mpe_state.h"
#include "param_index.h"
#include "params.h"
#include "registry.h"
#include "tuning.h"
#include "voice_manager.h"

namespace vn {

struct ScalaParseResult;

class Engine final : private VoiceManager::Owner {
public:
    static constexpr std::int32_t kParamCount = kRegistryParamCount;
    static constexpr std::int32_t kRouteSlots = 64;
    static constexpr std::int32_t kLegacyPairs = 5;
    // Output headroom: volume 1 gives -14 dB. This literal (bits 0x3e4c508b), not 10^(-0.7).
    static constexpr float kBusHeadroom = 0.199526f;
    static constexpr float kMasterMax = 1.0f / kBusHeadroom;
    static constexpr float kSoftClipThreshold = 0.75f;
    // Voices a change of factor left unprepared that each render call makes ready, so the pool is
    // ready again within 16 blocks while no block prepares more than a few of them.
    static constexpr std::int32_t kVoicesReadiedPerBlock = 4;
    static constexpr std::int32_t kBuiltinTunings = 11;  // tuning_scale 1..11
    static constexpr std::int32_t kScaleFile = 12;       // tuning_scale FILE: the user tuning

    // One legacy selector-and-depth pair, migrated into a modulation route by the catch-up.
    struct LegacyPair {
        std::int32_t selector = -1;
        std::int32_t depth = -1;
        std::uint16_t destination = kModDestCount;  // one past the last destination while unbound
        std::uint8_t kind = 0;            // 0 jack selector, 1 value is the source, 2 cabinet-size list
        std::uint64_t selectorStamp = 0;
        std::uint64_t depthStamp = 0;
        std::int32_t boundSlot = -1;
        std::int32_t boundSource = -1;
    };

    // The voice-wide values of one application pass, read and converted once before the voices
    // take them (jack order: shape1, filter1, filter2, shape2, vca, outb, osc1_fm .. osc4_fm).
    struct VoiceParamSet {
        struct Slope {
            std::int32_t poles = 4;
            std::uint8_t highpass = 0;
            std::uint8_t bandpass = 0;
        };
        double cutoff[2] = {};
        float resonance[2] = {}, drive[2] = {};
        std::int32_t model[2] = {};
        float morph[2] = {};
        float keyTrack[2] = {};
        std::int32_t routing = 0;  // 0 SINGLE, 1 SERIES, 2 PARALLEL, 3 SPLIT
        float balance = 0.0f;
        float env[3][4] = {};  // attack, decay, sustain, release as stored
        float envToCutoff[2] = {};
        std::int32_t envSource[2] = {-1, -1};
        Slope slope[2];
        std::uint8_t trigger[3] = {};  // mono-triggered envelopes
        float jackValues[10] = {};
        std::int32_t jackSources[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        float outLevel[2] = {};
        std::int32_t outEnv[2] = {1, 1};
        float pitchRand = 0.0f, drift = 0.0f, filterDrift = 0.0f;
        std::uint8_t lfoDrift[2] = {};
        float analog = 0.0f;
        float velEnvLevel[3] = {}, velEnvRate[3] = {}, velRampLevel[2] = {}, velCutoff = 0.0f;
        std::int32_t envPersonality[3] = {};
        float envPunch[3] = {};
        std::uint8_t envLoop[3] = {};
        float envHold[3] = {};
        std::int32_t shapeCurve = 0;
        float shapeDrive = 1.0f, shapeMix = 0.0f;
        float feedback = 0.0f;
        std::int32_t feedbackSat = 0;
        float extLevel = 0.0f;
        double resetTime = 0.0, resetTrim = 0.0;
        float jitter = 0.0f, grit = 0.0f, sag = 0.0f, curve = 0.0f;
        double tempo = 0.0;
        float bendRange = 0.0f;
        std::uint8_t spreadActive = 0;
        float oscPan[4] = {};
        std::int32_t oscTuneMode[4] = {}, lfoTuneMode[3] = {};
        float oscTuneAmount[4] = {}, lfoTuneAmount[3] = {};
        double oscFixedHz[4] = {}, lfoFixedHz[3] = {};  // the HERTZ law, where the mode is HERTZ
        std::uint8_t jacksRemembered = 0;     // the jack values equal the refused configuration
        std::uint16_t rejectedAccumulator = 0;  // every voice ORs its refused jacks in
        std::uint8_t forced = 0;  // a forced pass: every derived setting is recomputed
    };

    // What the per-voice steps changed and still owe a recomputation for; the recomputations run
    // where the order asks for them, only when owed.
    struct VoiceApplyState {
        bool pitch = false;    // a pitch input moved: updatePitch
        bool sources = false;  // a selector or source switch moved: the patch-sources flag and the
                               // sources the voice computes
    };

    // arp_dual_mode: how notes are shared between arpeggiators A and B while both are on.
    enum ArpDualMode : std::uint8_t { kArpSingle = 0, kArpLayer = 1, kArpSplit = 2, kArpPingPong = 3 };

    struct HeldNote {
        std::uint16_t count = 0;  // 1 while the key is down, however often it was struck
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

    // The preparation sequence shared by create and prepare. Not real-time. An exception (out of
    // memory) leaves the engine unprepared: it renders silence until a later prepare succeeds.
    void prepare(double rate);
    // After a preparation failed: destroys the voices, some of which may never have been prepared,
    // so that no note reaches one. The engine stays silent until prepare succeeds.
    void releaseVoices();
    bool prepared() const { return prepared_; }

    // A write that takes effect at once, except for the nine quality parameters.
    void setParam(std::int32_t index, float value);

    // Renders n >= 1 samples (the interface checks the arguments): catch-up, voices, output stage.
    // `in` is the optional external mono input. [audio thread]
    void render(const float* in, float* out, int n);
    void renderStereo(const float* in, float* left, float* right, int n);

    // sign(y) x (0.75 + 0.25 tanh(4 (|y| - 0.75))) above the threshold; unchanged below it.
    static float softClip(float y);

    void setOutputSoftClip(bool on) { softClip_ = on; }

    // Mod wheel and aftertouch clamped into 0..1 and written into every voice; a non-finite value
    // keeps the previous one.
    void setModWheel(float value);
    void setAftertouch(float value);
    // Host tempo clamped into 20..999 bpm; followed into `tempo` unless the tempo source is MANUAL.
    void setHostTempo(double bpm);
    double hostTempo() const { return hostTempo_; }
    std::int32_t activeVoices() const;
    std::uint16_t rejectedAudioPatches() const { return rejectedAudioJacks_; }
    // The route a slot holds, or null for an empty slot or one outside 0..63.
    const ModMatrix::Route* slotRoute(int slot) const;
    // Copies pre-clip L/R and output L/R into out[0..3] and clears them. [any thread]
    void readPeaks(float* out);

    // The catch-up that makes pending writes effective, in its fixed order: legacy migrations,
    // the application pass, the pair migration, the pass again, the pending render quality. Run at
    // the top of every render and of every note-on below 128. [audio thread] Never allocates: a
    // quality change re-points the voices at what preparation built for both factors.
    void catchUpParams();

    // The application pass: returns at once unless the value generation moved since the last
    // pass; otherwise carries every stored value into every section, in a fixed order. Idempotent.
    void applyParams();
    // Bend, mod wheel, aftertouch, pedal and timbre into every voice, or into one.
    void applyPerformanceState();
    void applyPerformanceState(Voice& v);
    // What a change of factor gives every voice after preparing it (the voice's share of the full
    // pass, the performance state and the stage qualities), for one voice the voice manager has
    // just prepared at the new factor. [audio thread]
    void applyEverythingTo(Voice& v);
    // Resolves the render quality and the per-stage qualities by write stamps; a change of the
    // oversampling factor waits until every voice is idle and then applies every parameter again.
    void applyPendingQuality();

    // Effective qualities 0..4: filter slot 1 (slot <= 0) or 2, the amplifier, the pedal and the
    // voices' waveshapers.
    std::int32_t filterQuality(std::int32_t slot) const;
    std::int32_t ampQuality() const;
    std::int32_t stompQuality() const;
    std::int32_t shaperQuality() const;
    // The render quality the parameters ask for (the newer of render_quality and engine_quality).
    std::int32_t baseQuality() const;

    // The voice share of the pass: the prepared set, the per-voice application in its fixed order
    // (the model-specific filter settings included) and the combiner, run later in the pass. They
    // read the values the running pass took from the store, so they run only inside applyParams.
    void prepareVoiceParams(VoiceParamSet& set);
    void applyVoiceParams(Voice& v, VoiceParamSet& set);
    void applyFilterModelParams(Voice& v);
    void applyCombinerParams(Voice& v);

    // ---- Performance handlers: one event at a time on the audio thread, between block renders.
    // None allocates (a note-on's catch-up may re-point the voices for a pending quality). ----

    // Note-on without a channel and from MIDI (channel 0..15, anything else none). Notes outside
    // 0..127 are ignored; the catch-up runs first; a non-finite velocity sounds at 0.
    void noteOn(int note, float velocity);
    void noteOnCh(int note, float velocity, int channel);
    // Note-off without a channel and from MIDI.
    void noteOff(int note);
    void noteOffCh(int note, int channel);
    // The sustain pedal: holds voices, or the arpeggiators' notes while one is on.
    void pedal(bool down);
    // Channel-wide bend, -1..1.
    void setPitchBend(float bend);
    // Controllers 1, 64, 74, 120 and 123 and the MPE messages; false for a controller without a
    // meaning (nothing changes then).
    bool midiControlChange(int channel, int controller, int value);
    void midiPitchBend(int channel, int value);        // 0..16383, 8192 centre
    void midiChannelPressure(int channel, int value);  // 0..127
    void midiPolyPressure(int channel, int note, int value);
    // Controller 123: sounding voices release. Controller 120: every voice falls silent at once.
    void allNotesOff();
    void allSoundOff();
    // Plays every held key once on the voice manager, oldest first (the arpeggiators were switched
    // off while keys were down).
    void revoiceHeldNotes();

    // ---- MPE ----
    // Zone 1 (upper) or any other value (lower) gets `members` member channels (active from 1);
    // the other zone shrinks to make room. Releases every note, like every zone change.
    void configureMpe(int zone, int members);
    // After every zone reconfiguration: sounding notes release, every voice's expression and the
    // channel-wide bend, aftertouch and timbre return to rest.
    void onZoneChanged();
    // Every sounding voice's bend, pressure and timbre from its channel and zone.
    void refreshMpeExpression();
    // The voice mode is DUO and a zone is active, so DUO plays as POLY.
    bool mpeDuoSuspended() const;

    float pitchBend() const { return pitchBend_; }
    float modWheel() const { return modWheel_; }
    float aftertouch() const { return aftertouch_; }
    float timbre() const { return timbre_; }
    const MpeState& mpe() const { return mpe_; }

    // Route operations, on the thread that drives the engine, between blocks. setModRoute places a
    // route in a slot (replacing the slot's route) and returns whether one was placed; out-of-range
    // and retired numbers are refused with nothing changed. clearModRoute empties a slot; an empty
    // or unknown slot is ignored. Every accepted change resets the modulation state and forces a
    // full application pass.
    bool setModRoute(ModSource source, ModDestination destination, int slot);
    void clearModRoute(int slot);
    // Block-rate modulation of the effect destinations from the 216 summed amounts: a destination
    // with a non-zero amount takes its parameter's value plus the amount (or times 2^amount) into
    // its effect; one whose amount returned to 0 takes its parameter's value once. Never allocates.
    // [audio thread]
    void applyGlobalDestinations(const float* amounts);
    // Whether the voices' noise output is patched to a jack or a route; stores and returns it.
    bool updateNoiseOutPatched();

    // ---- Tuning (engine_tuning.cpp), on the thread that drives the engine. Nothing here
    // allocates; a load that fails keeps the tuning in force. ----

    // Parses a Scala scale with an optional keyboard map (null or empty: the default map, reference
    // note 60 at 261.6255653005986 Hz) and adopts the result. The first form measures each
    // zero-terminated text over at most 1 MiB.
    bool loadScl(const char* scl, const char* kbm, ScalaParseResult& r);
    bool loadScl(const char* scl, std::size_t sclLength, const char* kbm, std::size_t kbmLength, ScalaParseResult& r);
    // Copies the table into the user slot not in use, selects FILE through the stamped write and
    // re-pitches every voice.
    void adoptUserTuning(const TuningTable& table);
    // Forgets the user tuning and returns to 12-TET (tuning_scale 0), re-pitching every voice.
    void clearTuning();
    // The tuning_scale value in force: 0 12-TET, 1..11 a built-in scale, 12 FILE.
    std::int32_t appliedScale() const { return appliedScale_; }
    // "12-TET", a built-in scale's name or "FILE"; static text.
    const char* tuningName() const;
    // The table the voices follow, or null for 12-TET.
    const TuningTable* activeTuning() const { return activeTuning_; }
    bool userTuningLoaded() const { return userTuningLoaded_; }
    // Note clamped to 0..127: the active table's frequency, else 440 Hz equal temperament.
    double tuningNoteHz(int note) const;
    const TuningTable& builtinTuning(std::int32_t index) const { return builtinTunings_[static_cast<std::size_t>(index)]; }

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
    bool sustain() const { return sustain_.load(std::memory_order_relaxed); }  // [any thread]
    std::int32_t splitKey() const { return splitKey_; }
    std::uint8_t arpDualMode() const { return arpDualMode_; }
    bool outputSoftClip() const { return softClip_; }
    bool noiseOutPatched() const { return noiseOutPatched_; }
    std::uint16_t rejectedAudioJacks() const { return rejectedAudioJacks_; }
    double tempoBpm() const { return tempoBpm_; }

private:
    // The voice section's calls back: the block-rate modulation at each point of its control grid,
    // every setting for a voice it has just prepared again, and the output stage's warmth on each
    // stretch between points, with the settings the stretch's first point left.
    void onControlPoint() override { applyBlockRateModulation(); }
    void onVoiceReady(Voice& v) override { applyEverythingTo(v); }
    void onStretchRendered(float* left, float* right, int n) override;

    bool isQualityParam(std::int32_t index) const;
    void renderVoices(const float* in, float* left, float* right, int n);
    void warmOutput(float* x, int n, int channel);

    // ---- Arpeggiation (engine_arp.cpp, engine_apply_arp.cpp). [audio thread] ----
    // The block cut at every arpeggiator event; right is null for a mono block.
    void renderArp(const float* in, float* left, float* right, int n);
    // Plays every due event of both arpeggiators on the voice manager at offset samples into the
    // block, then hands A's step values to the voices.
    void drainArpEvents(int offset);
    // Passes the held keys between lowest and highest to arp, oldest first, once per key down.
    void seedArp(Arpeggiator& arp, int lowest, int highest);
    // SPLIT with both arpeggiators on: A takes the keys below the split key, B the others.
    bool arpSplitting() const;
    void seedArpFromHeldNotes();
    void seedArpBFromHeldNotes();
    // Sections of the application pass: the settings, then the start and stop of arpeggiation
    // given which arpeggiators were on before the settings.
    void applyArpSettings();
    void applyArpTransitions(bool wasA, bool wasB);
    // One arpeggiator switched off plays its last note-offs and lets the pedal go; one switched on
    // takes the pedal and the held keys.
    void switchArp(Arpeggiator& arp, bool wasOn);
    float outputGain() const;
    struct BlockGain {
        float from, to;
    };
    BlockGain blockGain();
    // The block's maxima: before the soft clip and at the output.
    struct StagePeaks {
        float pre = 0.0f, post = 0.0f;
    };
    StagePeaks outputStage(float* x, int n, BlockGain gain);
    void raisePeak(int reg, float value);
    void finishBlock(const float* out, int n);
    // Note-on and note-off of both forms; channel -1 for the forms without one.
    void noteOnImpl(int note, float velocity, int channel, bool channelForm);
    void noteOffImpl(int note, int channel, bool channelForm);
    void clearHeldNotes();
    // The notes with keys down, oldest first, into order; returns how many.
    std::size_t heldNotesOldestFirst(std::array<std::uint8_t, 128>& order) const;
    // An MPE zone is active: the voice manager's flag, which the zone changes keep up to date.
    bool mpeActive() const { return voices_.mpeActive_ != 0; }
    // Bend and pressure on a channel while a zone is active.
    void mpePitchBend(int channel, float bend);
    void mpeChannelPressure(int channel, float pressure);
    // One sounding voice's expression; channelWideRange is `pitch_bend_range` limited to 0..24.
    void refreshVoiceExpression(Voice& v, float channelWideRange);
    float channelWideBendRange() const;
    // Sounding voices release; the held and pedal-held key lists empty.
    void releaseSoundingVoices();
    void bindLegacyPairs();
    void buildJackParamIndices();
    void removeSlotRoute(std::size_t slot);
    void afterRouteChange();

    // The values the running pass applies: copied from the store once at its start, so that every
    // voice reads the same values with a plain load. An index outside the store reads as 0.
    float pv(std::int32_t index) const {
        return static_cast<std::uint32_t>(index) < static_cast<std::uint32_t>(kParamCount)
                   ? passValues_[static_cast<std::size_t>(index)]
                   : 0.0f;
    }

    // Sections of the application pass (engine_catchup.cpp, engine_apply_manager.cpp).
    void applyVoiceManagerSettings(const VoiceParamSet& set);
    void applyRouteDepths();
    void applyExternalInput();
    void applyBodyContact();
    void applyTuningScale();
    void applyMasterTuning();
    void applyMpeParams();
    // Points the engine, the voice manager and every voice at a table (null: 12-TET) and re-pitches.
    void useTuning(const TuningTable* table);
    void resolveBuiltinTunings();
    void publishRejectedJacks(const VoiceParamSet& set);
    // The stages of the per-voice application (engine_apply_voice.cpp, engine_apply_filters.cpp,
    // engine_apply_modulators.cpp), in the order applyVoiceParams runs them.
    void applyOscillatorParams(Voice& v, const VoiceParamSet& set, VoiceApplyState& st);
    void applyMixerParams(Voice& v, const VoiceParamSet& set);
    void applyFilterParams(Voice& v, const VoiceParamSet& set);
    void applyEnvelopeParams(Voice& v, const VoiceParamSet& set);
    void applyFilterEnvelopeParams(Voice& v, const VoiceParamSet& set, VoiceApplyState& st);
    void applyBendParams(Voice& v, VoiceApplyState& st);
    void applyOutputParams(Voice& v, VoiceParamSet& set);
    void applyCharacterParams(Voice& v, const VoiceParamSet& set, VoiceApplyState& st);
    void applyPatchModuleParams(Voice& v);
    void applySourceParams(Voice& v, VoiceApplyState& st);
    void applyLfoRateParams(Voice& v, const VoiceParamSet& set, std::int32_t k, VoiceApplyState& st);
    void applyLfoParams(Voice& v, const VoiceParamSet& set, VoiceApplyState& st);
    void applyLateVoiceParams(Voice& v, VoiceApplyState& st);
    // Per-stage qualities into every voice and effect (the last step of the quality resolution),
    // and into one voice.
    void applyStageQualities(std::uint64_t newestStamp);
    void applyStageQualities(Voice& v);

    // What the rig step of the pass needs besides the four objects of one side.
    struct RigPass {
        bool chainFullyOff = false;   // master switch off before this pass and its ramp at 0
        bool cabinetChanged = false;  // round(cab_ir) differs from the last applied cabinet
    };
    // Sections of the application pass that reach the effects chain (engine_apply_fx.cpp,
    // engine_apply_rig.cpp), in the order the pass runs them. Each writes its slot's binding rows
    // (fx/*_bindings.h) and the follow-ups that are not one setter per parameter.
    void applyFxBuses();
    void applyRigSets(bool chainFullyOff);
    void applyRigParams(Stomp& stomp, Amp& amp, CabT<128>& cab, Eq& eq, const RigPass& rig);
    void applyRoomWidth();
    void applyWahParams();
    void applyFatParams();
    void applyCompParams();
    void applyChainOrder();
    void applyModFxParams();
    void applyTapeParams();
    void applyPlateParams();
    void applyBusHeadParams();
    // Block-rate modulation (engine_global_dests.cpp): the equaliser's destinations as one group.
    void applyGlobalEq(const float* amounts);
    // At each point of the voices' control grid, while block-rate routes exist: the amounts ramp
    // toward the voices' sums and reach the effects.
    void applyBlockRateModulation();
    // The two readings of a slot's binding rows (engine_bindings.h). The pass writes rows
    // [First, Last) of a table into one target with the values it took from the store; the
    // block-rate modulation writes every modulated row of a table into its targets, both twins where
    // the table reaches two.
    template <const auto& Table, std::size_t First = 0,
              std::size_t Last = std::remove_cvref_t<decltype(Table)>::kRows, class T>
    void applyBindings(T& target);
    template <const auto& Table, class... T>
    void modulateBindings(const float* amounts, T&... targets);
    // A parameter's value in the store; an invalid index reads as 0.
    float storeValue(std::int32_t index) const { return params_.value(index); }

    // Legacy migrations (engine_migrations.cpp), each handling a newly written legacy parameter
    // once: the ensemble and the wah voice before the first pass of the catch-up, the selector-
    // and-depth pairs into routes before the second, the quality parameters at the start of the
    // pending-quality step.
    void migrateLegacyEnsemble();
    void migrateLegacyWahVoice();
    void migrateLegacyModPairs();
    void migrateLegacyQualityOnLoad();
    // A stamped write of the parameter's registered default; nothing for an absent parameter.
    void restoreDefault(std::int32_t index);

    // Modulated flags of the block-rate pass: one per destination from the first block-rate one,
    // then the equaliser group's.
    static constexpr std::size_t kEqGroupFlag = kModDestCount - kFirstBlockRateDest;
    static constexpr std::size_t kBlockModFlagCount = kEqGroupFlag + 1;

    std::uint64_t ensembleMigrationStamp_ = 0;
    std::uint64_t wahVoiceMigrationStamp_ = 0;
    std::array<LegacyPair, kLegacyPairs> legacyPairs_{};
    // Pre-clip L/R, output L/R. Written: audio thread (raised); read and cleared: any thread.
    std::array<std::atomic<float>, 4> peaks_{};
    std::array<std::uint8_t, kBlockModFlagCount> blockModFlags_{};
    // The block-rate amounts the effects hold: each ramps to a new sum of the voices in a straight
    // line over this time, so that neither a jumped source nor a note joining or leaving the
    // average moves an effect setting at once.
    static constexpr double kBlockRampSeconds = 0.010;
    struct BlockRamp {
        float target = 0.0f;   // the sum the ramp heads for
        float step = 0.0f;     // per point of the control grid
        std::int32_t left = 0;  // points until it lands
    };
    std::array<float, kModDestCount> blockAmounts_{};
    std::array<BlockRamp, kModDestCount> blockRamps_{};
    std::int32_t blockRampPoints_ = 1;  // the ramp's length in points of the control grid (prepare)
    std::int32_t blockVoices_ = 0;      // the voices the last point averaged
    Params params_;
    VoiceManager voices_;
    Arpeggiator arpA_;
    Arpeggiator arpB_;
    std::uint8_t arpDualMode_ = 0;
    std::int32_t splitKey_ = 60;
    bool pingPong_ = false;
    std::array<HeldNote, 128> heldNotes_{};
    std::uint64_t heldOrder_ = 0;
    // Written: engine thread (pedal); read: also the editor's thread (the arpeggiator frame).
    std::atomic<bool> sustain_{false};
    float timbre_ = 0.0f;
    float pitchBend_ = 0.0f;
    float modWheel_ = 0.0f;
    float aftertouch_ = 0.0f;
    MpeState mpe_;
    // The zone and member count the last pass configured; they start at the parameters' defaults,
    // so a fresh engine does not reconfigure its zones.
    std::int32_t appliedMpeZone_ = 0;
    std::int32_t appliedMpeMembers_ = 15;
    // Built-in tables, resolved at construction; a row that fails stays empty (12-TET).
    std::array<TuningTable, kBuiltinTunings> builtinTunings_{};
    // The user tuning alternates between two slots with each adoption.
    std::array<TuningTable, 2> userTunings_{};
    std::int32_t userSlot_ = 0;
    bool userTuningLoaded_ = false;
    const TuningTable* activeTuning_ = nullptr;
    std::int32_t appliedScale_ = 0;
    std::array<std::uint32_t, kRouteSlots> routeSlots_{};
    ParamIndex p_;
    double hostTempo_ = 120.0;
    std::array<float, 10> audioJackMemory_{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::uint16_t rejectedAudioJacks_ = 0;
    std::vector<std::int32_t> jackParams_;
    std::vector<std::int32_t> audioJackParams_;
    bool noiseOutPatched_ = false;
    double tempoBpm_ = 120.0;  // the arpeggiators' tempo as the last pass resolved it
    std::array<float, kParamCount> passValues_{};
    std::int32_t lastBuiltinCab_ = 0;
    std::int64_t appliedGen_ = -1;
    std::int64_t pendingQuality_ = -1;
    std::array<std::uint64_t, 3> legacyQualityStamps_{};
    bool softClip_ = true;
    bool prepared_ = false;  // the last preparation ran to its end
    float lastGain_ = 0.0f;    // the output gain the last block ended at
    bool gainPrimed_ = false;  // a block was rendered since the last preparation
    std::uint64_t sampleClock_ = 0;
    double clockSeconds_ = 0.0;
    double clockRate_ = 48000.0;
};

}  // namespace vn
