// The tape delay's sample loop, shared by every mode and by the mono and pair forms: the time base,
// the read of each side, the loop filter, the cross-fed records, the tone, the ducker and the mix;
// and TAPE's machine: playback lowpass, the head bump on what is heard, and the anti-aliased record
// saturator.

#include <algorithm>
#include <cmath>

#include "fast_nonlinear.h"
#include "fx/tape_delay.h"
#include "fx/tape_delay_detail.h"
#include "state_guard.h"

namespace vn {

namespace {

using tape_detail::onePole;

double wrapPhase(double phase) { return phase >= 1.0 ? phase - 1.0 : phase; }

void writeTape(TapeDelay::Channel& ch, std::uint64_t mainLength, double v) {
    const float f = guardState(static_cast<float>(v));
    if (++ch.mainWrite == mainLength) ch.mainWrite = 0;
    ch.longRing[ch.longWrite] = f;
    if (++ch.longWrite == ch.longRing.size()) ch.longWrite = 0;
}

// The saturator's curve f(u) = c tanh(u / c) and its antiderivative F(u) = c^2 ln cosh(u / c), with
// c = 1.3 above 0 and 1.6 below, so the output approaches 1.3 and -1.6 with unit slope at 0.
double satCurve(const FastNonlinearTable& table, double u) {
    const double c = u >= 0.0 ? 1.3 : 1.6;
    double f, t;
    table.logCoshTanh(u / c, f, t);
    return c * t;
}
double satAntiderivative(const FastNonlinearTable& table, double u) {
    const double c = u >= 0.0 ? 1.3 : 1.6;
    double f, t;
    table.logCoshTanh(u / c, f, t);
    return c * c * f;
}

// The record saturator's output beyond which the tape counts as hot: 1.3 / sqrt 2 and -1.6 / sqrt 2.
constexpr double kHotAbove = 0.9192388, kHotBelow = -1.1313708;

}  // namespace

float TapeDelay::process(float x) {
    if (bypass_ != 0 || mainLength_ == 0) return x;
    const double dry[2] = {x, x};
    double wet[2];
    runLoop(dry, 1, wet);
    return static_cast<float>(mixOut(wet[0] * duckGain(std::fabs(dry[0])), dry[0]));
}

void TapeDelay::processStereo(float& left, float& right) {
    if (bypass_ != 0 || mainLength_ == 0) return;
    const double dry[2] = {left, right};
    double wet[2];
    runLoop(dry, 2, wet);
    const double g = duckGain(std::max(std::fabs(dry[0]), std::fabs(dry[1])));
    left = static_cast<float>(mixOut(wet[0] * g, dry[0]));
    right = static_cast<float>(mixOut(wet[1] * g, dry[1]));
}

double TapeDelay::advanceRunningTime() {
    if (!sync_ || jump_) {
        runningTime_ = sync_ ? noteTime_ : time_;
        jump_ = false;
    } else {
        runningTime_ += kGlidePerSample * (noteTime_ - runningTime_);
    }
    return runningTime_;
}

double TapeDelay::clampDelay(double d) const {
    return std::max(kMinDelaySamples, std::min(d, double(mainLength_) - kMinDelaySamples));
}

void TapeDelay::runLoop(const double* x, int sides, double* wet) {
    const bool pair = sides == 2;
    const double r = advanceRunningTime();
    const double rightMs = pair ? std::clamp((1.0 + spread_) * r, kMinTimeMs, kMaxTimeMs) : r;

    double delay[2];
    if (mode_ == kTape || mode_ == kDigital) {
        // One transport (TAPE's wow and flutter) or one sway (DIGITAL's) moves both sides.
        double swayMs;
        if (mode_ == kTape) {
            swayMs = 1000.0 * (sineAt(wowPhase_) * wowDepth_ + sineAt(flutterPhase_) * flutterDepth_);
            wowPhase_ = wrapPhase(wowPhase_ + wowIncrement_);
            flutterPhase_ = wrapPhase(flutterPhase_ + flutterIncrement_);
        } else {
            swayMs = 1000.0 * derived_.modDepth * sineAt(wowPhase_);
            wowPhase_ = wrapPhase(wowPhase_ + derived_.modIncrement);
        }
        delay[0] = clampDelay(msToSamples(swayMs + r));
        delay[1] = clampDelay(msToSamples(swayMs + rightMs));
    } else {
        // REVERSE's window and MULTI's span; their reads clamp themselves.
        delay[0] = msToSamples(r);
        delay[1] = msToSamples(rightMs);
    }
    currentDelay_ = delay[0];
    if (!(diffusion_ > 0.0f)) diffuserStarted_ = false;

    double y[2] = {0.0, 0.0}, loop[2] = {0.0, 0.0};
    for (int s = 0; s < sides; ++s) y[s] = readSide(s, delay[s], pair, loop[s]);
    if (mode_ == kReverse)
        reverseProgress_ = delay[0] > 0.0 ? std::clamp(1.0 - left_.countdown / delay[0], 0.0, 1.0) : 0.0;
    loopPeak_ = std::max(loopPeak_, static_cast<float>(std::max(std::fabs(y[0]), std::fabs(y[1]))));

    // The loop filter. TAPE's feedback is AC-coupled, as a machine's record amplifier is: the
    // saturator's asymmetry makes DC, which would otherwise go round again and, driven past the
    // self-oscillation point, latch the loop at a ceiling. The other modes damp what goes round.
    double z[2] = {loop[0], loop[1]};
    if (mode_ == kTape) {
        for (int s = 0; s < sides; ++s) z[s] -= onePole(side(s).couplingLowpass, couplingCoef_, loop[s]);
    } else if (derived_.dampingOn) {
        for (int s = 0; s < sides; ++s) z[s] = onePole(side(s).damping, derived_.dampingCoef, loop[s]);
    }

    const double fb = feedback_;
    double rec[2];
    if (!pair) {
        rec[0] = fb * z[0] + x[0];
    } else {
        // Ping-pong: the input's mono sum enters the left side only and each side records the
        // other's playback, so repeats alternate. MULTI leaves the input where it is: its tap gains
        // do the alternation.
        const double p = pingPong_;
        const bool moveInput = mode_ != kMulti;
        const double inL = moveInput ? x[0] + p * ((x[0] + x[1]) * 0.5 - x[0]) : x[0];
        const double inR = moveInput ? (1.0 - p) * x[1] : x[1];
        rec[0] = inL + fb * (z[0] + p * (z[1] - z[0]));
        rec[1] = inR + fb * (z[1] + p * (z[0] - z[1]));
    }
    for (int s = 0; s < sides; ++s) recordSide(s, rec[s]);

    for (int s = 0; s < sides; ++s) {
        Channel& ch = side(s);
        double out = y[s];
        if (mode_ == kTape) {
            out = headBump(ch, out);
        } else if (mode_ == kDigital) {
            if (derived_.toneLowpassOn)
                out = onePole(ch.toneLowpass, derived_.toneLowpassCoef, out);
            else if (derived_.toneHighpassOn)
                out -= onePole(ch.toneHighpass, derived_.toneHighpassCoef, out);
        }
        wet[s] = out;
    }
}

// One side's playback; `loop` receives what goes round again (MULTI: its last tap alone).
double TapeDelay::readSide(int s, double delay, bool pair, double& loop) {
    Channel& ch = side(s);
    if (mode_ == kMulti) return multiTaps(ch, delay, pair ? derived_.tapGain[static_cast<std::size_t>(s)].data() : nullptr, loop);

    const bool diffuse = diffusion_ > 0.0f;
    double y;
    if (mode_ == kReverse) {
        y = reverseRead(ch, delay, derived_.ratio[static_cast<std::size_t>(s)]);
    } else {
        // The diffuser's bulk delay comes off the play position.
        const double d = diffuse ? std::max(kMinDelaySamples, delay - ch.diffuserTotal) : delay;
        y = mode_ == kTape ? playStage(ch, d) : readTape(ch, d);
    }
    if (diffuse) y = diffuseStage(ch, y);
    loop = y;
    return y;
}

void TapeDelay::recordSide(int s, double v) {
    Channel& ch = side(s);
    switch (mode_) {
        case kTape: recordStage(ch, v, s == 0); return;
        case kReverse:
            // Grains read faster than recorded fold the top of the band down: lowpass what they read.
            if (derived_.antiAliasOn[static_cast<std::size_t>(s)])
                v = onePole(ch.antiAlias, derived_.antiAliasCoef[static_cast<std::size_t>(s)], v);
            break;
        case kMulti:
            if (diffusion_ > 0.0f) v = diffuseStage(ch, v);
            break;
        case kDigital: break;
    }
    writeTape(ch, mainLength_, v);
}

// The playback lowpass is in the loop; the head bump colours only the repeats heard (headBump).
// Going round again, its +4.5 dB at 20 to 150 Hz lifted the loop's gain there above 1 from a
// feedback of 0.6 on: a steady subsonic hum built up in place of repeats dying away.
double TapeDelay::playStage(Channel& ch, double delay) { return onePole(ch.playback, playbackCoef_, readTape(ch, delay)); }

double TapeDelay::headBump(Channel& ch, double v) {
    const double y = bumpB0_ * v + bumpB1_ * ch.bumpX1 + bumpB2_ * ch.bumpX2 - bumpA1_ * ch.bumpY1 - bumpA2_ * ch.bumpY2;
    ch.bumpX2 = ch.bumpX1;
    ch.bumpX1 = v;
    ch.bumpY2 = ch.bumpY1;
    ch.bumpY1 = guardState(y);
    return y;
}

// First-order antiderivative anti-aliasing: the mean of f over the step from the previous input,
// (F(u) - F(p)) / (u - p), or f at the midpoint when the step is too small to divide by.
double TapeDelay::satAdaa(Channel& ch, double u) {
    const double p = ch.satPrev;
    const double fu = satAntiderivative(*sat_, u);
    const double y = std::fabs(u - p) <= 1e-6 ? satCurve(*sat_, 0.5 * (u + p)) : (fu - ch.satPrevF) / (u - p);
    ch.satPrev = guardState(u);
    ch.satPrevF = ch.satPrev == u ? fu : 0.0;
    return y;
}

void TapeDelay::recordStage(Channel& ch, double v, bool count) {
    const double y = satAdaa(ch, v * drive_);
    if (count) {
        if (y >= 0.0 ? y >= kHotAbove : y <= kHotBelow) ++hotCount_;
        ++recordCount_;
    }
    writeTape(ch, mainLength_, y);
}

// Four Schroeder allpasses in series. Started from silence: the first sample after the diffuser was
// off clears both channels' memories.
double TapeDelay::diffuseStage(Channel& ch, double x) {
    if (!diffuserStarted_) {
        for (Channel* c : {&left_, &right_}) {
            std::fill(c->diffuser.begin(), c->diffuser.end(), 0.0f);
            c->sectionPos = {};
        }
        diffuserStarted_ = true;
    }
    const double g = allpassGain_;
    double v = x;
    for (std::size_t i = 0; i < 4; ++i) {
        float& m = ch.diffuser[static_cast<std::size_t>(ch.sectionStart[i] + ch.sectionPos[i])];
        const double out = m - g * v;
        m = guardState(static_cast<float>(v + g * out));
        v = out;
        if (++ch.sectionPos[i] == ch.sectionLength[i]) ch.sectionPos[i] = 0;
    }
    return v;
}

// The dry path is never ducked: the envelope of the dry level (5 ms up, 30 ms down) closes the wet
// return by the duck amount from the threshold to 6 dB above it, with the attack and release times.
double TapeDelay::duckGain(double level) {
    if (!(duckAmount_ > 0.0f)) {
        duckStarted_ = false;
        return 1.0;
    }
    if (!duckStarted_) {
        duckEnvelope_ = 0.0;
        duckGain_ = 1.0;
        duckStarted_ = true;
    }
    duckEnvelope_ = guardState(level + (duckEnvelope_ - level) * (level > duckEnvelope_ ? duckRise_ : duckFall_));
    const double over = std::clamp(duckEnvelope_ * thresholdInverse_ - 1.0, 0.0, 1.0);
    const double target = 1.0 - duckAmount_ * over;
    duckGain_ = target + guardState((duckGain_ - target) * (duckGain_ > target ? duckAttack_ : duckRelease_));
    return duckGain_;
}

double TapeDelay::mixOut(double wet, double dry) const {
    return mix_ < 1.0f ? wet * mix_ + dry * (1.0 - mix_) : wet;
}

}  // namespace vn
