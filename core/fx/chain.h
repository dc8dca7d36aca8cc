#pragma once
// The effects section behind the voices, at the host rate: eleven slots in one user-set order,
// walked by two buses that each start with a character head; a master switch that crossfades
// between the walked and the head-only signal over 10 ms; idle sleep while everything is silent and
// settled; and metering of every slot boundary for the editor.
//
// Slot ids (append only; they are part of the meter frame and of the order the catch-up writes):
// the mono family 0 stomp, 1 amp, 2 cab, 3 comp, 4 eq, 5 wah, 6 fat runs one channel per object
// (dual mono on a pair, through the right twins where there are some); the stereo family 7
// ensemble (retired: passes, but still turns a mono bus into a pair), 8 tape, 9 plate,
// 10 modulation has one object with mono and pair forms. A bus becomes a pair at its first
// stereo-family slot, or at a cabinet with its room on, and stays one. The effects have no common
// base: every dispatch is a switch on the slot id.
//
// Edits while playing: the catch-up writes the switches, the order and the buses at once, and the
// walks follow them through a fade of rampLength_ samples so that no edit clicks. A slot switched
// on or off crossfades between its output and its input; a slot whose place changes among the
// slots that sound (the fewest that must move, per bus) fades out, moves while silent and fades in
// at its new place; a reorder alone crossfades from the old order, run on copies, to the new one.
// Every effect keeps its state and runs once per sample; a right twin that starts
// in the middle of a sound continues from its left object, and a right channel that an edit ends
// (a pair turned mono) runs on until it has crossed onto the left one. A slot switched off restarts
// what it must (the delay's ducker and diffuser) only when it next starts from silence. Outside a
// fade the walks are the plain ones.
//
// Threads: construction, prepare and destruction inside the engine's create, prepare and destroy,
// never concurrent with rendering; the walks, setOrder and the catch-up's writes on the audio
// thread. The only cross-thread traffic is the meters' exchange and enabled flag (fx_meters.h).

#include <array>
#include <cmath>
#include <cstdint>

#include "context.h"
#include "eq.h"
#include "fx/amp.h"
#include "fx/aurel.h"
#include "fx/cab.h"
#include "fx/chain_reorder.h"
#include "fx/character.h"
#include "fx/comp.h"
#include "fx/ensemble.h"
#include "fx/fat.h"
#include "fx/modulation.h"
#include "fx/tape_delay.h"
#include "fx/wah.h"
#include "fx_meters.h"
#include "stomp.h"

namespace vn {

class FxChain {
public:
    enum SlotId : int {
        kStomp = 0,
        kAmp = 1,
        kCab = 2,
        kComp = 3,
        kEq = 4,
        kWah = 5,
        kFat = 6,
        kEnsembleSlot = 7,
        kTape = 8,
        kPlate = 9,
        kModulationSlot = 10,
    };
    static constexpr int kSlotCount = FxMeters::kSlots;
    static constexpr int kMonoSlots = 7;
    static constexpr int kStereoSlots = kSlotCount - kMonoSlots;
    static constexpr int kNoStereoSlot = kSlotCount;  // firstStereoPos_ when no stereo id is walked
    static constexpr float kQuarterPi = 0.7853982f;   // the room width's angle at width 1
    static constexpr float kRoomFold = 0.70710677f;   // -3 dB: two rooms summed, or the rotation's scale
    static constexpr float kSilence = 1e-12f;         // an output at most this large counts as silent
    static constexpr unsigned kAllBypassed = (1u << kSlotCount) - 1u;

    struct CosSin {
        float c = 1.0f;
        float s = 0.0f;
    };

    // Every effect with its own defaults (bypassed) and the chain's defaults for 48 kHz.
    FxChain();
    FxChain(const FxChain&) = delete;
    FxChain& operator=(const FxChain&) = delete;

    // Reads only the context's rate. Prepares every effect and the meters and puts the chain to
    // sleep; the order, buses, master switch, trim and room width survive. May allocate (inside the
    // effects): prepare only.
    void prepare(const Context& ctx);

