#pragma once
// One voice of the pool: every module held by value, a graph over fifty of them and its compiled
// run, re-patchable through ten audio jacks; the voice's modulation sources and per-voice route
// sums, its analogue drift and circuit bends, its pitch and glides; its note life cycle, the
// per-sample tick with the destinations it applies, the display captures and graph dormancy.
//
// Threads: the voice belongs to the thread that drives the engine. prepare() and the constructor
// may allocate; everything else, the audio-jack recompile included, runs on the audio thread and
// allocates nothing (the graph storage is reserved at prepare).
//
// Like its modules, the voice keeps its settings in public fields: the voice manager and the
// parameter catch-up write them directly and call the operations below where a change needs more
// than a store.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "adsr.h"
#include "combiner.h"
#include "context.h"
#include "filter_slot.h"
#include "graph.h"
#include "lfo.h"
#include "mixer.h"
#include "mod_routing.h"
#include "noise.h"
#include "osc_slot.h"
#include "ramp.h"
#include "ring_mod.h"
#include "sample_hold.h"
#include "shaper.h"
#include "slew.h"
#include "small_nodes.h"
#include "vca.h"
#include "voice_records.h"
#include "voice_sections.h"

namespace vn {

class ModMatrix;
struct MapGen;
struct TuningTable;

namespace voice_detail {

// x[0] != 0 || .. || x[3] != 0 (NaN counts as not 0), on the bits without their signs: one test.
inline bool anyNonZero(const float (&x)[4]) {
    std::uint64_t lo, hi;
    std::memcpy(&lo, &x[0], sizeof lo);
    std::memcpy(&hi, &x[2], sizeof hi);
    return ((lo | hi) & 0x7FFFFFFF7FFFFFFFull) != 0;
}

}  // namespace voice_detail

class Voice {
public:
    static constexpr std::int32_t kNodeCount = 50;
    static constexpr std::int32_t kAudioJackCount = 10;
    static constexpr std::int32_t kAudioSourceCount = 17;  // jack values 0..16
    static constexpr std::int32_t kScopeTapFirst = 3;      // voice taps 3..20 of the oscilloscope
    static constexpr std::int32_t kScopeTapLast = 20;
    static constexpr std::uint64_t kAudioModSourceBits = kModSourceAudioMask;  // sources 32..42
    static constexpr std::int32_t kPatchSectionCount = 15;

    // Constant zeros that the shared-signal pointers designate until the voice manager points
    // them at its own values.
    static constexpr float kExtEnvSilence = 0.0f;
    static constexpr float kWahEnvSilence = 0.0f;
    static constexpr float kModFxLfoSilence = 0.0f;
    static constexpr float kContactHumSilence = 0.0f;
    static constexpr double kFreeRunZero = 0.0;

    // Destination ranges [begin, end) of the patch-surface sections.
    using Section = voice_detail::PatchSectionRange;
    static constexpr std::array<Section, kPatchSectionCount> kPatchSections = voice_detail::kPatchSectionRanges;

    // Builds every module and the fixed patch, and compiles it once; a graph that does not
    // compile is a program error and aborts. May allocate: construction only.
    Voice();
    ~Voice();
    // Modules and the graph point into the voice, so it never moves.
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // --- preparation and reset ---

    // Reserves and compiles the graph, prepares every node and off-graph module, sets the drift
    // walks' rate and ends with reset(). The voice must be idle. May allocate at a new rate
    // (prepare() only); at either of the last two rates it was prepared at, it only re-points and
    // resets, with no allocation or lock (a render-quality change on the audio thread).
    void prepare(const Context& ctx);
    // Back to the start state with the seeds of this pool slot: silent, no note, no glide.
    // Never allocates.
    void reset();
    // Pushes every envelope stage's base and forgets the stage sums last applied.
    void restoreEnvelopeBases();
    // One stage setting of one envelope: stage 0 attack, 1 decay, 2 sustain, other values release.
    // A value equal to the one last pushed does nothing. env outside 0..2 does nothing.
    void pushEnvelopeStage(int env, int stage, float value);

    // --- audio patching ---

    // Turns the jack settings into graph edits and recompiles. True when nothing was dirty or the
    // new bay compiled; false when it had to be reverted whole to NORM. [audio thread] No allocation.
    bool applyAudioPatches();
    // Rewires input `port` of dst to output 0 of src (src < 0 disconnects). False, unchanged, when
    // the edge is impossible. Ignores the graph's error and the duplicate rule.
    bool wireAudioInput(std::int32_t src, std::int32_t dst, std::int32_t port);
    // The node's position in the audio chain, -1 for nodes outside it.
    std::int32_t audioStageRank(std::int32_t node) const;
    // Sync inputs of oscillators 1 to 3: kept while no FM jack is patched, else only where syncing.
    void applyOscSyncEdges();
    // VCA envelope inputs, aux output, scope root, then the filter routing.
    void applyOutputStageEdges();
    // The node jack j feeds (input 0), its NORM source (-1 for none) and the node of a jack value
    // 0..16; -1 outside the ranges.
    std::int32_t audioJackAt(std::int32_t j) const;
    std::int32_t audioJackNormalNode(std::int32_t j) const;
    std::int32_t audioSourceNode(std::int32_t value) const;
    // The node an oscilloscope voice tap (3..20) shows; -1 for any other tap.
    std::int32_t scopeTapNode(std::int32_t tap) const;

    // --- modulation sources and per-voice routes ---

