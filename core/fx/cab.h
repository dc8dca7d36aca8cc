#pragma once
// The cabinet slot (slot 2 of the effects chain): a partitioned convolution with one of ten
// built-in cabinets or a staged impulse response, then body scaling, enclosure geometry, the
// microphone, the level and the room. The chain holds a left cabinet and its right twin, which is
// the room's second microphone (room channel 1). This build carries the chain's contract: the
// sample order of process and the close signal are in place, the stages pass their input (the
// room adds nothing) until the convolution and the stages fill them in.
//
// What the chain uses: prepare, then setAirChannel(1) on the twin; process; on a mono bus with the
// room on, closeSignal, processRoom and roomCloseGain_ through its own room forms; meterLowBand;
// advanceRoomDriftSilent on sleeping samples; engaged, roomRuns, restConditionsHold, switchWaiting
// and tailGuardSamples in the sleep tests; the meter fields; responseDb once per meter window.
//
// Threads: audio thread only, except the staging of a user impulse response (not in this build).

#include <cmath>
#include <cstdint>

#include "context.h"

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
    std::int32_t roomChannel_ = 0;

    // Switching between the two convolution engines.
    std::uint8_t switchPending_ = 0;
    std::uint8_t crossfading_ = 0;
    std::uint8_t requestDeferred_ = 0;

    // Glides the sleep test waits for.
    std::uint8_t scaleGliding_ = 0;
    std::uint8_t geometryGliding_ = 0;

    // Room.
    std::uint8_t roomOn_ = 0;
    std::uint8_t roomAmountSettled_ = 1;
    std::uint8_t roomExcessSettled_ = 1;
    float roomCloseGain_ = 1.0f;
    float roomWetGain_ = 0.0f;
    float roomSize_ = 1.0f;
    float roomSizeNow_ = 1.0f;
    float roomShape_ = 0.0f;
    float roomShapeNow_ = 0.0f;
    std::int32_t morphRamp_ = 0;
    float morphShapeSeen_ = 0.0f;

    // Low-band meter, read and cleared by the chain's telemetry.
    float meterPeak_ = 0.0f;
    double meterSumSq_ = 0.0;
    std::int32_t meterCount_ = 0;
    float meterLowState_ = 0.0f;
    float meterLowCoef_ = 0.0f;
};

extern template class CabT<128>;

}  // namespace vn
