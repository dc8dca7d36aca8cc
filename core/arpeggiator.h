#pragma once
// One of the engine's two arpeggiators: turns the keys a player holds into a timed stream of note
// events. The note set (held, latched and pedal-held keys, the latch grace window), the thirteen
// modes with their octave expansion and the displayed pattern live in arpeggiator.cpp; the sample
// clock, the step plan with its step sequencer, the event queue and the display record in
// arpeggiator_clock.cpp.
//
// Threads: everything runs on the thread that drives the engine (the audio thread), except
// readDisplay, which the editor's thread calls. Nothing here allocates.

#include <array>
#include <cstdint>
#include <limits>

#include "arp_snapshot.h"
#include "three_slot.h"

namespace vn {

class Arpeggiator {
public:
    // The arpeggiator mode: the arp_mode choice + 1 while switched on, 0 while off.
    enum Mode : std::int32_t {
        kOff = 0,
        kUp = 1,
        kDown = 2,
        kUpDown = 3,
        kRandom = 4,
        kAsPlayed = 5,
        kUpDown2 = 6,
        kDownUp = 7,
        kDownUp2 = 8,
        kConverge = 9,
        kDiverge = 10,
        kRandom2 = 11,
        kChord = 12,
        kPlayedRev = 13,
    };
    static constexpr std::int32_t kModeCount = 14;
    enum OctaveOrder : std::int32_t { kOctavesUp = 0, kOctavesDown = 1, kOctavesAlternate = 2 };
    enum SeqMode : std::int32_t { kSeqOff = 0, kArpSeq = 1, kSeqOnly = 2 };
    enum StepAction : std::uint8_t { kPlay = 0, kRest = 1, kTie = 2, kSlide = 3 };
    enum EventKind : std::int32_t { kNoteOff = 0, kNoteOn = 1 };

    static constexpr std::int32_t kSeqSteps = 16;
    static constexpr std::int32_t kMaxPlanned = 16;
    static constexpr std::int32_t kMaxSounding = 16;
    static constexpr std::int32_t kQueueSize = 34;
    static constexpr std::int32_t kMaxOctaves = 4;
    // No event scheduled (the idle schedule).
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

    // One step of the step sequencer.
    struct SeqStep {
        std::uint8_t action = kPlay;
        std::int8_t semitones = 0;  // -24..24
        float velocity = 1.0f;      // multiplies each note's velocity
        float gate = 0.8f;          // 0.05..1 of the step
        std::uint8_t ratchet = 1;   // 1..4; 1 defers to the ratchet setting
        float chance = 1.0f;        // probability that the step plays
        float mod = 0.0f;           // "Arp Mod" during the step, -1..1
        bool operator==(const SeqStep&) const = default;
    };

    // The unit of a figure: one note of the set.
    struct Candidate {
        std::int32_t note = 0;
        float velocity = 0.0f;
        std::uint64_t stamp = 0;
        std::int32_t channel = -1;
    };

    // One queued note event; valid is false when popEvent has nothing due.
    struct Event {
        std::int32_t kind = kNoteOff;
        std::int32_t note = 0;
        float velocity = 0.0f;
        std::int32_t channel = -1;
        bool valid = false;
    };

    Arpeggiator();
    Arpeggiator(const Arpeggiator&) = delete;
    Arpeggiator& operator=(const Arpeggiator&) = delete;

    // A rate that is not a positive finite number counts as 48 kHz. Forgets every note and the
    // schedule and releases the pedal hold; the settings stay.
    void prepare(double sampleRate);