    // Installs a walk order: refused (nothing changes) unless n is 11 and order holds eleven
    // distinct ids 0..10. A playing chain walks it after an edit fade (followEdits). [audio thread]
    void setOrder(const int* order, int n);
    // The catch-up's room-width change: clamped to 0..1, and on a change a glide by rotation over
    // roomWidthRampLength_ widening calls (not finite: ignored). [audio thread]
    void setRoomWidth(float v);
    // Written once per block by the voice loop: whether the chain may sleep in this block; the same
    // value goes into both amplifiers' idle flags, and a block that may not sleep wakes the chain.
    // Takes up the block's edits first (followEdits).
    void setIdlePermitted(bool idle);
    // Once per block, before its samples: compares the switches, order and buses the catch-up wrote
    // with what the walks follow and starts, steers or ends the edit fade. A sleeping chain, or one
    // whose master switch is fully off, takes them at once: nothing of the walk is heard. Never
    // allocates. [audio thread]
    void followEdits();
    // Whether the slot's switch is on (the retired ensemble slot never is).
    bool slotOn(int id) const;
    // Once per block, after it: a cabinet that ran no sample of the block completes its waiting
    // switch at once, so a staging never waits on a cabinet that is not heard.
    void settleCabinetSwitches() {
        cab_.settleSwitchIfUnheard();
        cabRight_.settleSwitchIfUnheard();
    }

    // Whether every effect that keeps sounding or moving with a silent input has come to rest: the
    // modulation rested, the ensemble, tape delay and plate bypassed, and the cabinets settled (the
    // right twin only when withRightTwins).
    bool idleSleepEligible(bool withRightTwins) const;

    // The walks, one call per output sample. The voice loop picks one per block by the output
    // format and whether bus B is in use. [audio thread]
    float process(float x);
    void processStereo(float x, float& l, float& r);
    void processStereo(float inL, float inR, float& l, float& r);
    float processBusesMono(float a, float b);
    void processBusesStereo(float aL, float aR, bool aStereo, float bL, float bR, bool bStereo, float& l,
                            float& r);

    // What a walk's sleep test and silent steps take: the rest test's right twins, the
    // compressor's pair step, both pedals.
    struct RestForm {
        bool twins = false;
        bool compPair = false;
        bool bothStomps = false;
    };
    // The form of the walk the voice loop calls: mono output (process, processBusesMono), a pair
    // or two buses in stereo (processStereo(inL, inR, ...), processBusesStereo), or one mono bus
    // in stereo (processStereo(x, ...)).
    RestForm restForm(bool stereoOut, bool pairOrTwoBuses) const {
        if (!stereoOut) return {};
        if (pairOrTwoBuses) return {true, true, true};
        return {cabAfterStereo_, compAfterStereo_, true};
    }
    // n walk calls of that form on silent inputs in one go, while the chain sleeps through them:
    // it sleeps, the master switch is on, sleep is permitted, every effect rests and no silent
    // step would move anything. Then the ramp, the meter clock and its windows move as n such
    // calls move them, and each call's output is restingOutput(); otherwise nothing happens and
    // the result is false. [audio thread]
    bool restThrough(int n, RestForm form);
    float restingOutput() const { return 0.0f * fxOut_; }

    // The slot dispatchers and the cabinet-with-room forms the walks use. [audio thread]
    float processMonoSlot(int id, float x);
    float processStereoSlotMono(int stereoId, float x);
    void processMonoSlotPair(int id, float& l, float& r);
    void processStereoSlot(int stereoId, float& l, float& r);
    float processCabRoomToMono(float x);
    void processCabRoomFromMono(float x, float& l, float& r);
    // The room width applied to the two rooms' outputs; advances the glide by one step.
    void rotateRoomWidth(float& rL, float& rR);

    // The meter clock, once per walk call; at a window's end the staging and the publication.
    void meterEndSample(bool awake);
    // The slots' aux values, the bus-A head's windows and the equaliser and cabinet views into the
    // meters' record. [audio thread]
    void stageSlotTelemetry();

    // The edit fade as the walks follow it: its walk order (order_ outside a fade), a slot's weight
    // (0 passes its input, rampLength_ is heard in full) and whether it runs.
    const std::array<int, kSlotCount>& fadeOrder() const { return fadeOrder_; }
    std::int32_t fadePosition(int id) const { return fadePos_[static_cast<std::size_t>(id)]; }
    bool fading() const { return fading_; }

