/*
 * Colours a bus one sample at a time: treble lift and exciter first, bus amplifier second, with
 * stereo width as a separate last step. prepare and the setters turn controls into coefficients,
 * and the per-sample methods read those while moving filter and stage state. processMono and
 * processPair send each channel through head and log the peaks on both sides of the amplifier;
 * processWidth runs one filter chain shared by both channels. prepare has to come before audio
 * because the coefficients depend on sampleRate_, and warmth_ has to be stored before updateWarmth
 * reads it.
 */
#include "fx/character.h"

#include <algorithm>
#include <cmath>

#include "state_guard.h"

namespace vn {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2 = 1.4142135623730951;

constexpr double kExciteHz = 3400.0;
constexpr double kTiltHz = 9000.0;
constexpr double kTiltGain = 3.1622776601683795;  // +10 dB
constexpr double kAirLowHz = 2500.0;
constexpr double kAirHighHz = 10000.0;
constexpr double kWidthHighpassHz = 1100.0;
constexpr float kAirMixPerAir = 0.15f;

// The exciter's shapers: DIODE at drive 4, fully wet, with the drive's fold constant 3 atan(4 / 42).
constexpr float kShaperDrive = 4.0f;
constexpr double kShaperFoldGain = 0.284855119028269;

// The saturation stages' half-band filters, 2x twice.
constexpr double kSatFc = 0.19;
constexpr double kSatBeta = 9.0;
constexpr int kSatStages = 2;

// The makeup keeps the RMS of a sine of this amplitude through each stage's static curve.
constexpr double kMakeupAmplitude = 0.37;
constexpr double kMakeupRms = 0.2616295124107704;  // 0.37 / sqrt 2

// One stage's settings from the warmth law: h is the warmth's share, p = 1 - h.
struct WarmthRow {
    double knee, negRatioPerH, biasPerH, emphDbPerH, emphHz, lpBase, lpSensPerH;
    double headroomScale, headroomBase;  // headroom = scale x base^p: 2.0 at p = 1, scale at p = 0
};
constexpr WarmthRow kBusAmpRow{2.2, 0.32, 0.5, 8.0, 260.0, 0.055, 0.6, 0.09, 22.222221};
constexpr WarmthRow kOutputRow{0.9, 0.2, 0.6, 6.0, 200.0, 0.085, 0.45, 0.14, 14.285714};

void applyWarmth(SatStage& s, const WarmthRow& row, double h, double p) {
    s.knee_ = static_cast<float>(row.knee);
    s.asym_ = static_cast<float>(1.0 - row.negRatioPerH * h);
    s.bias_ = static_cast<float>(row.biasPerH * h);
    s.emphDb_ = static_cast<float>(row.emphDbPerH * h);
    s.emphHz_ = static_cast<float>(row.emphHz);
    s.lpHz_ = static_cast<float>(96000.0 * std::pow(row.lpBase, h));
    s.lpTrack_ = static_cast<float>(row.lpSensPerH * h);
    s.dcHz_ = static_cast<float>(std::max(22.0 * h, 2.0));
    s.updateCoeffs();
    s.ceiling_ = static_cast<float>(std::max(0.0001, row.headroomScale * std::pow(row.headroomBase, p)));
    s.updateCoeffs();
    // The makeup comes last because it is measured through the curve that the settings above
    // shape.
    s.outGain_ = static_cast<float>(s.sineMakeup(kMakeupAmplitude, kMakeupRms));
}

void prepareStage(SatStage& s, double rate) {
    s.sampleRate_ = rate;
    s.stages_ = kSatStages;
    s.design(kSatFc, kSatBeta);
    s.updateCoeffs();
    s.reset();
}

// The settings follow prepare here, so the fold constant for this drive is written by hand. A new
// kShaperDrive needs a new kShaperFoldGain.
void prepareShaper(Shaper& s, const Context& ctx) {
    s.prepare(ctx);
    s.curve_ = Shaper::Curve::Diode;
    s.drive_ = kShaperDrive;
    s.mix_ = 1.0f;
    s.foldGain_ = kShaperFoldGain;
}

}  // namespace

double Character::FirstOrder::process(double x) {
    const double y = b0 * x + b1 * x1 - a1 * y1;
    x1 = guardState(x);
    y1 = guardState(y);
    return y;
}

double Character::Biquad::process(double x) {
    const double y = b0 * x + s1;
    // s1 takes the old s2, so it must be updated before s2 is overwritten.
    s1 = guardState(b1 * x - a1 * y + s2);
    s2 = guardState(b2 * x - a2 * y);
    return y;
}

