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

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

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

    // Body scale, geometry, microphone.
    // The catch-up stores size_ (0.25..4), reso_ (0..1), micType_ (0..3), micPosition_ (0..4)
    // and micDistance_ (0..1) and runs the matching recompute; none allocates. [audio thread]
    void recomputeScale();
    void recomputeGeometry();
    void recomputeMic();
    void updateGeometryGliding();
    void buildScaleCabinet(int index);
    void designScale(float size, bool snap);
    float processScaleComb(float x);
    // The body-scaling and geometry stages' magnitudes at w (radians per sample); 1 while off.
    double scaleMagnitude(double w) const;
    double geometryMagnitude(double w) const;
    void refreshExtrasOn() { extrasOn_ = static_cast<std::uint8_t>((scaleOn_ | geometryOn_ | micOn_ | roomOn_) != 0); }
    // The lines and start states of the three stages at the cabinet's rate (prepare, after the
    // kernels and before the room). May allocate: prepare only.
    void prepareBodyStages();
    void prepareMic();
    // How long the geometry stage and the body comb keep ringing, in samples; 0 while both are off.
    int bodyTailGuardSamples() const;

    // Coefficients b0, b1, b2, a1, a2 (a biquad) or b0, b1, a1 (a one-pole): the current ones,
    // the design's targets and the per-sample step of a running ramp; states in double.
    struct ScaleBiquad {
        std::array<float, 5> c{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        std::array<float, 5> target{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        std::array<float, 5> step{};
        double s1 = 0.0, s2 = 0.0;
    };
    struct ScaleOnePole {
        std::array<float, 3> c{1.0f, 0.0f, 0.0f};
        std::array<float, 3> target{1.0f, 0.0f, 0.0f};
        std::array<float, 3> step{};
        double s = 0.0;
    };
    struct GeometryTap {
        float reference = 1.0f;  // delay at size 1, samples
        float glided = 1.0f;     // the delay read now
        float scaled = 1.0f;     // the delay at the current size
        float weight = 0.0f;
    };
    struct MicSlot {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    };

    float size_ = 1.0f;
    float reso_ = 0.0f;
    std::uint8_t geometryRequested_ = 0;
    std::uint8_t scaleActive_ = 0;
    std::array<ScaleBiquad, 20> scaleSections_{};
    std::array<ScaleOnePole, 2> scaleOnePoles_{};
    std::int32_t scaleSectionCount_ = 0;
    std::int32_t scaleOnePoleCount_ = 0;
    std::int32_t scaleBuiltin_ = -1;
    float sizeNow_ = 1.0f;
    float sizeTarget_ = 1.0f;
    float sizeDesigned_ = 1.0f;
    std::int32_t scaleRamp_ = 0;
    std::int32_t scaleCountdown_ = 32;
    std::int32_t scaleHold_ = 0;
    std::int32_t scaleHoldLength_ = 12000;
    // The body comb: the further drivers of the cabinet read from the input line at their delays
    // times the size, less the same drivers at their own delays from the output line.
    std::vector<float> combLineA_;
    std::vector<float> combLineB_;
    std::int32_t combLength_ = 0;
    std::int32_t combMask_ = 0;
    std::int32_t combWrite_ = 0;
    std::int32_t combCount_ = 0;
    std::array<float, 3> combGain_{};
    std::array<float, 3> combDelay_{};
    ScaleOnePole combScaledCeiling_{};  // ramped with the cascade
    ScaleOnePole combRefCeiling_{};     // fixed per cabinet: only c and s are used
    std::array<GeometryTap, 6> geometryTaps_{};
    std::vector<float> geometryLine_;
    std::int32_t geometryLength_ = 0;
    std::int32_t geometryWrite_ = 0;
    float resoNow_ = 0.0f;
    std::int32_t geometryBuiltin_ = -1;

    std::array<MicSlot, 5> micSlots_{};  // indexed by role slot
    std::array<std::uint8_t, 5> micSlotOn_{};
    std::int32_t micSectionCount_ = 0;
    float micGain_ = 1.0f;
    float micLastInput_ = 0.0f;
    std::int32_t micType_ = 0;
    float micPosition_ = 0.0f;
    float micDistance_ = 0.0f;

    // The 4 ms glide of the cabinet's settings, 1 - exp(-1 / (0.004 rate)).
    float glideCoef_ = 0.0f;
    // The built-in that is heard or fading in, -1 for a user impulse response.
    std::int32_t builtinIndex_ = 0;
    int builtinIndex() const { return builtinIndex_; }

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