    // ---- Settings. Each clamps its argument and does only what a change asks for. ----
    // Mode 14 or more counts as off. Switching off empties the set and queues the note-offs of
    // everything sounding; switching between modes while playing restarts the figure.
    void setMode(std::int32_t mode);
    void setTempo(double bpm);      // not a positive normal number: 120; then 1..1000
    void setRateIndex(std::int32_t index);  // 0..5: 1/4, 1/8, 1/8T, 1/16, 1/16T, 1/32
    void setFreeClock(bool free);
    void setFreeHz(double hz);      // not a positive normal number: 8; then 0.1..40
    void setOctaves(std::int32_t octaves);       // 1..4
    void setOctaveOrder(std::int32_t order);     // OctaveOrder
    void setSteps(std::int32_t steps);           // 0 (AUTO) .. 16
    void setRatchet(std::int32_t ratchet);       // 0 OFF, 1 x2, 2 x3, 3 x4, 4 RANDOM
    void setGate(float gate);       // non-finite: 0.8; then 0.1..1
    void setSwing(float swing);     // non-finite: 0; then 0..1
    void setChance(float chance);   // non-finite: 1; then 0..1
    void setGraceMs(float ms);      // non-finite: 30; then 0..80
    void setLatch(bool on);
    // The sustain pedal holds released keys in the set while it is down.
    void setPedalHold(bool down);
    void setSeqMode(std::int32_t mode);          // SeqMode
    void setSeqLength(std::int32_t length);      // 1..16
    void setSeqStep(std::int32_t index, const SeqStep& step);  // index outside 0..15 is ignored

    // ---- Performance. Notes outside 0..127 and calls while off are ignored. ----
    void noteOn(int note, float velocity, int channel);
    void noteOff(int note, int channel);  // the channel is not used: a key is a key
    // Every active note whose key is up leaves the set.
    void releaseUnheldNotes();
    // Forgets every held, latched and pedal-held note, the grace window, the schedule and the
    // queue; the settings and the pedal hold stay.
    void clear();

    // ---- The clock and the events, driven by the engine's block render. ----
    // The next due event, or one with valid = false.
    Event popEvent();
    // Samples until the next event: 0 while events are queued, -1 when none is scheduled.
    std::int64_t samplesToNextEvent() const;
    // Advances the clock by rendered samples, never beyond the next event and not at all while
    // events are queued.
    void advanceClock(std::int64_t samples);
    // Re-derives the running step's timing after a change of rate, clock mode, tempo or swing,
    // keeping the fraction of the step already played.
    void retimeFromNow();
    // Ends everything at once: only note-offs stay queued, one for every sounding note.
    void disableNow();

    // ---- Display. ----
    // Rebuilds the displayed pattern and held list.
    void refreshPattern();
    // Publishes the display record. [audio thread]
    void publishDisplay();
    // The newest published record. [editor thread]
    void readDisplay(ArpSnapshot& out) const { display_.read(out); }

    // The set's candidates in the mode's order; returns the count.
    std::int32_t buildBases(std::array<Candidate, 128>& out) const;
    // The position in the figure of step k among n notes.
    std::int32_t orderedPosition(std::uint64_t k, std::int32_t n) const;
    // Samples of step number s (counted from 0 at the restart), swing included.
    double stepSamples(std::uint64_t s) const;

    bool on() const { return mode_ != kOff; }
    std::int32_t mode() const { return mode_; }
    double rate() const { return sampleRate_; }
    std::int32_t rateIndex() const { return rateIndex_; }
    bool freeClock() const { return freeClock_; }
    double tempo() const { return tempo_; }
    double freeHz() const { return freeHz_; }
    std::int32_t octaves() const { return octaves_; }
    std::int32_t octaveOrder() const { return octaveOrder_; }
    std::int32_t steps() const { return steps_; }
    std::int32_t ratchet() const { return ratchet_; }
    float gate() const { return gate_; }
    float swing() const { return swing_; }
    float chance() const { return chance_; }
    float graceMs() const { return graceMs_; }
    bool latch() const { return latch_; }
    bool pedalHold() const { return pedalHold_; }
    std::int32_t seqMode() const { return seqMode_; }
    std::int32_t seqLength() const { return seqLength_; }
    const SeqStep& seqStep(std::int32_t i) const { return seqSteps_[static_cast<std::size_t>(i)]; }