    // Refreshes the sources this voice needs, then rebuilds the sums of every per-voice route.
    // Skipped whole when no source is needed. [audio thread]
    void updateModulation() {
        if (sourcesLive_ != 0 || routeSrcMask_ != 0) refreshModulation();
    }
    // Whether the tick may read the envelope follower (a route or a selector takes it).
    bool readsFollower() const {
        return (((routeSrcMask_ | selectorSrcMask_) >> toIndex(ModSource::EnvFollower)) & 1u) != 0;
    }
    // routeSrcMask_ from the route pool's per-voice and block-rate source sets (Key Follow added
    // with Key Follow 2), and audioSrcMask_ from it and the selectors' sources.
    void refreshRouteSourceMask();
    // The value of source s as it stands now, before a stepped source's smoothing (every source but
    // the Mapper).
    float sourceValue(std::int32_t s) const;

    // --- drift and circuit bends ---

    // The shared and cutoff walks, the four oscillator walks and the LFO rate walks. [audio thread]
    void stepDriftWalks();
    // The steps of the shared and cutoff walks the ticks counted while nothing read them every
    // sample, taken now, and the shared drift from where they end. [audio thread]
    void settleDriftWalks();
    // The same for two voices that counted as many steps, their four walks side by side in AVX2
    // lanes where the processor has them (voice_drift_lanes.cpp): the same states. [audio thread]
    static void settleDriftWalks(Voice& a, Voice& b);
    // Whether nothing reads the shared and cutoff walks every sample (their steps may wait).
    bool driftWalksUnread() const;
    // Body Contact hum terms, while the contact amount is above 0. [audio thread]
    void updateContactHum() {
        if (contact_ > 0.0f) computeContactHum();
    }
    // The cutoff drift source from the cutoff walk stepped by stepDriftWalks(). [audio thread]
    void updateCutoffDrift();
    // Osc Pull: oscillators 1 to 3 take the next oscillator's phase as their pull reference.
    void applyOscPull() {
        if (oscPull_ > 0.0f) setPullReferences();
    }
    // Catch-up setters of the bends: each clamps, returns early when unchanged and re-derives
    // the terms that follow from the amount.
    void setContact(float amount, std::int32_t node);  // 0..1; node 0 OSC, 1 FILTER, 2 VCA
    void setStarve(float amount);                       // 0..1
    void setOscPull(float amount);                      // 0..1

    // --- control setters ---

    // Level of output 0 or 1 (others ignored), 0..4; non-finite reads as 0.
    void setOutLevel(int index, float level);
    // Source of lag 0/1 or of patch VCA 0/1: a source 0..49, anything else none.
    void setSlewSource(int index, int source);
    void setPatchVcaSource(int index, int source);
    // Pushes the oscillator pans, the spread switch and the ring mix share into the mixer, only
    // when they changed; the filters follow the mixer's stereo flag.
    void applyOscSpread();
    // selectorsInUse_ from the thirteen patch-surface selectors.
    void updateSelectorsInUse();
    // sourcesLive_, selectorSrcMask_ and audioSrcMask_ from the selectors and output envelopes.
    void updateModSourcesNeeded();
    // Activates the filter slots for the routing, the output 2 use and the FILT 2 jacks.
    void applyFilterRouting();
    // Patch-surface sections that a route targets, plus the key-following LFO rates.
    void refreshPatchSurfaceActive();
    // Quality of both shapers, limited to 0..4.
    void setShaperQuality(RenderQuality q);

    // --- pitch and glide ---

    // Frequency of a key (master transpose included) plus frac semitones: the tuning table's
    // entry for the clamped key when a usable table is set, else 440 Hz equal temperament; then
    // the master fine tune.
    double noteHz(int key, double frac) const;
    // Sets the main note and re-pitches.
    void setPitch(int note, double frac);
    // Every oscillator frequency and the unified LFO rates from the current members.
    void updatePitch();
    // Master transpose -60..60 semitones and fine tune -100..100 cents (non-finite 0); unchanged
    // values do nothing.
    void setMasterTuning(int semitones, double cents);
    // Sets or moves the duo (high) note, gliding from the previous duo note.
    void setDuoHighNote(int note, double frac, bool legato);
    // Starts a glide in g from fromHz (and any glide in progress) toward the note, or idles g.
    void captureGlide(Glide& g, double fromHz, int note, double frac, bool legato) const;

    // --- note life cycle ---

    // A free voice starts a note: the graph state is reset, per-note randoms come from the note
    // id, then pitch, phases, velocity and the envelopes. [audio thread] No allocation.
    void noteOn(int note, float velocity, double frac, std::uint64_t noteId);
    // A sounding voice is handed a new note: states and phases stay, the pitch glides.
    void stealTo(int note, float velocity, double frac, std::uint64_t noteId);
    // Every running envelope begins its release; damp() releases with the 30 ms damp instead.
    void noteOff();
    void damp();
    // The voice's place in a stack of count voices playing one note.
    void setStackIndex(int index, int count);
    // Velocity 0..1 into the envelope levels, time scales, ramp levels and the velocity cutoff.
    void applyVelocity(float velocity);
    // Gates the three envelopes; a following envelope copies the leader instead (or stays idle).
    void gateEnvsOn(bool hard);
    // Free-running oscillators and LFOs take the phase the engine clock gives them.
    void applyOscFreeRunPhase();
    void applyLfoPhases();
    // Pool index and component tolerance: the per-voice cutoff, resonance and drive factors.
    void setPoolIndex(int index);
    void setUnitVariance(float amount);  // 0..1; non-finite reads as 0
    // Oscillator phase offset of stack slot `slot` (taken modulo 8).
    static double stackPhaseForSlot(int slot);
    // Sounding: Env 1 runs, or an output envelope (Env 2 or 3) that keeps the voice alive runs.
    bool busy() const {
        if (env1_.stage() != Adsr::kIdle) return true;
        if (altEnvGate_ == 0) return false;
        return (outEnvA_ != nullptr && outEnvA_->stage() != Adsr::kIdle) ||
               (outEnvB_ != nullptr && outEnvB_->stage() != Adsr::kIdle);
    }

