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
// Threads: construction, prepare and destruction inside the engine's create, prepare and destroy,
// never concurrent with rendering; the walks, setOrder and the catch-up's writes on the audio
// thread. The only cross-thread traffic is the meters' exchange and enabled flag (fx_meters.h).

#include <array>
#include <cstdint>

#include "context.h"
#include "eq.h"
#include "fx/amp.h"
#include "fx/aurel.h"
#include "fx/cab.h"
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
    // distinct ids 0..10. [audio thread]
    void setOrder(const int* order, int n);
    // The catch-up's room-width change: clamped to 0..1, and on a change a glide by rotation over
    // roomWidthRampLength_ widening calls (not finite: ignored). [audio thread]
    void setRoomWidth(float v);
    // Written once per block by the voice loop: whether the chain may sleep in this block; the same
    // value goes into both amplifiers' idle flags, and a block that may not sleep wakes the chain.
    void setIdlePermitted(bool idle);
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
    };

    // Steps 1 to 3 of every walk: the master ramp, and whether the chain stays asleep. Returns
    // false when the head-only path must run.
    bool stepRamp();
    bool stayAsleep(bool inputsSilent, bool withRightTwins, bool compPair, bool bothStomps);
    void runSilentSteps(bool compPair, bool bothStomps);
    // The master crossfade's weight of the walked signal: rampPos_ / rampLength_.
    float rampWeight() const { return static_cast<float>(rampPos_) / static_cast<float>(rampLength_); }
    void enterSleepIfSettled(bool inputsSilent, bool outputsSilent, bool withRightTwins);
    bool cabRoomOn() const { return cab_.engaged() && cab_.roomRuns(); }

    float processMasterOffMono(float x);
    void processMasterOffStereo(float x, float& l, float& r);
    void processMasterOffPair(float inL, float inR, float& l, float& r);
    void walkBus(Bus& bus, int p, int id, bool metering);
    void walkOneBusStereo(Bus& bus, bool inputsSilent, bool withRightTwins, float& l, float& r);
    void crossfade(Bus& bus) const;
    Bus headBus(Character& head, float l, float r, bool stereo);

    void fillPlateTail(float d);
    void stageEqAndCab();
    unsigned bypassMask() const;
};

}  // namespace vn