    bool isActive(int note) const { return active_[static_cast<std::size_t>(note & 127)] != 0; }
    std::uint16_t heldCount(int note) const { return held_[static_cast<std::size_t>(note & 127)]; }
    std::int32_t activeCount() const { return activeCount_; }
    std::int32_t heldTotal() const { return heldTotal_; }
    std::uint64_t cursor() const { return cursor_; }
    std::int64_t now() const { return now_; }
    std::int64_t nextBoundary() const { return nextBoundary_; }
    std::int64_t gateClose() const { return gateClose_; }
    double stepLength() const { return stepLength_; }
    std::int32_t gatedCount() const { return gatedCount_; }
    std::int32_t plannedCount() const { return plannedCount_; }
    std::int32_t ratchets() const { return ratchets_; }
    bool graceArmed() const { return grace_.armed; }
    // The values the voices read as "Arp Mod" and "Arp Vel".
    float stepMod() const { return stepMod_; }
    float stepVelocity() const { return stepVelocity_; }

private:
    struct NoteEntry {
        std::int32_t note = 0;
        float velocity = 0.0f;
        std::int32_t channel = -1;
        std::uint64_t stamp = 0;
    };
    // One entry of the octave-expanded figure.
    struct Expanded {
        std::int16_t candidate = 0;
        std::int16_t note = 0;
    };
    struct Grace {
        bool armed = false;
        std::int64_t deadline = 0;
        std::array<std::uint8_t, 128> snapshot{};   // active at arming, minus keys pressed since
        std::array<std::uint8_t, 128> heldAtArm{};  // keys down at arming and still down
        std::int32_t heldAtArmCount = 0;
    };
    static constexpr std::int32_t kMaxExpanded = 128 * (2 * kMaxOctaves - 2);

    // Note set (arpeggiator.cpp).
    void rebuildDisplay();  // refreshPattern, then publishDisplay
    void restartFigure();   // the figure from its first step, then rebuildDisplay
    void emptySet();
    std::int64_t graceWindow() const;
    void expireGrace();
    void disarmGrace();
    bool armLatchGrace();
    bool completeLatchGrace();
    bool sequencerOn() const { return seqMode_ != kSeqOff; }
    std::int32_t octaveBlockCount() const;
    std::int32_t octaveOfBlock(std::int32_t b) const;
    // Fills expanded_ from candidates_[0..count); returns the expanded count.
    std::int32_t buildExpanded(std::int32_t count);
    // Steps before the figure of n steps repeats, uncapped (at least 1).
    std::int32_t figureLength(std::int32_t n) const;
    bool randomMode() const { return mode_ == kRandom || mode_ == kRandom2; }
    // Random generators back to their seeds.
    void reseed();
    static std::uint32_t draw(std::uint32_t& state);
    static float uniform(std::uint32_t x) { return static_cast<float>(x >> 8) * (1.0f / 16777216.0f); }

    // Clock and plan (arpeggiator_clock.cpp).
    void restartClock();
    void stopClock();
    // No boundary, no gate close, one ratchet, no rest.
    void idleSchedule();
    void materializeBoundary();
    void buildStepPlan();
    // The mode's note choice among the first count candidates; step is null without sequencer.
    void chooseNotes(std::int32_t count, const SeqStep* step);
    void planNote(const Candidate& c, std::int32_t note, const SeqStep* step);
    std::int32_t ratchetsBySetting();
    void startSubStep();
    void slideToPlanned();
    void releaseGated();
    void scheduleGateClose();
    bool lastRatchet() const { return ratchetIndex_ + 1 >= ratchets_; }
    // The step sequencer is on and its next step ties or slides into the current notes.
    bool nextStepHolds() const;
    void queue(std::int32_t kind, const NoteEntry& n);