    // Members in construction order.
    Stomp stomp_;

    float roomWidth_ = 1.0f;
    CosSin roomWidthNow_{0.70710677f, 0.70710677f};
    CosSin roomWidthTarget_{0.70710677f, 0.70710677f};
    float roomWidthAngle_ = kQuarterPi;
    float roomWidthStep_ = 0.0f;
    CosSin roomWidthRotor_{};
    std::int32_t roomWidthRamp_ = 0;
    std::int32_t roomWidthRampLength_ = 480;

    std::array<int, kMonoSlots> monoOrder_{5, 0, 1, 2, 3, 4, 6};
    std::array<int, kStereoSlots> stereoOrder_{3, 0, 1, 2};  // stereo ids (id - 7)
    std::array<int, kSlotCount> order_ = FxMeters::kDefaultOrder;
    std::array<std::uint8_t, kSlotCount> slotBus_{};  // by id: 0 bus A, 1 bus B
    std::int32_t firstStereoPos_ = 7;
    bool cabAfterStereo_ = false;
    bool compAfterStereo_ = false;

    Comp comp_;
    Eq eq_;
    Amp amp_;
    CabT<128> cab_;
    Ensemble ensemble_;
    TapeDelay tape_;
    Plate plate_;
    Stomp stompRight_;
    Amp ampRight_;
    CabT<128> cabRight_;
    Eq eqRight_;
    Character headA_;
    Character headB_;
    Modulation modulation_;
    Wah wah_;
    Fat fat_;
    FxMeters meters_;

    float fxOut_ = 1.0f;  // output trim, fx_out 0..4
    bool masterOn_ = true;
    std::int32_t rampLength_ = 480;
    std::int32_t rampPos_ = 480;  // 0 head only .. rampLength_ fully walked
    std::int32_t minSilence_ = 96000;
    std::int32_t silentCount_ = 0;
    bool asleep_ = true;
    bool idlePermitted_ = false;
    double sampleRate_ = 48000.0;

private:
    // One bus inside a walk: a left value, a right one while it is a pair, and its head's output
    // for the master crossfade.
    struct Bus {
        float l = 0.0f, r = 0.0f;
        float headL = 0.0f, headR = 0.0f;
        bool pair = false;
        bool carried = false;  // mono, but r carries on the right channel it had before an edit
    };

    // Steps 1 to 3 of every walk: the master ramp, and whether the chain stays asleep. Returns
    // false when the head-only path must run.
    bool stepRamp();
    bool stayAsleep(bool inputsSilent, bool withRightTwins, bool compPair, bool bothStomps);
    void runSilentSteps(bool compPair, bool bothStomps);
    // Whether runSilentSteps would change nothing.
    bool silentStepsStill(bool compPair, bool bothStomps) const;
    // The master crossfade's weight of the walked signal: rampPos_ / rampLength_.
    float rampWeight() const { return static_cast<float>(rampPos_) / static_cast<float>(rampLength_); }
    void enterSleepIfSettled(bool inputsSilent, bool outputsSilent, bool withRightTwins);
    bool cabRoomOn() const { return cab_.engaged() && cab_.roomRuns(); }

    float processMasterOffMono(float x);
    void processMasterOffStereo(float x, float& l, float& r);
    void processMasterOffPair(float inL, float inR, float& l, float& r);
    void walkBus(Bus& bus, int p, int id, bool metering);
    // Whether every slot passes its signal this sample and changes nothing: each is switched off
    // (a pedal at mix 0 too) and a pedal is already disengaged; the right twins only for a walk that
    // may run them (twins). Then a walk meters the boundaries and the reverb's tail as the slots'
    // dispatch would, and calls none of them.
    bool slotsPass(bool twins) const;
    void passBus(Bus& bus, int p, int id, bool metering);
    void passOneBus(Bus& bus, bool metering);
    void passSlotsMono(float v, bool metering);
    // Steps 5 to 9 of the two-bus walks (the fade's walks use them for one bus too).
    float endBusesMono(float (&bus)[2], float headA, float headB, bool metering, bool inputsSilent);
    void endBuses(Bus (&buses)[2], int count, bool metering, bool inputsSilent, float& l, float& r);
    // An output at most kSilence in magnitude; false for NaN and infinities.
    static bool silent(float v) { return std::fabs(v) <= kSilence; }
    void walkOneBusStereo(Bus& bus, bool inputsSilent, bool withRightTwins, float& l, float& r);
    void crossfade(Bus& bus) const;
    Bus headBus(Character& head, float l, float r, bool stereo);

