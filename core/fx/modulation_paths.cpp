// The modulation slot's three wet paths: chorus, flanger and phaser, one channel at a time.

#include <algorithm>
#include <cmath>

#include "fx/modulation.h"
#include "fx/sweep_math.h"
#include "state_guard.h"

namespace vn {

double Modulation::readTap(const Channel& ch, double& d) {
    d = d < kMinDelaySamples ? kMinDelaySamples : std::min(d, static_cast<double>(ch.size - 8));
    const double nd = std::floor(d);
    const int n = static_cast<int>(nd);
    const double f = d - nd;
    // 4-point Lagrange through the samples n - 1 .. n + 2 back; exact at f = 0.
    const double fp1 = f + 1.0, fm1 = f - 1.0, fm2 = f - 2.0;
    return -f * fm1 * fm2 / 6.0 * ch.ago(n - 1) + fp1 * fm1 * fm2 / 2.0 * ch.ago(n) -
           fp1 * f * fm2 / 2.0 * ch.ago(n + 1) + fp1 * f * fm1 / 6.0 * ch.ago(n + 2);
}

double Modulation::processChannel(Channel& ch, double x, double lfoA, double lfoB) {
    switch (mode_) {
        case kChorus: return processChorus(ch, x, lfoA, lfoB);
        case kFlanger: return processFlanger(ch, x, lfoA, lfoB);
        default: return processPhaser(ch, x, lfoA);
    }
}

// Two taps around 17.5 ms, swinging by up to 12.5 ms: in opposite directions for the sine, each with
// its own sweep otherwise. No feedback.
double Modulation::processChorus(Channel& ch, double x, double lfoA, double lfoB) {
    const double r = sampleRate_;
    const double base = 0.0175 * r;
    const double swing = depthSmoothed_ * 0.0125 * r;
    double d1 = base + swing * lfoA;
    double d2 = lfoShape_ == Lfo::kSine ? base - swing * lfoA : base + swing * lfoB;
    const double tap1 = readTap(ch, d1);
    const double tap2 = readTap(ch, d2);
    ch.write(x);
    ch.delayNow = d1;
    return (tap1 + tap2) * 0.5;
}

// One tap from 0.1 to 10 ms at depth 1 (centred on 5.05 ms); the feedback's loop gain stays below 1.
double Modulation::processFlanger(Channel& ch, double x, double lfoA, double) {
    const double r = sampleRate_;
    double d = depthSmoothed_ * 0.00495 * r * lfoA + 0.00505 * r;
    ch.tap = guardState(readTap(ch, d));
    ch.write(x + feedbackSmoothed_ * 0.92 * ch.tap);
    ch.delayNow = d;
    return ch.tap;
}

// First-order all-passes y = a v + s, s = v - a y, all at one corner swept geometrically around
// 447 Hz (100 to 2000 Hz at depth 1), with a = (w - 1) / (w + 1) from the warped corner.
double Modulation::processPhaser(Channel& ch, double x, double lfoA) {
    double f = sweep_math::exponential(depthSmoothed_ * kSweepSpan * lfoA + kSweepCentre);
    if (f < 20.0) f = 20.0;
    const double w = sweep_math::warp(f, sampleRate_);
    const double a = (w - 1.0) / (w + 1.0);
    double v = x + feedbackSmoothed_ * 0.85 * ch.lastOut;
    const int n = kStageOptions[stagesIndex_];
    for (int i = 0; i < n; ++i) {
        double& s = ch.stages[static_cast<std::size_t>(i)];
        const double y = a * v + s;
        s = guardState(v - a * y);
        v = y;
    }
    ch.lastOut = guardState(v);
    return v;
}

}  // namespace vn
