#pragma once
// The cabinet slot (slot 2 of the effects chain): a partitioned convolution with one of ten
// built-in cabinets or a staged impulse response, then body scaling, enclosure geometry, the
// microphone, the level and the room. The chain holds a left cabinet and its right twin, which is
// the room's second microphone (room channel 1). This build carries the chain's contract: the
// sample order of process and the close signal are in place; the room runs (cab_room.cpp), the
// other stages pass their input until the convolution and the stages fill them in.
//
// What the chain uses: prepare, then setAirChannel(1) on the twin; process; on a mono bus with the
// room on, closeSignal, processRoom and roomCloseGain_ through its own room forms; meterLowBand;
// advanceRoomDriftSilent on sleeping samples; engaged, roomRuns, restConditionsHold, switchWaiting
// and tailGuardSamples in the sleep tests; the meter fields; responseDb once per meter window.
//
// Threads: audio thread only, except the staging of a user impulse response (not in this build).

#include <cmath>
#include <cstdint>
#include <vector>

#include "context.h"
#include "fx/cab_room_design.h"

namespace vn {

template <int kBlock>
class CabT {
public:
    // Reads only the context's rate; leaves the cabinet bypassed. May allocate: prepare only.
    void prepare(const Context& ctx);
    // One sample; the input unchanged (and the meter still) while bypassed. [audio thread]
    float process(float x);

    // The close signal: convolution, the body-scaling, geometry and microphone stages while they
    // are on, times the level. [audio thread]
    float closeSignal(float x);
    float processEngaged(float x);
    float processScale(float x);
    float processGeometry(float x);
    float processMic(float x);
    // The room's own output for a close signal (the close signal is not included). [audio thread]
    float processRoom(float close);
    // One sleeping sample of the room's drift. [audio thread]
    void advanceRoomDriftSilent();
    // Makes this cabinet the room's second microphone; any non-zero channel means 1.
    void setAirChannel(int channel);
    // How long the output may keep sounding after the input fell silent, in samples.
    int tailGuardSamples() const;
    // The cabinet's current curve in min(n, 32) bands, dB, 0 on average between 250 Hz and 2.5 kHz;
    // the rest of out zeroed. Allocation-free: the chain calls it once per meter window.
    void responseDb(float* out, int n) const;

    bool engaged() const { return bypass_ == 0; }
    bool roomRuns() const { return roomOn_ != 0; }
    // The sleep test's conditions on one cabinet: no built-in request waiting and no crossfade
    // running; the size and geometry glides finished; an engaged room settled and its shape morph
    // caught up.
    bool restConditionsHold() const {
        if (requestDeferred_ != 0 || crossfading_ != 0) return false;
        if (scaleGliding_ != 0 || geometryGliding_ != 0) return false;
        if (engaged() && roomRuns()) {
            if (roomAmountSettled_ == 0 || roomExcessSettled_ == 0) return false;
            if (roomSizeNow_ != roomSize_ || roomShapeNow_ != roomShape_) return false;
            if (roomShape_ > 0.0f && (morphRamp_ != 0 || morphShapeSeen_ != roomShapeNow_)) return false;
        }
        return true;
    }
    // A newly attached kernel waits for its crossfade to start.
    bool switchWaiting() const { return switchPending_ != 0 && crossfading_ == 0; }

    // The low-band meter on an output sample: a 150 Hz one-pole whose output feeds the meter
    // window; the output itself is not filtered.
    void meterLowBand(float y) {
        meterLowState_ += (y - meterLowState_) * meterLowCoef_;
        meterPeak_ = meterPeak_ > std::fabs(meterLowState_) ? meterPeak_ : std::fabs(meterLowState_);
        meterSumSq_ += static_cast<double>(meterLowState_) * meterLowState_;
        ++meterCount_;
    }

    double sampleRate_ = 48000.0;
    std::uint8_t bypass_ = 1;
    float level_ = 1.0f;
    std::uint8_t extrasOn_ = 0;  // body scaling, geometry, microphone or room on
    std::uint8_t scaleOn_ = 0;
    std::uint8_t geometryOn_ = 0;
    std::uint8_t micOn_ = 0;

    // Switching between the two convolution engines.
    std::uint8_t switchPending_ = 0;
    std::uint8_t crossfading_ = 0;
    std::uint8_t requestDeferred_ = 0;

    // Glides the sleep test waits for.
    std::uint8_t scaleGliding_ = 0;
    std::uint8_t geometryGliding_ = 0;

    // Room
    // The cabinet in a virtual room, heard by a spaced pair of microphones: this cabinet is the
    // pair's left microphone (channel 0) or, after setAirChannel(1), the right one. Early
    // reflections from the image-source tables are read at slowly drifting positions from a line
    // fed with the close signal, damped, diffused, cut below 140 Hz and mixed by the amount.
    // The room shape morphs the reflections through the five rooms of cab_detail::kAirRooms.
    static constexpr int kAirDriftPeriod = cab_detail::kAirDriftPeriod;