    // --- the voice sample ---

    // One voice sample: control updates, destinations, off-graph modules, the graph, the output
    // stage. Returns output 1 and leaves auxOut_ and rightOut_. [audio thread] No allocation.
    float tick();
    // The same sample in three parts, for a loop that runs one call of several voices' graphs
    // together: tickBefore(c), the run's call c, tickAfter(c) is tick(). [audio thread]
    void tickBefore(std::size_t call);
    float tickAfter(std::size_t call);
    // Whether the graph runs filter 1's call and that call is model m's tick (one channel): what the
    // voice loop may step in a group (voice_loop_groups.h), the bank's output gain after it.
    bool filter1Is(FilterBank::Model m) const {
        return compiled_.watchedCall() != compiled_.runCallCount() && filter1_.active_ && !filter1_.stereo_ &&
               filter1_.bank_.model_ == m;
    }
    float filter1OutputGain() const { return filter1_.bank_.outputGain_; }
    // The same for filter 2 (its run call watchedCall2).
    bool filter2Is(FilterBank::Model m) const {
        return compiled_.watchedCall2() != compiled_.runCallCount() && filter2_.active_ && !filter2_.stereo_ &&
               filter2_.bank_.model_ == m;
    }
    float filter2OutputGain() const { return filter2_.bank_.outputGain_; }
    // Re-pitches when a pitch input moved since the last updatePitch (exact comparisons).
    void updatePitchIfMoved();

    // --- per-voice destinations (each follows its sum and returns to its base once) ---

    // Envelope stage sums into envelope env (0..2); force re-derives all four stages.
    void applyEnvelopeModulation(int env, bool force);
    // The tick's form of it for every envelope: each routed stage whose sum moved since it was
    // last applied, in the same order.
    void applyEnvelopeRoutes() {
        for (std::uint32_t bits = envRouteMask_; bits != 0; bits &= bits - 1) {
            const int i = std::countr_zero(bits);
            const float m = modDest_[toIndex(ModDestination::Env1Attack) + i];
            // A NaN sum never equals the last one, so it is re-applied (as its base) every sample.
            if (m != envModLast_[i >> 2][i & 3]) applyEnvelopeStage(i >> 2, i & 3, m);
        }
    }
    void applyCutoffSources();       // key tracking and the Cutoff sums into the key cutoff sources
    // Env 1's gate into the low-pass gate models.
    void applyLowpassGateStrike() {
        if (filter1_.bank_.model_ == FilterBank::Model::LowpassGate ||
            filter2_.bank_.model_ == FilterBank::Model::LowpassGate)
            strikeLowpassGates();
    }
    // Resonance, drive, morph, balance, shapers, oscillator levels; only while a route targets one
    // (otherwise every sum of the group is 0 and no flag is set).
    void applyFilterDestinations() {
        if (filterDestsRouted_ != 0) applyRoutedFilterDestinations();
    }
    // Pulse widths and FM depths; nothing is written without a route or an LFO 1 width depth.
    void applyOscDestinations() {
        if (oscDestsRouted_ != 0 || voice_detail::anyNonZero(pwmDepth_)) applyOscWidthsAndFm();
    }
    // Engages the shape 2 taps or the feedback position for a Shape 2 mix.
    void applyShape2Placement(float mix);
    void applyPatchSurfaceModulation() {
        if (patchSurfaceRunAny_ != 0) applyRunningPatchSurface();
    }
    // The sections from the envelopes on (voice_detail::kFromEnvelopeSections), out of line.
    void applyPatchSurfaceFromEnvelopes();
    // Drops every modulation: sums to 0, masks refreshed, every target back to its base.
    void resetModDestinations();

    // --- modules run by the tick outside the graph ---

    void tickOffGraphGenerators();  // Env 3, Ramp 1, LFO 2 and LFO 3
    // S&H, lags, CV amps, combiner and the selector-fed sources.
    void tickPatchModules() {
        if (selectorsInUse_ != 0 || filterEnvSrcInUse_ != 0 || vca1EnvFromSources_ != 0 ||
            (outBActive_ != 0 && vca2EnvFromSources_ != 0))
            tickSelectedPatchModules();
    }
    // The previous filter mix output through shape 2 and the feedback curve.
    float feedbackReturn() {
        if (shaper2Feedback_ == 0 && feedbackDrive_ <= 0.0001f) return filterMix_.last_;
        return shapedFeedbackReturn();
    }
    // Levels, Amp and AmpB, then Body Contact, Solder Bridge, Power Starve and Glitch on output 1.
    float outputStage();
    float outputStageRoutes(float main);  // the rest of outputStage() once anything but the levels acts

    // --- display captures (const; none changes the voice) ---

    // After the last tick of a block: the graph values only the display reads, which the run left
    // out. [audio thread] No allocation.
    void settleDisplay() {
        compiled_.settle();
        lfo1_.takeUp();
        settleDriftWalks();
    }

    void captureModSourceValues(float* out) const;                                     // 50 floats
    void captureModulation(float* sources, float* amounts, std::uint8_t* live) const;  // 50, 216, 216
    void captureEnvelopeDisplay(float* stages, float* progress) const;                 // 3, 3

    // --- graph dormancy ---