    // Settings.
    std::int32_t mode_ = kOff;
    std::int32_t rateIndex_ = 3;
    bool freeClock_ = false;
    std::int32_t octaveOrder_ = kOctavesUp;
    std::int32_t ratchet_ = 0;
    double sampleRate_ = 48000.0;
    double tempo_ = 120.0;
    double freeHz_ = 8.0;
    std::int32_t octaves_ = 1;
    std::int32_t steps_ = 0;
    float gate_ = 0.8f;
    float swing_ = 0.0f;
    float chance_ = 1.0f;
    float graceMs_ = 30.0f;
    bool latch_ = false;
    bool pedalHold_ = false;
    std::int32_t seqMode_ = kSeqOff;
    std::int32_t seqLength_ = 16;
    std::array<SeqStep, kSeqSteps> seqSteps_{};

    // Note set.
    std::array<std::uint8_t, 128> active_{};
    std::array<std::uint16_t, 128> held_{};  // 1 while the key is down, however often it was struck
    std::array<float, 128> velocity_{};
    std::array<std::int32_t, 128> channel_{};
    std::array<std::uint64_t, 128> stamp_{};
    std::int32_t activeCount_ = 0;
    std::int32_t heldTotal_ = 0;
    std::uint64_t stampCounter_ = 0;
    std::uint64_t cursor_ = 0;  // steps since the restart: the position in the figure
    std::int64_t lastNoteOnTime_ = 0;
    Grace grace_;

    // Working storage of the figure, rebuilt on demand.
    std::array<Candidate, 128> candidates_{};
    std::array<Expanded, kMaxExpanded> expanded_{};

    // Displayed figure.
    std::int32_t cycleLength_ = 0;
    std::int32_t expandedCount_ = 0;
    std::array<std::int32_t, ArpSnapshot::kNotes> pattern_ = ArpSnapshot::noNotes();
    std::array<std::int32_t, ArpSnapshot::kNotes> heldList_ = ArpSnapshot::noNotes();

    // Sequencer state.
    std::uint64_t seqPosition_ = 0;  // steps played since the restart
    float stepMod_ = 0.0f;
    float stepVelocity_ = 1.0f;
    float stepGate_ = 0.8f;
    bool tie_ = false;
    bool slide_ = false;

    // Clock and schedule, in samples of the arpeggiator's own clock.
    std::int64_t now_ = 0;
    double nextBoundaryTime_ = std::numeric_limits<double>::infinity();
    std::int64_t nextBoundary_ = kNever;
    double stepStart_ = 0.0;
    double stepLength_ = 0.0;
    std::int64_t subStepStart_ = 0;
    std::int64_t gateClose_ = kNever;
    std::uint64_t stepCounter_ = 0;  // steps since the restart; drives the swing
    std::int32_t ratchets_ = 1;
    std::int32_t ratchetIndex_ = 0;
    bool rest_ = false;
    std::int32_t displayIndex_ = 0;

    // Random generators (32-bit xorshift) and the last RANDOM 2 position (-1 none).
    static constexpr std::uint32_t kPatternSeed = 0x6d2b79f5u;
    static constexpr std::uint32_t kChanceSeed = 0x9e3779b9u;
    std::uint32_t patternRng_ = kPatternSeed;
    std::uint32_t chanceRng_ = kChanceSeed;
    std::int32_t lastRandom_ = -1;

    // Note lists and the event queue.
    std::array<NoteEntry, kMaxPlanned> planned_{};
    std::int32_t plannedCount_ = 0;
    std::array<NoteEntry, kMaxPlanned> gated_{};
    std::int32_t gatedCount_ = 0;
    std::array<NoteEntry, kMaxSounding> sounding_{};
    std::int32_t soundingCount_ = 0;
    std::array<Event, kQueueSize> queue_{};
    std::int32_t queueEnd_ = 0;
    std::int32_t queueRead_ = 0;

    // The display record: written by the audio thread (publishDisplay), read by the editor's
    // thread (readDisplay). Reading only moves the exchange's claim, so it is allowed on a const
    // arpeggiator.
    mutable ThreeSlotExchange<ArpSnapshot> display_;
};

}  // namespace vn