    // Room settings, as the parameter application hands them over. The amount (0..2): 0 no room,
    // up to 1 the room added at up to -6 dB, from 1 to 2 the close signal fading out. A change
    // clears the settled flags; every call recomputes (and may wake the room). [audio thread]
    void setRoomAmount(float amount);
    // Size (0.5..3, scales every delay) and shape (0..1, the morph); taken at once while the room
    // is fresh (woken and not yet processed), else glided. NaN is ignored. [audio thread]
    void setRoomSize(float size);
    void setRoomShape(float shape);
    // Filter coefficients, the wet trim, and the wake-up when the amount is above 0; never stops
    // the room (processRoom does, once the amount has glided to silence). Refreshes extrasOn_.
    void recomputeAir();
    // Places the morph at a shape at once: segment, counts, targets and running values, no ramp.
    void seedAirMorph(float shape);
    // The four segment tables for roomChannel_ at this rate. May allocate: prepare only.
    void buildAirMorphTables();
    // Every 32 samples: finishes the running ramp, drops outgoing entries and follows the shape.
    void tickAirMorph();
    void switchAirMorphSegment(int segment);
    // The room's share of the tail guard: its longest read while it is primed, else 0.
    int roomTailGuardSamples() const;
    // Lines, fixed taps, drift and morph tables for this rate, the room off. May allocate:
    // prepare only.
    void prepareRoom();
    void buildRoomTaps(const char* noTapsLine);  // the fatal line when no tap fits
    void setupRoomDrift();
    void clearRoomLines();
    // Silent lines, the levels at their start, size and shape snapped, the morph seeded there.
    void restartRoom();
    void resetRoomLevels();
    // One sample of the drift oscillators; true on the update sample (every 32).
    bool stepRoomDrift();
    float roomReflections();

    struct RoomDrift {
        double cosPhase = 1.0, sinPhase = 0.0, cosStep = 1.0, sinStep = 0.0;
        float offset = 0.0f, offsetStep = 0.0f;  // samples; offset heads for depth x sin
    };

    std::vector<float> roomLine_;
    std::int32_t roomLineLength_ = 0;
    std::int32_t roomLineMask_ = 0;
    std::int32_t roomWrite_ = 0;
    std::int32_t roomTapCount_ = 0;
    cab_detail::AirTap roomTaps_[cab_detail::kAirMaxTaps] = {};
    std::int32_t roomTapDelay_[cab_detail::kAirMaxTaps] = {};
    float roomTapGain_[cab_detail::kAirMaxTaps] = {};
    std::int32_t roomFirstOrderCount_ = 0;
    std::int32_t roomChannel_ = 0;
    float roomDampState_ = 0.0f;
    float roomLowState_ = 0.0f;
    float roomDampCoef_ = 0.0f;  // 4.5 kHz one-pole
    float roomLowCoef_ = 0.0f;   // 140 Hz one-pole of the low cut
    std::vector<float> diffuserLine_;
    std::int32_t diffuserDelay_ = 0;
    std::int32_t diffuserWrite_ = 0;
    float diffuserDelayF_ = 0.0f;
    std::int32_t diffuserLength_ = 0;
    std::int32_t diffuserMask_ = 0;
    RoomDrift roomDrift_[2];  // A moves the first-order reflections, B the others
    float roomDriftDepth_ = 0.0f;
    std::int32_t roomDriftCountdown_ = 0;
    float roomAmount_ = 0.0f;
    float roomWetTrim_ = 0.5011872f;  // -6 dB
    float roomAmountNow_ = 0.0f;
    float roomExcessNow_ = 0.0f;
    std::uint8_t roomAmountSettled_ = 1;
    std::uint8_t roomExcessSettled_ = 1;
    float roomCloseGain_ = 1.0f;
    float roomWetGain_ = 0.0f;
    float roomCloseTarget_ = 1.0f;
    float roomCloseStep_ = 0.0f;
    std::int32_t roomCloseRamp_ = 0;
    float roomSize_ = 1.0f;
    float roomSizeNow_ = 1.0f;
    std::uint8_t roomOn_ = 0;
    std::uint8_t roomPrimed_ = 0;
    std::uint8_t roomFresh_ = 0;
    float roomShape_ = 0.0f;
    float roomShapeNow_ = 0.0f;
    float roomGlideCoef_ = 0.0f;  // 4 ms, 1 - exp(-1 / (0.004 x rate))

    // Room shape morph: segment s holds the slots between rooms s and s + 1; the running entries
    // are the current segment's slots followed by outgoing ones fading out after a switch.
    cab_detail::AirSlot morphTables_[cab_detail::kAirMorphSegments][cab_detail::kAirMaxSlots] = {};
    std::int32_t morphSlotCount_[cab_detail::kAirMorphSegments] = {};
    std::int32_t morphFirstOrder_[cab_detail::kAirMorphSegments] = {};
    std::int32_t morphMaxDelay_ = 0;
    float morphDelay_[cab_detail::kAirMorphEntries] = {};
    float morphGain_[cab_detail::kAirMorphEntries] = {};
    float morphDelayStep_[cab_detail::kAirMorphEntries] = {};
    float morphGainStep_[cab_detail::kAirMorphEntries] = {};
    float morphDelayTarget_[cab_detail::kAirMorphEntries] = {};
    float morphGainTarget_[cab_detail::kAirMorphEntries] = {};
    std::uint32_t morphKey_[cab_detail::kAirMorphEntries] = {};
    std::int32_t morphSegment_ = 0;
    std::int32_t morphCount_ = 0;
    std::int32_t morphFirstOrderNow_ = 0;
    std::int32_t morphFadeFirst_ = 0;
    std::int32_t morphFadeHigher_ = 0;
    float morphShapeSeen_ = 0.0f;
    std::int32_t morphRamp_ = 0;

    // Low-band meter, read and cleared by the chain's telemetry.
    float meterPeak_ = 0.0f;
    double meterSumSq_ = 0.0;
    std::int32_t meterCount_ = 0;
    float meterLowState_ = 0.0f;
    float meterLowCoef_ = 0.0f;
};

extern template class CabT<128>;

}  // namespace vn