    void fillPlateTail(float d);
    void stageEqAndCab();
    unsigned bypassMask() const;

    // The edit fade's bookkeeping (chain_edits.cpp).
    void snapEdits();
    // A reorder alone (the same switches and buses, no edit fade running) while the walk is heard:
    // crossfades from the old order to the new one (chain_reorder.h) instead of moving slots
    // through silence. False when it cannot (a right channel that must warm up first, or an
    // effect that cannot be copied now); then the edit fade takes the reorder.
    bool startReorder(bool switchesKept);
    // Whether the catch-up wrote something the walks do not follow yet.
    bool editsWaiting() const;
    void installEdits();
    unsigned newlyPaired() const;
    void continueTwin(int id);
    void aimFades();
    void startFromSilence(int id);
    void advanceFades();
    unsigned collapsingSlots() const;
    bool sounding(int id) const { return fadePos_[static_cast<std::size_t>(id)] > 0 || slotOn(id); }
    unsigned switchMask() const;
    unsigned movedSlots() const;
    unsigned pairedSlots(const int* order, const std::uint8_t* bus) const;
    // The slot's bypass bytes (left, right twin, the ensemble's for the modulation slot; null where
    // there is none), which a fading slot has cleared around its call.
    std::array<std::uint8_t*, 3> switchBytes(int id);
    // The walks while the fade runs (chain_walks.cpp) and their slot steps (chain_fade_slots.cpp).
    float fadeWeight(std::int32_t pos) const;
    float fadeSlotMono(int id, float x);
    void fadeSlot(Bus& bus, int p, int id, bool metering);
    void fadeSlotStep(Bus& bus, int p, int id, bool metering);
    void joinCarried(Bus& bus) const;
    float walkFadingMono(float a, float b, bool twoBuses, bool inputsSilent);
    void walkFading(float aL, float aR, bool aStereo, float bL, float bR, bool bStereo, bool twoBuses,
                    bool inputsSilent, float& l, float& r);

    // A pair that an edit turned mono: the slots that walked on it and walk on a mono bus now keep
    // their right channel running beside the left for rampLength_ samples (collapseLeft_ counts them
    // down), and the bus's right channel crosses onto its left where the bus becomes a pair again.
    unsigned collapsing_ = 0;  // bit per id
    std::int32_t collapseLeft_ = 0;

    // The edit fade. The walks follow fadeOrder_ and fadeBus_ while it runs; outside it they equal
    // order_ and slotBus_. fadePos_ is each slot's weight: 0 passes its input, rampLength_ is heard
    // in full. Moved slots fade to 0 and wait; the new place is taken installIn_ samples on, when
    // they are silent and the warmed slots have run rampLength_ samples in pair form.
    std::array<int, kSlotCount> fadeOrder_ = FxMeters::kDefaultOrder;
    std::array<std::uint8_t, kSlotCount> fadeBus_{};
    std::array<std::int32_t, kSlotCount> fadePos_{};
    std::array<std::int32_t, kSlotCount> fadeTarget_{};
    unsigned movedSlots_ = 0;  // bit per id: faded out, waiting for the new place
    unsigned warmSlots_ = 0;   // bit per id: on a mono bus now, on a pair at the new place
    unsigned twinsBehind_ = 0;  // bit per id: walked on a mono bus in the fade's last sample
    std::int32_t installIn_ = 0;
    bool fadeUsesBusB_ = false;
    bool fading_ = false;
    bool snapped_ = false;  // the last followEdits snapped, and no walk has faded since
    // The reorder crossfade. While it runs the walks take the fade's walks, and further edits wait
    // for its end (their switches held as they were by the fade's slot steps).
    ReorderFade reorder_;
    // The switches, order and buses as the last block found them.
    unsigned seenOn_ = 0;
    std::array<int, kSlotCount> seenOrder_ = FxMeters::kDefaultOrder;
    std::array<std::uint8_t, kSlotCount> seenBus_{};
};

}  // namespace vn
