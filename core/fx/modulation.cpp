// The modulation slot's frame: prepare, the controls, the sweep head, the limiter and the sample
// forms. The three wet paths are in modulation_paths.cpp.

#include "fx/modulation.h"

#include <algorithm>
#include <cmath>

#include "apply_conversions.h"
#include "fx/sweep_math.h"
#include "state_guard.h"

namespace vn {

namespace {

using apply_detail::limit;
using apply_detail::roundClamped;

constexpr double kHalfPi = 1.5707963267948966;

}  // namespace

void Modulation::Channel::clear() {
    std::fill(buf.begin(), buf.end(), 0.0f);
    writeIndex = 0;
    // A zeroed line counts as one full lap of silence, so restedWhileSilent can pass at once
    // instead of after size more zero writes.
    silentRun = size;
    tap = lastOut = delayNow = 0.0;
    stages.fill(0.0);
}

// The count stops at size, which means the whole ring has been overwritten with zeros. Wrapping
// with mask works only because size is a power of two.
void Modulation::Channel::write(double v) {
    const float f = guardState(static_cast<float>(v));
    buf[static_cast<std::size_t>(writeIndex)] = f;
    silentRun = f != 0.0f ? 0 : std::min(silentRun + 1, size);
    writeIndex = (writeIndex + 1) & mask;
}

void Modulation::prepare(const Context& ctx) {
    const double r = std::max(ctx.rate, 1000.0);
    sampleRate_ = r;

    // 30 ms plus the interpolator's reach, as a power of two.
    const auto need = static_cast<std::int32_t>(std::ceil(r * 0.030)) + 8;
    // At 48 kHz the need is 1440 + 8 = 1448 samples, so doubling from 64 ends at 2048.
    std::int32_t size = 64;
    while (size < need) size *= 2;
    for (Channel& ch : channels_) {
        ch.size = size;
        ch.mask = size - 1;
        ch.buf.assign(static_cast<std::size_t>(size), 0.0f);
    }

    limiterRelease_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.08 * r)));
    smoothCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.01 * r)));

    Context lfoCtx = ctx;
    lfoCtx.rate = r;
    for (std::size_t i = 0; i < lfos_.size(); ++i) {
        Lfo& lfo = lfos_[i];
        lfo.prepare(lfoCtx);
        lfo.setRandomSeed(kLfoSeeds[i]);
        lfo.setShape(static_cast<float>(lfoShape_));
        lfo.setHz(rateHz_);
    }
    // Each B sweep runs half a cycle from its A, matching the sign flip that head uses for the
    // sine.
    lfos_[0].setPhaseOffset(0.0);
    lfos_[1].setPhaseOffset(0.5);
    // setSpread returns early on an unchanged value, so the cosine, sine and right offsets are
    // worked out here directly.
    spread_ = limit(spread_, 0.0f, 1.0f);
    spreadCos_ = std::cos(kHalfPi * spread_);
    spreadSin_ = std::sin(kHalfPi * spread_);
    setRightOffsets();

    for (Channel& ch : channels_) ch.clear();
    sinePhase_ = 0.0;
    for (Lfo& lfo : lfos_) lfo.reset();
    limiterGain_ = 1.0f;
    lfoValue_ = 0.0f;
    // Starting the glides on their targets keeps the first samples from fading in from old
    // settings.
    depthSmoothed_ = depth_;
    mixSmoothed_ = mix_;
    feedbackSmoothed_ = feedback_;
}

void Modulation::setMode(float v) {
    const std::int32_t m = roundClamped(v, kChorus, kEnsemble);
    // Without this return, rewriting the same mode would wipe the delay lines and cut the wet
    // signal.
    if (m == mode_) return;
    mode_ = m;
    for (Channel& ch : channels_) ch.clear();
}

void Modulation::setStages(float v) {
    const std::int32_t s = roundClamped(v, 0, 3);
    if (s == stagesIndex_) return;
    stagesIndex_ = s;
    for (Channel& ch : channels_) {
        ch.lastOut = 0.0;
        ch.stages.fill(0.0);
    }
}

void Modulation::setRate(float hz) {
    const float r = limit(hz, 0.02f, 10.0f);
    if (r == rateHz_) return;
    rateHz_ = r;
    for (Lfo& lfo : lfos_) lfo.setHz(r);  // marks the changed ones
}

// These three set only targets; stepGlides moves the smoothed copies towards them sample by
// sample.
void Modulation::setDepth(float v) { depth_ = limit(v, 0.0f, 1.0f); }
void Modulation::setFeedback(float v) { feedback_ = limit(v, -1.0f, 1.0f); }
void Modulation::setMix(float v) { mix_ = limit(v, 0.0f, 1.0f); }

void Modulation::setSpread(float v) {
    const float s = limit(v, 0.0f, 1.0f);
    if (s == spread_) return;
    spread_ = s;
    spreadCos_ = std::cos(kHalfPi * s);
    spreadSin_ = std::sin(kHalfPi * s);
    setRightOffsets();
}

void Modulation::setLfoShape(float v) {
    const std::int32_t s = roundClamped(v, Lfo::kSine, Lfo::kRossler);
    if (s == lfoShape_) return;
    lfoShape_ = s;
    for (Lfo& lfo : lfos_) lfo.setShape(static_cast<float>(s));
}

// The right pair leads the left by a quarter cycle at spread 1.
void Modulation::setRightOffsets() {
    // Spread 0.5 gives a = 0.125 cycles, the same pi/4 angle that spreadCos_ and spreadSin_ hold
    // for the sine.
    const double a = spread_ * 0.25;
    lfos_[2].setPhaseOffset(a);
    lfos_[3].setPhaseOffset(a + 0.5);  // the LFO wraps it
}

