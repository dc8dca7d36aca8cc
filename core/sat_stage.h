#pragma once
// The warm soft-knee saturator of the voice mixer, the effects-bus heads and the output stage.
// Per sample: level follower and bias (even harmonics growing with level), optional tilt emphasis,
// optional 2x/4x oversampling, a soft-knee clipper with first-order antiderivative anti-aliasing,
// bias removal, output gain, DC blocker, de-emphasis and a level-tracking output lowpass.
// Not a Module: owners hold it by value, write the settings, call updateCoeffs(), then process().

#include <array>
#include <cstdint>
#include <memory>

#include "halfband_stages.h"

namespace vn {

class SatStage {
public:
    static constexpr std::size_t kTaps = 31;
    static constexpr int kMaxStages = 2;
    // Smallest knee: a knee fraction below this (or 0) and a knee width below kMinKneeWidth (a
    // ceiling of 0) would divide by zero in the clipper.
    static constexpr double kMinKnee = 0.001;
    static constexpr double kMinKneeWidth = 1e-9;

    struct InterpStage {
        halfband_detail::InterpRing<kTaps> ring;
        halfband_detail::InterpPhases<kTaps> phases;
        void design(double fc, double beta);
        void process(float x, float* out2) { ring.process(x, phases, out2); }
    };
    struct DecimStage {
        halfband_detail::DecimRing<kTaps> ring;
        std::array<float, kTaps> h{};
        float process(float u0, float u1) { return ring.process(u0, u1, h.data()); }
    };
    // The heap block: two interpolation stages, then two decimation stages.
    struct State {
        InterpStage interp_[kMaxStages];
        DecimStage decim_[kMaxStages];
    };

    // Allocates the state block. May allocate: construction on the message thread only.
    SatStage();
    SatStage(SatStage&&) noexcept = default;
    SatStage& operator=(SatStage&&) noexcept = default;

    // Designs both interpolation and both decimation stages from one Kaiser lowpass.
    void design(double fc, double beta);
    // Clears the rings and every running state.
    void reset();
    // Derives thresholds and coefficients from the settings; allocation-free.
    void updateCoeffs();
    // Takes another stage's settings with what they derive, as updateCoeffs() and its owner's
    // output gain left them, and keeps its own running state: for owners that set many stages
    // alike. Both stages run at one rate with one oversampling. Allocation-free.
    void takeSettings(const SatStage& from);
    // One sample. [audio thread] Never allocates.
    float process(float in);
    // The anti-aliased clipper: x plus its correction. Advances the clipper's memory.
    double excess(double x);
    // The clipper's correction e(x) evaluated directly (no memory): 0 up to the threshold, then
    // -sign(x) k u^2 / (1 + u), bending toward thr x (1 + knee).
    double correction(double x) const;
    // The output gain that keeps the RMS of a sine of this amplitude through the static curve, with
    // the bias the envelope would settle at (the sine's mean magnitude times bias_): targetRms over
    // the RMS of 96 points of the curve's output about its mean. Call after updateCoeffs().
    double sineMakeup(double amplitude, double targetRms) const;

    std::unique_ptr<State> state_;

    // Settings, written by the owner before updateCoeffs().
    float knee_ = 1.0f;      // knee width as a fraction of the threshold
    float asym_ = 1.0f;      // negative threshold as a fraction of the positive one
    float bias_ = 0.0f;      // bias per unit of envelope
    float emphDb_ = 0.0f;    // tilt depth in dB; 0 = off
    float emphHz_ = 160.0f;  // tilt corner
    float lpHz_ = 96000.0f;  // output lowpass corner; at or above 0.49 x rate it is off
    float lpTrack_ = 0.0f;   // how much the lowpass slows per unit of its own level
    float dcHz_ = 10.0f;     // DC blocker corner
    double sampleRate_ = 48000.0;
    std::int32_t stages_ = 0;  // oversampling stages: 0, 1 or 2 (factor 1, 2 or 4)
    float ceiling_ = 1.0f;     // positive clipping threshold

    // Derived.
    float posThr_ = 1.0f;
    float negThr_ = 1.0f;
    float outGain_ = 1.0f;  // written by the owner from its own law
    std::uint8_t emphOn_ = 0;
    double posKnee_ = 1.0;  // knee widths k of the two polarities, never below kMinKneeWidth
    double negKnee_ = 1.0;
    double envCoef_ = 0.0;
    double dcR_ = 0.0;
    double lpCoef_ = 1.0;
    double b0_ = 1.0;
    double b1_ = 0.0;
    double a1_ = 0.0;

    // Running state.
    double adaaX_ = 0.0;
    double adaaF_ = 0.0;
    double env_ = 0.0;
    double preX1_ = 0.0;
    double preY1_ = 0.0;
    double deU1_ = 0.0;
    double deW1_ = 0.0;
    double dcX1_ = 0.0;
    double dcY1_ = 0.0;
    double lpState_ = 0.0;

private:
    // Where x stands past its polarity's threshold: u = (|x| - thr) / k in knee widths k; `over`
    // is false at or below the threshold (and for NaN), where the correction is 0.
    struct KneePosition {
        bool over, neg;
        double k, u;
    };
    KneePosition kneePosition(double x) const;
    // Antiderivative of the correction at x (even in x).
    double antiderivative(double x) const;
};

}  // namespace vn