// Gain is 1 at every frequency; only the phase turns, from 0 at DC through 90 degrees at the
// corner to 180 at Nyquist.
double Character::Allpass::process(double x) {
    const double y = a * x + x1 - a * y1;
    x1 = guardState(x);
    y1 = guardState(y);
    return y;
}

// The tangent prewarps the corner for the bilinear transform. The cap keeps it away from the pole
// at Nyquist: at a 22050 Hz rate, a 14 kHz corner is designed at 9922.5 Hz.
double Character::w(double hz) const { return std::tan(kPi * std::min(hz, 0.45 * sampleRate_) / sampleRate_); }

// First-order shelf: gain 1 at DC, `gain` at Nyquist.
void Character::designShelf(FirstOrder& s, double hz, double gain) const {
    // With gain 1, b0 is 1 and b1 equals a1, so the shelf becomes an identity.
    const double t = w(hz);
    s.b0 = (t + gain) / (t + 1.0);
    s.b1 = (t - gain) / (t + 1.0);
    s.a1 = (t - 1.0) / (t + 1.0);
}

// Butterworth high-pass (Q = 1 / sqrt 2).
void Character::designHighpass(Biquad& b, double hz) const {
    const double t = w(hz);
    // n normalises the gain to 1 at Nyquist; the b coefficients sum to 0, which blocks DC
    // completely.
    const double n = 1.0 / (1.0 + kSqrt2 * t + t * t);
    b.b0 = n;
    b.b1 = -2.0 * n;
    b.b2 = n;
    b.a1 = 2.0 * (t * t - 1.0) * n;
    b.a2 = (1.0 - kSqrt2 * t + t * t) * n;
}

void Character::designAirShelves() {
    // At air 0.5 each shelf gives 10^0.125 = 1.33, or +2.5 dB, and the exciter's share is 0.075.
    const double g = std::pow(10.0, static_cast<double>(air_) * 10.0 / 40.0);  // +5 dB per shelf at 1
    for (Chan& c : chan_) {
        designShelf(c.airShelfLo, kAirLowHz, g);
        designShelf(c.airShelfHi, kAirHighHz, g);
    }
    airMix_ = kAirMixPerAir * air_;
}

void Character::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    // The shapers get a copy of the context so that they see the fallback rate too.
    Context shaperCtx = ctx;
    shaperCtx.rate = sampleRate_;
    for (Chan& c : chan_) {
        designHighpass(c.exciteHp1, kExciteHz);
        designHighpass(c.exciteHp2, kExciteHz);
        designShelf(c.exciteTilt, kTiltHz, kTiltGain);
        prepareStage(c.busAmp, sampleRate_);
        prepareStage(c.outputBuffer, sampleRate_);
        prepareShaper(c.exciteShaperPos, shaperCtx);
        prepareShaper(c.exciteShaperNeg, shaperCtx);
    }
    // One high-pass and one all-pass chain are enough for both channels, since width is derived
    // from the mono mid.
    designHighpass(widthHp_, kWidthHighpassHz);
    for (int i = 0; i < kWidthStages; ++i) {
        const double t = w(kWidthCornersHz[i]);
        widthAllpass_[static_cast<std::size_t>(i)].a = (t - 1.0) / (t + 1.0);
    }
    // At air 0 the shelves can keep coefficients from an earlier rate: head skips them, and the
    // next nonzero setAir redesigns them at the current one.
    if (air_ == 0.0f)
        airMix_ = 0.0f;
    else
        designAirShelves();
    updateWarmth();
    reset();
}

void Character::setAir(float a) {
    a = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;  // a NaN would poison the shelves
    if (a == air_) return;
    air_ = a;
    if (a == 0.0f) {
        airMix_ = 0.0f;  // the air path is skipped; the shelves keep their coefficients
        return;
    }
    designAirShelves();
}

void Character::updateWarmth() {
    const float warmth = warmth_;
    if (!warmthRuns()) return;
    // A warmth outside 0..1 (the callers clamp) sets the nearest end; NaN the neutral one.
    const double wc = std::isfinite(warmth) ? std::clamp(static_cast<double>(warmth), 0.0, 1.0) : 0.0;
    // The power law puts most of the change in the lower half of the control. Warmth 0.5 gives p =
    // 0.5^1.7 = 0.31 and h = 0.69, so the bus amplifier's headroom has already dropped from 2.0 to
    // about 0.23.
    const double p = std::pow(1.0 - wc, 1.7);
    const double h = 1.0 - p;
    applyWarmth(chan_[0].busAmp, kBusAmpRow, h, p);
    applyWarmth(chan_[0].outputBuffer, kOutputRow, h, p);
    chan_[1].busAmp.takeSettings(chan_[0].busAmp);  // the right channel's stages are the left's
    chan_[1].outputBuffer.takeSettings(chan_[0].outputBuffer);
}