void Modulation::stepGlides() {
    depthSmoothed_ += smoothCoef_ * (depth_ - depthSmoothed_);
    mixSmoothed_ += smoothCoef_ * (mix_ - mixSmoothed_);
    feedbackSmoothed_ += smoothCoef_ * (feedback_ - feedbackSmoothed_);
}

void Modulation::advanceSinePhase() {
    sinePhase_ += rateHz_ / sampleRate_;
    // One subtraction is enough, since setRate's 10 Hz ceiling and the 1000 Hz rate floor keep the
    // step at or below 0.01 cycles.
    if (sinePhase_ >= 1.0) sinePhase_ -= 1.0;
}

Modulation::Sweep Modulation::head(bool stereo) {
    stepGlides();
    Sweep s{};
    if (lfoShape_ == Lfo::kSine) {
        const double v = sweep_math::sinTurns(sinePhase_);
        s.leftA = v;
        s.leftB = -v;
        if (stereo) {
            // sin(2 pi phase + pi/2 spread), from the angle sum.
            const double t = spreadSin_ == 0.0 ? v : v * spreadCos_ + sweep_math::cosTurns(sinePhase_) * spreadSin_;
            s.rightA = t;
            s.rightB = -t;
        }
    } else {
        float o[4];
        // All four tick even on a mono bus, so the right pair stays in step with the left.
        for (std::size_t i = 0; i < lfos_.size(); ++i) lfos_[i].tick(nullptr, &o[i]);
        s.leftA = o[0];
        s.leftB = o[1];
        s.rightA = o[2];
        s.rightB = o[3];
        if (lfoShape_ >= Lfo::kRandom) {
            // The random and chaotic shapes have no phase to offset: the spread blends towards the
            // right pair's own walk instead.
            s.rightA = s.leftA + spread_ * (s.rightA - s.leftA);
            // Spread 0 makes the right pair equal the left; spread 1 leaves the right pair's own
            // values.
            s.rightB = s.leftB + spread_ * (s.rightB - s.leftB);
        }
    }
    // The phase moves after the sweep is read, and also under the LFO shapes, so the sine resumes
    // in time when it is selected again.
    advanceSinePhase();
    lfoValue_ = static_cast<float>(s.leftA);
    return s;
}

void Modulation::applyLimiter(double magnitude) {
    const float need = magnitude > kWetCeiling ? static_cast<float>(kWetCeiling / magnitude) : 1.0f;
    if (need < limiterGain_) {
        limiterGain_ = need;
    } else {
        // In float the recovery stalls short of 1 once its step falls below half a rounding step
        // (about 1e-4 below 1 at 48 kHz); from there it opens fully, or the rest test could never
        // pass again after one limiting event.
        const float next = limiterGain_ + (1.0f - limiterGain_) * limiterRelease_;
        limiterGain_ = next == limiterGain_ ? 1.0f : next;
    }
}

float Modulation::process(float x) {
    if (bypassed_ != 0 || mode_ == kEnsemble) return x;
    const Sweep s = head(false);
    const double w = processChannel(channels_[0], x, s.leftA, s.leftB);
    applyLimiter(std::fabs(w));
    const double wl = w * limiterGain_;
    outputMeter_.add(static_cast<float>(wl));
    // The dry part skips the limiter; the two are weighted linearly, so a mix of 0.25 gives 0.75
    // dry and 0.25 wet.
    return static_cast<float>((1.0 - mixSmoothed_) * x + wl * mixSmoothed_);
}

void Modulation::processStereo(float& left, float& right) {
    if (bypassed_ != 0 || mode_ == kEnsemble) return;
    const Sweep s = head(true);
    const double m = (static_cast<double>(left) + right) * 0.5;
    const double wl = processChannel(channels_[0], m, s.leftA, s.leftB);
    const double wr = processChannel(channels_[1], m, s.rightA, s.rightB);
    // One gain from the louder channel serves both, so limiting does not shift the stereo image.
    applyLimiter(std::max(std::fabs(wl), std::fabs(wr)));
    const double gl = wl * limiterGain_, gr = wr * limiterGain_;
    outputMeter_.add(static_cast<float>(std::fabs(gl) >= std::fabs(gr) ? gl : gr));
    const double dry = 1.0 - mixSmoothed_;
    left = static_cast<float>(dry * left + gl * mixSmoothed_);
    right = static_cast<float>(dry * right + gr * mixSmoothed_);
}

// The limiter does not recover here; restedWhileSilent requires it fully open first.
void Modulation::advanceSilent() {
    if (bypassed_ != 0 || mode_ == kEnsemble) return;
    stepGlides();
    advanceSinePhase();
    if (lfoShape_ != Lfo::kSine) {
        float discard;
        for (Lfo& lfo : lfos_) lfo.tick(nullptr, &discard);
    }
}

bool Modulation::restedWhileSilent() const {
    if (bypassed_ != 0 || mode_ == kEnsemble) return true;
    if (limiterGain_ != 1.0f) return false;
    for (const Channel& ch : channels_) {
        // A silentRun below size means a nonzero sample may still sit in the ring, waiting to be
        // read.
        if (ch.silentRun < ch.size || ch.tap != 0.0 || ch.lastOut != 0.0) return false;
        for (const double s : ch.stages)
            if (s != 0.0) return false;
    }
    return true;
}

}  // namespace vn
