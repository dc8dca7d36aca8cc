// The wah per sample: the follower and the glides, the three kinds of model, and the sample forms.

#include <algorithm>
#include <cmath>

#include "fx/wah.h"
#include "state_guard.h"

namespace vn {

namespace {

// The circuit's output scaled so that the toe's resonance peaks at unity.
constexpr double kVoxOutputScale = 25.0 * 0.9932885906040269 / 7.31018;
constexpr double kPositionSnap = 1e-9;
// Reaching the target exactly ends the glide, which would otherwise only approach it.
constexpr double kInputGainSnap = 1e-12;

}  // namespace

// Two stages: peak_ jumps to a louder input at once and falls at the release rate, then envelope_
// follows peak_ with the attack or release step. Call it once per sample before render, since it
// also moves the coefficients that both channels share.
void Wah::advanceControl(float d) {
    peak_ = d > peak_ ? d : peak_ + (d - peak_) * releaseCoef_;
    envelope_ += (peak_ - envelope_) * (peak_ > envelope_ ? attackCoef_ : releaseCoef_);
    peak_ = guardState(peak_);
    envelope_ = guardState(envelope_);
    // The stop needs an input of exactly zero, as advanceSilent passes; a quiet signal keeps the
    // follower running.
    if (d == 0.0f) {
        // Below -90 dB with nothing coming in, the follower stops instead of decaying forever.
        if (peak_ < kQuietLevel) peak_ = 0.0f;
        if (envelope_ < kQuietLevel) envelope_ = 0.0f;
    }

    if (mode_ == kEnv) {
        // The counter runs from 0 to 15, so the target is derived from the envelope every 16th
        // sample, and the glides smooth the steps between.
        if (controlCounter_ >= 15) {
            controlCounter_ = 0;
            retarget();
        } else {
            ++controlCounter_;
        }
    }

    if (model_ == kVox) {
        const double target = treadleConductanceTarget_;
        if (target != treadleConductance_) {
            const double diff = target - treadleConductance_;
            // The tolerance is relative because conductances are small numbers, about 0.024 at the
            // heel at 48 kHz. The divisor follows at once, as render solves the node with both
            // values.
            treadleConductance_ = std::fabs(diff) <= 1e-9 * std::fabs(target) ? target : treadleConductance_ + diff * conductanceGlide_;
            nodeDivisor_ = 1.0 / (nodeConductance_ + treadleConductance_);
        }
        return;
    }
    if (positionTarget_ != position_) {
        const double diff = positionTarget_ - position_;
        // advanceSilent tests for exact equality, so the snap is what lets a sleeping wah stop
        // working.
        if (std::fabs(diff) <= kPositionSnap) {
            position_ = positionTarget_;
        } else {
            // The pedal models rise fast and fall slowly; the filter models glide evenly.
            const double step = isSyn() ? conductanceGlide_ : (diff > 0.0 ? glideUp_ : glideDown_);
            position_ += diff * step;
        }
        updateSweep();
    }
}

float Wah::render(int channel, double x) {
    const auto c = static_cast<std::size_t>(channel);
    if (model_ == kVox) {
        // Node voltage from the three trapezoidal companions, then each companion's new state.
        double& s1 = circuit_[0][c];  // input capacitor
        double& s2 = circuit_[1][c];  // treadle capacitor
        double& s3 = circuit_[2][c];  // inductor
        const double gin = inputConductance_;
        // The circuit is linear, so one division solves it: the source currents of the three
        // branches, times the inverse of the summed conductance.
        const double v = (treadleConductance_ * s2 + gin * (x - s1) - s3 * inductorFeedback_) * nodeDivisor_;
        // Both branch currents must be taken from the old states, before the updates below
        // overwrite them.
        const double i = gin * (x - s1 - v);
        const double iL = s3 * inductorFeedback_ + v * inductorGain_;
        s1 = guardState(s1 + 2.0 * capResistance_ * i);
        s3 = guardState(2.0 * iL - s3);
        s2 = guardState(2.0 * v - s2);
        return static_cast<float>(v * kVoxOutputScale);
    }
    if (usesSvf()) {
        // Topology-preserving state-variable filter.
        double& a1 = svf_[0][c];
        double& a2 = svf_[1][c];
        // Solves the feedback loop without a sample of delay, h_ being the inverse of 1 + k g +
        // g^2. Band and low outputs then follow in that order, each from the one before.
        const double hp = (x - (g_ + k_) * a1 - a2) * h_;
        const double bp = g_ * hp + a1;
        const double lp = g_ * bp + a2;
        a1 = guardState(2.0 * bp - a1);
        a2 = guardState(2.0 * lp - a2);
        // At the centre k_ x bp equals the input, so the sum is A times the input and peakNorm_
        // returns it to unity. Far away only the input remains, at 1 / A.
        if (model_ == kMorley) return static_cast<float>((x + peakBoost_ * k_ * bp) * peakNorm_);
        const double y = response_ == kLowpass ? lp : (response_ == kHighpass ? hp : bp);
        // The band-pass peak of 1 / k becomes 1. The low-pass passband is scaled too: at Q 12 it
        // sits at one twelfth.
        return static_cast<float>(k_ * y);
    }
    const float in[2] = {static_cast<float>(x), 0.0f};
    float y = 0.0f;
    banks_[c].tick(in, &y);
    return y;
}

void Wah::stepInputGain() {
    inputGain_ = inputGainTarget_ + (inputGain_ - inputGainTarget_) * inputGlide_;
    if (std::fabs(inputGain_ - inputGainTarget_) <= kInputGainSnap) inputGain_ = inputGainTarget_;
}

// Dry signal is the input before the input gain, so that gain drives only the follower and the
// filter. Channel 0 holds the mono state.
float Wah::process(float x) {
    stepInputGain();
    const auto xg = static_cast<float>(x * inputGain_);
    advanceControl(std::fabs(xg));
    const float y = render(0, xg);
    return (1.0f - mix_) * x + y * levelGain_ * mix_;
}

void Wah::processPair(float& left, float& right) {
    if (bypass_ != 0) return;
    stepInputGain();
    const auto xl = static_cast<float>(left * inputGain_);
    const auto xr = static_cast<float>(right * inputGain_);
    // The louder side drives both channels. One call serves the pair; a second would run the
    // follower and glides at double speed.
    advanceControl(std::max(std::fabs(xl), std::fabs(xr)));
    const float yl = render(0, xl);
    const float yr = render(1, xr);
    left = (1.0f - mix_) * left + yl * levelGain_ * mix_;
    right = (1.0f - mix_) * right + yr * levelGain_ * mix_;
}

// The input gain moves even while bypassed. No filter is rendered here, so the circuit and filter
// states stay as they were.
void Wah::advanceSilent() {
    stepInputGain();
    if (bypass_ != 0) return;
    // Each model is tested on the value it really glides: position_ does not move under WAH VOX,
    // so testing it there could stay true for good.
    const bool gliding = model_ == kVox ? treadleConductance_ != treadleConductanceTarget_ : position_ != positionTarget_;
    if (envelope_ > kQuietLevel || peak_ > kQuietLevel || gliding) advanceControl(0.0f);
}

}  // namespace vn