    static constexpr int kDormancyCandidates = 15;
    // Per candidate: no consumer besides its default edges.
    struct DormancyScan {
        std::uint8_t flags[kDormancyCandidates] = {};
    };
    // Marks nodes nobody can hear dormant and lets the shaper taps and the filter mix act as wires,
    // recompiling only when the fingerprint of what decides it moved. True when it recompiled.
    // Also decides, every call, which of the tick's steps the block may pass by (controlsPlain), so
    // the voice manager calls it before each block's first tick. Never while the graph runs.
    // [audio thread] No allocation.
    bool refreshGraphDormancy();
    std::uint64_t dormancyFingerprint() const;
    void scanConsumers(DormancyScan& scan) const;
    // Oscillator k + 1 for k = 1, 2, 3; false for any other k.
    bool oscillatorIsDormant(std::int32_t k, const DormancyScan& scan) const;
    // Whether the tick reads LFO 1 every sample outside the graph: a route or selector source, or
    // a pulse width's LFO depth.
    bool lfo1Read() const;

    Adsr& envelope(int e) { return e == 0 ? env1_ : (e == 1 ? env2_ : env3_); }
    Lfo& lfo(int k) { return k == 0 ? lfo1_ : (k == 1 ? lfo2_ : lfo3_); }
    const Adsr& envelope(int e) const { return e == 0 ? env1_ : (e == 1 ? env2_ : env3_); }
    const Lfo& lfo(int k) const { return k == 0 ? lfo1_ : (k == 1 ? lfo2_ : lfo3_); }

    // ======================================================================================
    // Modules, in declaration order. The node column of each is its graph node.
    // ======================================================================================
    OscSlot osc_[4];                 // nodes 0..3
    Mixer mixer_;                    // 5
    Shaper shaper1_;                 // 6
    Shaper shaper2_;                 // off the graph, reached through the shaper taps
    Noise noise_;                    // 4
    Lfo lfo1_, lfo2_, lfo3_;         // 7, off, off
    DriftSource lfo2Out_, lfo3Out_;  // 48, 49: LFO 2 and 3 as audio sources
    Scale lfoScale_;                 // 8: LFO 1 times its cutoff amount
    EnvCutoffDepth envDepth1_, envDepth2_;  // 10, 11
    DriftSource envSource1_, envSource2_;   // 12, 13: selector-chosen filter envelopes
    Sum sum1_, sum2_;                // 14, 15: cutoff sums of filters 1 and 2
    FilterSlot filter1_;             // 16
    FilterSlot2 filter2_;            // 27
    FilterMix filterMix_;            // 28
    ShaperTap shaperTapPre_, shaperTapPost_;  // 32, 33
    Adsr env1_, env2_, env3_;        // 17, 18, off
    Vca vca1_, vca2_;                // 19, 35
    DriftSource vca1Env_, vca2Env_;  // 36, 37: VCA envelopes taken from the sources
    StackSource stackSrc_;           // 20
    DriftSource cutoffDrift_;        // 21
    DriftSource velCutoffSrc_;       // 22: velocity times velCutoff_, octaves
    FeedbackSource feedbackSrc_;     // 23
    FeedbackHop hops_[kAudioJackCount];  // 38..47, hop j serves jack j
    DriftSource keyCutoff1_;         // 24
    DriftSource lfo2Cutoff_;         // 9
    DriftSource keyCutoff2_;         // 25
    ExtInputSource extIn_;           // 26
    Ramp ramp1_, ramp2_;             // off the graph
    SampleHold sampleHold_;          // off
    Slew slew1_, slew2_;             // off
    Vca patchVca1_, patchVca2_;      // off: the patch-surface CV amplifiers
    Tap noiseTap_;                   // 29
    DriftSource ringCarrier_;        // 30
    DriftSource spare_;              // 34
    RingMod ringMod_;                // 31
    Combiner combiner_;              // off

    Graph graph_;
    CompiledGraph compiled_;

