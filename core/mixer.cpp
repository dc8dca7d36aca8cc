#include "mixer.h"

#include <algorithm>
#include <cmath>

namespace vn {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kSatFc = 0.19;
constexpr double kSatBeta = 9.0;
// Warmth reference: a sine of amplitude 1.25; its unclipped RMS is 1.25 / sqrt 2.
constexpr double kRefAmp = 1.25;
constexpr double kRefRms = 0.8838834764831843;
}  // namespace

void Mixer::prepare(const Context& ctx) {
    sat_.sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    sat_.stages_ = 0;
    sat_.design(kSatFc, kSatBeta);
    sat_.updateCoeffs();
    sat_.reset();
    const float w = warmth_;
    warmth_ = -1.0f;  // force a full recompute for the new rate
    setWarmth(w);
}

void Mixer::reset() {
    last_ = 0.0f;
    sideOut_ = 0.0f;
    sat_.reset();
}

void Mixer::effectiveGains(float* g) const {
    if (crosstalk_ != 0.0f) {
        const float floor = 0.05f * crosstalk_;
        for (int i = 0; i < kInputs; ++i) g[i] = std::max(gain_[i], floor);
    } else {
        for (int i = 0; i < kInputs; ++i) g[i] = gain_[i];
    }
}

void Mixer::tickWithFloor(const float* in, float* out) {
    if (spreadOn_ != 0) {
        tickSpread(in, out);
        return;
    }
    float g[kInputs];
    effectiveGains(g);
    float s = 0.0f;
    for (int i = 0; i < kInputs; ++i) s += in[i] * g[i];
    putShaped(s, out);
}

void Mixer::tickSpread(const float* in, float* out) {
    float g[kInputs];
    effectiveGains(g);
    float s = 0.0f;
    float side = 0.0f;
    for (int i = 0; i < kSpreadInputs; ++i) {
        s += mid_[i] * g[i] * in[i];
        side += side_[i] * g[i] * in[i];
    }
    for (int i = kSpreadInputs; i < kInputs; ++i) s += g[i] * in[i];
    putShaped(s, out);  // the side signal never passes the warmth stage
    sideOut_ = softLimit(side);
}

void Mixer::putShaped(float s, float* out) {
    if (warmth_ != 0.0f) s = sat_.process(s);
    s = softLimit(s);
    out[0] = s;
    last_ = s;
}

void Mixer::setWarmth(float w) {
    w = std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 0.0f;  // a NaN would poison the stage
    if (w == warmth_) return;
    warmth_ = w;
    if (w == 0.0f) return;  // bypassed; the stage keeps its settings

    const double curve = std::pow(1.0 - w, 1.7);
    const double a = std::max(0.0, 1.0 - curve);
    sat_.knee_ = 1.1f;
    sat_.asym_ = static_cast<float>(1.0 - 0.3 * a);
    sat_.bias_ = static_cast<float>(0.32 * a);
    sat_.emphDb_ = 0.0f;
    sat_.emphHz_ = 160.0f;
    sat_.lpHz_ = static_cast<float>(96000.0 * std::pow(0.1, a));  // 9.6 kHz at full warmth
    sat_.lpTrack_ = static_cast<float>(0.35 * a);
    sat_.dcHz_ = static_cast<float>(std::max(20.0 * a, 2.0));
    // 3.0 at the smallest warmth, 0.55 at full.
    sat_.ceiling_ = static_cast<float>(std::max(0.0001, 0.55 * std::pow(5.4545455, curve)));
    sat_.updateCoeffs();

    // Output gain: the reference sine, clipped by the plain curve with the bias the follower would
    // settle at, keeps its unclipped RMS, so warmth changes colour and not level.
    sat_.outGain_ = static_cast<float>(sat_.sineMakeup(kRefAmp, kRefRms));
}

void Mixer::takeWarmth(const Mixer& from) {
    if (from.sat_.sampleRate_ != sat_.sampleRate_) {
        setWarmth(from.warmth_);
        return;
    }
    if (from.warmth_ == warmth_) return;
    warmth_ = from.warmth_;
    if (warmth_ != 0.0f) sat_.takeSettings(from.sat_);  // at 0 the stage keeps its settings
}

bool Mixer::setOscSpread(bool on, const float* pans, float amount) {
    const float a = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 1.0f;
    bool anySide = false;
    for (int k = 0; k < kSpreadInputs; ++k) {
        float gL = 1.0f, gR = 1.0f;
        if (on && pans != nullptr && pans[k] != 0.0f) {
            const double p = std::clamp(static_cast<double>(pans[k]), -1.0, 1.0);
            const double theta = (p + 1.0) * kPi / 4.0;
            gL = static_cast<float>(std::sqrt(2.0) * std::cos(theta));
            gR = static_cast<float>(std::sqrt(2.0) * std::sin(theta));
        }
        mid_[k] = (gL + gR) / 2.0f;
        side_[k] = a == 1.0f ? (gL - gR) / 2.0f : a * (gL - gR) / 2.0f;
        if (side_[k] != 0.0f) anySide = true;
    }
    spreadOn_ = (on && anySide) ? 1 : 0;
    if (spreadOn_ == 0) sideOut_ = 0.0f;
    return side_[1] != 0.0f || side_[2] != 0.0f;
}

}  // namespace vn