// Copies the settings instead of repeating the power laws and the makeup. The test uses this
// head's own warmth, so that must be stored before the call.
void Character::takeWarmth(const Character& from) {
    if (!warmthRuns()) return;
    for (std::size_t c = 0; c < chan_.size(); ++c) {
        chan_[c].busAmp.takeSettings(from.chan_[c].busAmp);
        chan_[c].outputBuffer.takeSettings(from.chan_[c].outputBuffer);
    }
}

// The plain filters have no reset of their own, so a filter added to the class must have its
// delays cleared here as well.
void Character::reset() {
    for (Chan& c : chan_) {
        c.airShelfLo.x1 = c.airShelfLo.y1 = 0.0;
        c.airShelfHi.x1 = c.airShelfHi.y1 = 0.0;
        c.exciteTilt.x1 = c.exciteTilt.y1 = 0.0;
        c.exciteHp1.s1 = c.exciteHp1.s2 = 0.0;
        c.exciteHp2.s1 = c.exciteHp2.s2 = 0.0;
        c.exciteShaperPos.reset();
        c.exciteShaperNeg.reset();
        c.busAmp.reset();
        c.outputBuffer.reset();
    }
    widthHp_.s1 = widthHp_.s2 = 0.0;
    for (Allpass& a : widthAllpass_) a.x1 = a.y1 = 0.0;
}

float Character::head(Chan& c, float x, float& pre) {
    if (air_ != 0.0f) {
        // The exciter is fed from the shelves' output, so raising air also drives it harder.
        const double y = c.airShelfHi.process(c.airShelfLo.process(x));
        const double e = c.exciteHp1.process(y);
        // The mean of the curve at e and -e cancels its odd part: only even harmonics remain.
        const float ePos = static_cast<float>(e);
        const float eNeg = -ePos;
        float pos = 0.0f, neg = 0.0f;
        // Each polarity needs its own shaper because a shaper carries state from one sample to the
        // next.
        c.exciteShaperPos.tick(&ePos, &pos);
        c.exciteShaperNeg.tick(&eNeg, &neg);
        double v = (static_cast<double>(pos) + neg) * 0.5;
        // The even part of the curve includes a DC offset that follows the level; the second
        // high-pass removes it before the tilt.
        v = c.exciteTilt.process(c.exciteHp2.process(v));
        x = static_cast<float>(y + static_cast<double>(airMix_) * v);
    }
    pre = x;
    return warmthRuns() ? c.busAmp.process(x) : x;
}

float Character::processMono(float x) {
    // With both colourings off the sample passes unchanged, yet both windows still receive it, so
    // the meters keep running.
    if (air_ == 0.0f && !warmthRuns()) {
        const float a = std::fabs(x);
        headIn_.addPeak(a);
        headOut_.addPeak(a);
        return x;
    }
    float pre = 0.0f;
    const float y = head(chan_[0], x, pre);
    headIn_.addPeak(std::fabs(pre));
    headOut_.addPeak(std::fabs(y));
    return y;
}

void Character::processPair(float& l, float& r) {
    // Preset to the inputs, so that both windows see the same signal when head is skipped.
    float preL = l, preR = r;
    if (!(air_ == 0.0f && !warmthRuns())) {
        l = head(chan_[0], l, preL);
        r = head(chan_[1], r, preR);
    }
    // The windows measure the mid, so opposite channels cancel: 0.5 and -0.5 read as 0.
    headIn_.addPeak(std::fabs((preL + preR) * 0.5f));
    headOut_.addPeak(std::fabs((l + r) * 0.5f));
}

void Character::processWidth(float& l, float& r) {
    if (width_ == 0.0f) return;
    const double m = (static_cast<double>(l) + r) * 0.5;
    double d = widthHp_.process(m);
    for (Allpass& a : widthAllpass_) d = a.process(d);
    // The same amount is added left and subtracted right: width 0.5 with d = 0.2 moves the
    // channels by +0.1 and -0.1, and their sum is unchanged.
    const double wd = static_cast<double>(width_) * d;
    l = static_cast<float>(l + wd);
    r = static_cast<float>(r - wd);
}

}  // namespace vn