    // Node indices, filled by the constructor; every use of the graph goes through them.
    std::int32_t nOsc1_ = -1, nOsc2_ = -1, nOsc3_ = -1, nOsc4_ = -1;
    std::int32_t nMixer_ = -1, nShaper1_ = -1, nNoise_ = -1, nLfo1_ = -1, nLfoScale_ = -1, nLfo2Cutoff_ = -1;
    std::int32_t nEnvDepth1_ = -1, nSum1_ = -1, nEnvDepth2_ = -1, nEnvSource1_ = -1, nEnvSource2_ = -1;
    std::int32_t nSum2_ = -1, nFilter1_ = -1, nEnv1_ = -1, nEnv2_ = -1, nVca1_ = -1, nStack_ = -1;
    std::int32_t nCutoffDrift_ = -1, nVelCutoff_ = -1, nFeedback_ = -1, nKeyCutoff1_ = -1, nKeyCutoff2_ = -1;
    std::int32_t nExtIn_ = -1, nFilter2_ = -1, nFilterMix_ = -1, nNoiseTap_ = -1, nRingCarrier_ = -1;
    std::int32_t nRingMod_ = -1, nShaper2Pre_ = -1, nShaper2Post_ = -1, nSpare_ = -1;
    std::int32_t nHop_[kAudioJackCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t nLfo2Src_ = -1, nLfo3Src_ = -1, nVca2_ = -1, nVca1Env_ = -1, nVca2Env_ = -1;

    // ======================================================================================
    // Audio patching (written by the catch-up and the scope-tap selection).
    // ======================================================================================
    std::int32_t audioJack_[kAudioJackCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};  // -1 NORM, else 0..16
    std::uint8_t patchesDirty_ = 0;   // set by every caller that changed what applyAudioPatches reads
    std::uint8_t cableFeedback_ = 0;  // hops may carry backward patches
    std::uint16_t rejectedJacks_ = 0;  // bit j: jack j plays NORM instead of what was asked
    std::int32_t oscSync_[4] = {0, 0, 0, 0};  // 0 off: oscillator k then keeps no sync edge once FM is patched
    std::int32_t vca1EnvSrc_ = 1, vca2EnvSrc_ = 1;  // modulation source of each VCA's envelope (1 Env 1)
    std::int32_t vca1CvNode_ = -1, vca2CvNode_ = -1;  // node wired into each VCA's control input
    std::uint8_t outBActive_ = 0;     // output 2 in use
    std::int32_t scopeNode_ = -1;     // node the voice scope tap keeps live
    std::uint8_t lfo2Audio_ = 0, lfo3Audio_ = 0;  // LFO 2 / 3 patched into a jack: ticked at audio rate

    // ======================================================================================
    // Modulation state.
    // ======================================================================================
    float modSrc_[kModSourceCount] = {};  // current source values, by ModSource
    float modDest_[kModDestCount] = {};   // per-voice destination sums, in each destination's unit
    const ModMatrix* matrix_ = nullptr;   // the engine's route pool; null: no routes
    std::uint64_t routeSrcMask_ = 0;      // sources read by routes
    std::uint64_t selectorSrcMask_ = 0;   // sources read by the voice's own selectors
    std::uint64_t audioSrcMask_ = 0;      // audio-rate sources (32..42) in use
    MapGen* mapGen_ = nullptr;            // the voice manager's mapping generator; null: none
    std::int32_t mapSource_ = -1;         // Map Source, -1 OFF
    float mapNoteValue_ = 0.0f;           // the mapper value of the current note
    float mapValue_ = 0.0f;               // the Mapper source's last value
    float modWheel_ = 0.0f, aftertouch_ = 0.0f;  // 0..1, written by the engine
    float timbre_ = 0.0f;
    float alternate_ = 0.0f;
    float arpMod_ = 0.0f, arpVel_ = 1.0f, arpGate_ = 0.0f;
    std::uint8_t sustainDown_ = 0;
    float macro_[4] = {};
    const float* extEnvIn_ = &kExtEnvSilence;
    const float* wahEnvIn_ = &kWahEnvSilence;
    const float* modFxLfoIn_ = &kModFxLfoSilence;
    float patchVcaOut_[2] = {};  // CV Amp 1 and 2 sources
    float combinerOut_ = 0.0f;   // Combiner source
    // A stepped source (a controller, a value held for the note, the gate, an LFO's edge) is smoothed
    // toward a new value with this time constant: its routes' destinations never step at audio rate.
    static constexpr double kSourceSmoothingSeconds = 0.002;
    float sourceSmoothing_ = 0.0f;         // the smoothing's coefficient per voice sample (prepare)
    std::uint64_t smoothedSources_ = 0;    // stepped sources the last refresh smoothed; others start at their value

    // Selectors: -1 none, else a modulation source 0..49.
    struct PatchVcaSel {
        std::int32_t src = -1;
        std::int32_t cv = -1;
    };
    std::int32_t shInputSrc_ = -1, shClockSrc_ = -1;
    std::int32_t slewSrc_[2] = {-1, -1};
    PatchVcaSel patchVcaSel_[2];
    std::int32_t combSrc_[2] = {-1, -1};
    std::int32_t ringCarrierSrc_ = -1, spareSrc_ = -1;
    std::int32_t filterEnvSrc_[2] = {-1, -1};
    std::uint8_t selectorsInUse_ = 0;     // one of the thirteen patch-surface selectors is set
    std::uint8_t filterEnvSrcInUse_ = 0;  // a filter envelope source is set (catch-up)
    std::uint8_t vca1EnvFromSources_ = 0, vca2EnvFromSources_ = 0;  // the VCA envelope is neither Env 1 nor 2
    std::uint8_t masterPitchOn_ = 0;      // master pitch depth not 0 and its source valid (catch-up)
    std::uint8_t sourcesLive_ = 0;        // every source is computed every sample

    // Patch-surface sections in use.
    std::uint32_t patchSurfaceMask_ = 0;
    std::uint32_t patchSurfaceRun_ = 0;
    std::uint8_t patchSurfaceRunAny_ = 0;
    // Groups of destinations some route targets (refreshPatchSurfaceActive): without one, no sum
    // of the group can leave 0 and the tick skips the group.
    std::uint8_t filterDestsRouted_ = 0;  // Reso .. Osc4Level
    std::uint8_t oscDestsRouted_ = 0;     // Osc1Pw .. Osc4Pw and the four FM depths
    std::uint8_t pitchDestsRouted_ = 0;   // Pitch and Osc1Pitch .. Osc4Pitch

    // ======================================================================================
    // Outputs and their setters' state.
    // ======================================================================================
    float outLevel_[2] = {0.0f, 0.0f};  // 0..4
    Adsr* outEnvA_ = nullptr;           // Env 2 or 3 when it shapes output 1
    Adsr* outEnvB_ = nullptr;           // likewise for output 2
    std::uint8_t altEnvGate_ = 0;       // the voice's life also depends on outEnvA_ / outEnvB_
    float oscPan_[4] = {};              // -1..1
    std::uint8_t oscSpreadOn_ = 0;
    float ringMix_ = 0.0f;
    std::uint64_t spreadHash_ = 0;
    std::uint8_t spreadStereo_ = 0;     // the mixer's stereo flag as last seen
    std::int32_t filterRouting_ = 0;    // 0 SINGLE, 1 SERIES, 2 PARALLEL, 3 SPLIT
    float auxOut_ = 0.0f;               // output 2 of the last tick
    float rightOut_ = 0.0f;             // second stereo channel of the last tick
    float feedbackPre_ = 0.0f, feedbackPost_ = 0.0f;  // driven input and curve output (display)
    std::int32_t feedbackSat_ = 0;   // feedback curve: 0 MIXER, 1 TAPE, 2 TUBE, 3 DIODE, 4 FOLD (catch-up)
    float feedbackDrive_ = 0.0f;     // the feedback level as last applied
    float feedbackMakeup_ = 0.0f;    // 1 / drive above 0.0001 when the curve is not MIXER, else 0
    Dropout dropout_;

    // ======================================================================================
    // Note, stack and velocity (the note life cycle writes these).
    // ======================================================================================
    std::int32_t poolIndex_ = 0;
    // Prepared for another oversampling factor than the pool's: a quality change marks the idle
    // voices, and the voice manager prepares each again before it next starts.
    std::uint8_t awaitsPrepare_ = 0;
    std::uint64_t noteId_ = 0;
    float velocity_ = 0.0f;
    double stackPhase_ = 0.0;
    float noteSpread_ = 0.0f;  // -1..1, set at note-on; the voice loop pans by it times voice_spread
    std::int32_t mpeChannel_ = -1;        // channel 0..15 the note arrived on, -1 none (voice manager)
    std::uint8_t expressionFrozen_ = 0;   // keeps its last bend, pressure and timbre while it releases
    float stackLevelTarget_ = 1.0f, stackLevel_ = 1.0f, stackLevelStep_ = 0.0f;
    std::uint8_t stackLevelSnap_ = 1;
    float stackFrac_ = 0.0f;
    float stackValue_ = 0.0f;  // Stack Index source
    float pitchRand_ = 0.0f;   // cents 0..50
    double resetTimeBase_ = 0.0;  // oscillator reset time, microseconds
    double resetVariance_ = 0.0;
    float noteRandom_ = 0.0f;     // Random (Note) source
    const double* clockSeconds_ = &kFreeRunZero;
    std::int32_t lfoFreeRun_[3] = {0, 0, 0};
    float lfoStartPhase_[3] = {};
    float lfoSpread_[3] = {};
    float lfoKeyTrack_[3] = {};  // -1..1
    float velEnvLevel_[3] = {}, velEnvRate_[3] = {};
    float velCutoff_ = 0.0f;     // Vel>Cutoff amount, octaves -10..10
    float velRampLevel_[2] = {};
    float env1VelLevel_ = 0.0f, env3VelLevel_ = 1.0f;
    float rampVelLevel_[2] = {1.0f, 1.0f};
    // Env k follows the leader voice on a start while another key is held (catch-up).
    std::uint8_t envTriggerMono_[3] = {0, 0, 0};
    std::uint8_t envTriggerFresh_ = 1;  // no other key is held: every envelope gates (voice manager)
    Voice* envLeader_ = nullptr;        // whose envelopes a following envelope copies (voice manager)
    float unitVariance_ = 0.0f;         // component tolerance amount 0..1
    double cutoffTolerance_ = 1.0;      // per-voice factors the catch-up multiplies into the filters
    float resonanceTolerance_ = 1.0f, driveTolerance_ = 1.0f;

    // ======================================================================================
    // Destination bases: the parameter values as the catch-up last applied them, which the
    // modulated settings start from and return to. The catch-up writes each base together with
    // the unmodulated setting it drives; until then they equal the modules' own defaults.
    // ======================================================================================
    std::uint8_t destModulated_[kModDestCount] = {};  // applied with a non-zero sum last time
    std::uint16_t envRouteMask_ = 0;  // bit 4e + k: a route targets stage k of envelope e
    float resoBase_[2] = {};                    // reso, reso2
    float filterDriveBase_[2] = {1.0f, 1.0f};   // drive, drive2
    float morphBase_[2] = {};                   // filter_morph, filter2_morph
    float balanceBase_ = 0.5f;                  // filter_balance
    float shapeDriveBase_[2] = {1.0f, 1.0f};    // shape_drive, shape2_drive
    float shapeMixBase_[2] = {};                // shape_mix, shape2_mix
    std::int32_t shape2Pos_ = 1;                // shape2_pos: 0 Pre, 1 Post, 2 Feedback
    float shape2Mix_ = 0.0f;                    // the unlimited Shape 2 Mix sum
    std::uint8_t shaper2Feedback_ = 0;          // shape 2 engaged in the feedback position
    float oscLevelBase_[4] = {};                // osc1_level .. osc4_level
    float pwBase_[4] = {0.5f, 0.5f, 0.5f, 0.5f};  // osc1_pw .. osc4_pw
    float fmBase_[4] = {};                      // osc1_fm .. osc3_fm, and oscillator 4's FM depth
    float pwmDepth_[4] = {};                    // live LFO 1 to pulse-width depth, -1..1
    float pwmDepthBase_[4] = {};                // osc1_pwm .. osc4_pwm limited to -1..1
    float pwDepthBase_[4] = {};                 // osc1_pw_depth .. osc4_pw_depth
    float filterKeyTrack_[2] = {};              // filter_key_track, filter2_key_track, 0..1
    float lfo2ToCutoff_ = 0.0f;                 // retired amount: never applied, stays 0
    std::uint8_t lfo2CutoffOn_ = 0;             // the LFO 2 cutoff source is engaged (never, while retired)
    float vcaOffsetBase_[2] = {};               // vca1_offset, vca2_offset
    float combBlendBase_ = 0.5f;                // comb_blend
    float combAttenBase_[2] = {1.0f, 1.0f};     // comb_atten_a, comb_atten_b
    float shRateBase_ = 0.0f;                   // sh_rate, Hz
    float shDroopBase_ = 0.0f;                  // sh_droop, per second
    float vowelBase_[2] = {};                   // filter_vowel, filter2_vowel
    float envToCutoffBase_[2] = {};             // env_to_cutoff, filter2_env_to_cutoff, octaves
    float noiseLevelBase_ = 0.0f;               // noise_level
    float feedbackBase_ = 0.0f;                 // feedback
    float extLevelBase_ = 0.0f;                 // ext_level
    float spareLevelBase_ = 0.0f;               // spare_level
    float envPunchBase_[3] = {};                // env_punch, env2_punch, env3_punch
    float envHoldBase_[3] = {};                 // env_hold, env2_hold, env3_hold, seconds
    float lfoSmoothBase_[3] = {};               // lfo_smooth, lfo2_smooth, lfo3_smooth
    float lfoAnalogBase_[3] = {};               // lfo_analog, lfo2_analog, lfo3_analog
    std::uint8_t lfoKeyFollowOn_[3] = {};       // the LFO's rate follows the key right now
    float rampBase_[2][4] = {{0.1f, 0.0f, 0.3f, 20.0f}, {0.1f, 0.0f, 0.3f, 20.0f}};  // up, hold, down, rest (s)
    float slewBase_[2][2] = {};                 // rise and fall of lag 1 and 2, seconds
    float ringAmBlendBase_ = 0.0f;              // ring_am_blend
    float ringImbalanceBase_ = 1.0f;            // ring_imbalance
    float ringXfmrBase_ = 20.0f;                // ring_xfmr_hz
    // ringMix_ (above) is the base of Ring Mix.

    // ======================================================================================
    // Graph dormancy.
    // ======================================================================================
    std::uint64_t dormancyHash_ = 0;  // fingerprint of the last refresh
    std::uint32_t dormancyEdit_ = 0;  // the graph's editCount at the last refresh that compiled
    std::uint8_t lfo1Asleep_ = 0;     // LFO 1 is dormant: the tick moves it outside the graph
    std::uint8_t cutoffDriftAsleep_ = 0;  // the cutoff drift source is dormant: nothing reads it
    std::uint8_t walksDeferred_ = 0;      // the ticks count the shared and cutoff walks' steps
    std::uint8_t plainControls_ = 0;      // controlsPlain() as the block began
    std::uint32_t deferredWalkSteps_ = 0;  // steps counted since they were last taken

    // ======================================================================================
    // Envelope bases.
    // ======================================================================================
    float envBase_[3][4] = {};     // attack, decay, sustain, release of Env 1..3 (catch-up)
    float envPushed_[3][4] = {};   // last value pushed per stage; NaN until the first push
    float envModLast_[3][4] = {};  // stage sum last applied by the envelope modulation

    // ======================================================================================
    // Drift and circuit bends.
    // ======================================================================================
    DriftWalk driftWalk_[9];  // 0 shared, 1 cutoff, 2..5 oscillators 1..4, 6..8 LFO 1..3 rates
    double oscDriftRate_[4] = {};  // signed weight of the shared drift, magnitude 0.15..0.4
    double oscDriftKeep_[4] = {};  // 1 - that magnitude
    float drift_ = 0.0f;           // Drift, cents 0..50
    float filterDrift_ = 0.0f;     // 0..1
    std::uint8_t lfoDriftOn_[3] = {0, 0, 0};
    std::uint8_t driftAtRest_ = 0;  // Drift is 0 and the oscillator offsets and LFO rate multipliers rest
    double driftCents_ = 0.0;      // shared drift, cents
    float contact_ = 0.0f;         // Body Contact amount
    std::int32_t contactNode_ = 0;  // 0 OSC, 1 FILTER, 2 VCA
    double contactPitchDepth_ = 0.0, contactCutoffDepth_ = 0.0;
    float contactVcaDepth_ = 0.0f;
    double contactCutoffHum_ = 0.0;  // octaves
    float contactVcaHum_ = 0.0f;
    const float* humIn_ = &kContactHumSilence;
    float starve_ = 0.0f;            // Power Starve amount
    std::uint8_t cutoffBends_ = 0;   // Body Contact or Power Starve above 0 (their setters keep it)
    float starveOutScale_ = 1.0f;    // 1 - 0.6 starve
    float starveTimeScale_ = 1.0f;   // 1 + 2 starve
    double starveCutoffOct_ = 0.0;   // -1.5 starve
    float oscPull_ = 0.0f;
    float bridge_ = 0.0f;
    float glitch_ = 0.0f;

    // ======================================================================================
    // Pitch.
    // ======================================================================================
    struct AppliedPitch {
        double oscDriftCents[4] = {};
        double contactHumCents = 0.0;
        double glideCents = 0.0;
        double duoGlideCents = 0.0;
        float oscPitch[4] = {};  // raw Osc N Pitch sums
        float masterPitchSource = 0.0f;
        float pitch = 0.0f;      // raw Pitch sum
    };

    std::int32_t note_ = -1;
    double noteFrac_ = 0.0;
    std::int32_t masterTranspose_ = 0;  // semitones
    double masterFineCents_ = 0.0;
    const TuningTable* tuning_ = nullptr;
    double baseHz_ = 440.0;
    float keyPos_ = 0.0f;            // Key Follow: octaves from A4
    std::uint8_t cutoffSourcesDirty_ = 1;  // set by every writer of keyPos_, filterKeyTrack_, the Cutoff sums
    std::uint8_t duoActive_ = 0;
    std::int32_t duoNote_ = -1;
    double duoFrac_ = 0.0;
    double duoBaseHz_ = 440.0;
    float duoKeyPos_ = 0.0f;         // Key Follow 2
    Glide glide_, duoGlide_;
    std::uint16_t glideMode_ = 0;    // 0 OFF, 1 ALWAYS, 2 LEGATO
    std::uint16_t glideLaw_ = 0;     // 0 TIME, 1 RATE
    double glideTime_ = 0.0;         // s, or s per octave
    double sampleRate_ = 96000.0;
    float bendPos_ = 0.0f;           // -1..1; Pitch Bend source
    float bendRange_ = 2.0f;         // semitones
    double expressionBendCents_ = 0.0;
    double pitchRandCents_ = 0.0;
    double masterPitchDepth_ = 0.0;  // semitones
    std::int32_t masterPitchSrc_ = -1;
    float clockBend_ = 0.0f;
    double clockBendCents_ = 0.0;
    double starveCents_ = 0.0;
    double contactHumCents_ = 0.0;
    std::int32_t oscOctave_[4] = {}, oscSemi_[4] = {};
    double oscFineCents_[4] = {};
    double oscDriftCents_[4] = {};
    std::uint8_t oscTuneUnified_[4] = {};  // 0 only until the first parameter application
    std::int32_t oscTuneMode_[4] = {};
    float oscTuneAmount_[4] = {};
    double oscFixedHz_[4] = {440.0, 440.0, 440.0, 440.0};
    std::uint8_t lfoTuneUnified_[3] = {};
    std::int32_t lfoTuneMode_[3] = {};
    float lfoTuneAmount_[3] = {};
    double lfoFixedHz_[3] = {1.0, 1.0, 1.0};
    double lfoRefHz_ = 440.0;
    double lfoBaseHz_[3] = {1.0, 1.0, 1.0};
    double tempoBpm_ = 120.0;        // 20..999
    std::uint8_t pitchDirty_ = 0;
    AppliedPitch appliedPitch_;
    std::uint8_t pitchStill_ = 0;  // last sample nothing could move the pitch inputs, and they matched
    // updatePitch's powers of two: the voice's, the LFO reference's, the duo note's and each oscillator's.
    Exp2Memo voicePow_, lfoRefPow_, duoPow_, oscPow_[4];
    Exp2Pool* powPool_ = nullptr;  // the pool's shared powers (the pitch's and LFO rates'); set by its owner
    TunePow oscTunePow_[4], lfoTunePow_[3];  // PITCH's unified detune of each oscillator and LFO
    // Each oscillator's offset in octaves and what it was formed from: while only the voice's own
    // pitch moves (vibrato, glide), the update keeps these and their divisions. NaN matches nothing.
    struct OscOffset {
        float raw = std::numeric_limits<float>::quiet_NaN();
        std::int32_t octave = 0, semi = 0;
        double fineCents = 0.0, driftCents = 0.0;
        double octaves = 0.0;
    };
    OscOffset oscOffset_[4];
    // The drive sums' powers of two (filter 1 and 2, shape 1 and 2): a route such as velocity
    // holds them still for the whole note.
    Exp2Memo destPow_[4];

private:
    // The sources the tick refreshes: those the routes read, and while sourcesLive_ also those
    // the selectors, output envelopes and master pitch read. The rest nothing reads in the tick.
    std::uint64_t refreshedSources() const { return sourcesLive_ != 0 ? (routeSrcMask_ | selectorSrcMask_) : routeSrcMask_; }
    // tick()'s steps before the graph runs, and after it.
    void tickControls();
    // LFO 1 while it is dormant and its value does not follow from its phase: the full tick.
    void tickSleepingLfo1();
    // Whether steps 3, 7, 9 to 12 and 14 to 16 of the tick have nothing to do and step 17 returns
    // the filter mix's last sample: no hum, no source read, no route, selector, pulse-width depth,
    // pull, low-pass gate or shaped feedback. Nothing a tick changes moves it.
    bool controlsPlain() const;
    float tickOutputs();
    // The work of the inline steps above, once their test found some.
    void refreshModulation();
    void computeContactHum();
    void setPullReferences();
    void strikeLowpassGates();
    void applyRoutedFilterDestinations();
    void applyFilterDestination(std::uint16_t d, float m);  // one of Reso .. Osc4Level, as follow() calls it
    void applyEnvelopeStage(int env, int k, float m);       // stage k of envelope env from its sum m
    void applyOscWidthsAndFm();
    void applyRunningPatchSurface();
    void tickSelectedPatchModules();
    float shapedFeedbackReturn();

    void buildGraph();
    void updateTolerances();
    // Rate law of LFO k (0..2) from its key follow and its rate sum.
    void applyLfoRate(int k, float m);
    void restoreLfoRate(int k);
    bool destPresent(std::uint32_t d) const;  // some route of the pool targets d
    float mapperValue();
    // The smoothing of the stepped sources: its coefficient from the rate, which sources of the mask
    // m it smooths, the coefficient of an LFO or the sample-and-hold (faster for a fast one), and one
    // step of source s toward x.
    void prepareSourceSmoothing();
    std::uint64_t steppedSources(std::uint64_t m) const;
    float sourceSmoothingFor(std::int32_t s) const;
    float smoothedSource(std::int32_t s, float x) const;
    float nodeOutput(std::int32_t node) const { return compiled_.output(node); }  // output 0, 0 without one
    void revertAudioPatches();
    void releaseHop(std::int32_t j);
    void seedGenerators();
};

}  // namespace vn
