/*
 * Runs the reverb slot one sample at a time and decides when its engine is built, restarted in
 * place or only handed new parameters. Controls land in target_ and push copies them to the
 * engine; until the first engaged sample, a structural difference from built_ also sets stale_.
 * That sample goes through startRunning, which does the waiting restart and then closes the
 * window. The engine's output is finally blended with the input by dryFade_.
 */
#include "fx/aurel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vn {

void AurelReverb::prepare(const Context& ctx) {
    // Frees the old engine first, so that two never exist at once.
    engine_.reset();
    sampleRate_ = std::max(ctx.rate, 1000.0);
    rebuildArmed_ = true;
    engine_ = std::make_unique<aurelis::Engine>(sampleRate_, target_, kAurelSeed);
    built_ = target_;
    stale_ = false;
    freshEngine_ = true;
}

void AurelReverb::push() {
    if (!engine_) return;
    engine_->params_ = target_;
    aurelis::clampParams(engine_->params_);
    // Assigned, not accumulated: a size moved from 1.0 to 1.3 and back before the first sample
    // needs no restart.
    if (freshEngine_ && rebuildArmed_) stale_ = aurelis::structuralFieldsDiffer(target_, built_);
}

void AurelReverb::rebuildIfStale() {
    if (!stale_ || !freshEngine_ || !rebuildArmed_ || !engine_) return;
    // Nothing has run since the engine was built or reset, so it starts again in place.
    engine_->restart(target_);
    built_ = target_;
    stale_ = false;
}

bool AurelReverb::copyStateFrom(const AurelReverb& o) {
    // The engine copy comes last in the chain, so the fields below change only once it has
    // succeeded.
    if (!engine_ || !o.engine_ || sampleRate_ != o.sampleRate_ || !engine_->copyStateFrom(*o.engine_)) return false;
    built_ = o.built_;
    target_ = o.target_;
    freshEngine_ = o.freshEngine_;
    rebuildArmed_ = o.rebuildArmed_;
    stale_ = o.stale_;
    return true;
}

bool Plate::copyStateFrom(const Plate& o) {
    if (!reverb_.copyStateFrom(o.reverb_)) return false;
    bypassed_ = o.bypassed_;
    sampleRate_ = o.sampleRate_;
    dryFade_ = o.dryFade_;
    fadeStep_ = o.fadeStep_;
    tailPeak_ = o.tailPeak_;
    tailSquares_ = o.tailSquares_;
    tailCount_ = o.tailCount_;
    tailHighPeak_ = o.tailHighPeak_;
    tailHighSquares_ = o.tailHighSquares_;
    tailHighCount_ = o.tailHighCount_;
    tailSplit_ = o.tailSplit_;
    tailSplitCoeff_ = o.tailSplitCoeff_;
    decay_ = o.decay_;
    size_ = o.size_;
    damping_ = o.damping_;
    diffusion_ = o.diffusion_;
    mix_ = o.mix_;
    width_ = o.width_;
    justPrepared_ = o.justPrepared_;
    return true;
}

void Plate::prepare(const Context& ctx) {
    sampleRate_ = std::max(ctx.rate, 1000.0);
    // A full fade takes 10 ms: at 48 kHz the step is 1/480.
    fadeStep_ = static_cast<float>(1.0 / (0.01 * sampleRate_));
    tailSplitCoeff_ = static_cast<float>(1.0 - std::exp(-4000.0 * std::numbers::pi / sampleRate_));
    tailSplit_ = tailPeak_ = tailHighPeak_ = 0.0f;
    tailSquares_ = tailHighSquares_ = 0.0;
    tailCount_ = tailHighCount_ = 0;
    aurelis::Params& t = reverb_.target_;
    const std::pair<double aurelis::Params::*, float> mirrored[] = {
        {&aurelis::Params::decay, decay_},         {&aurelis::Params::size, size_},
        {&aurelis::Params::damping, damping_},     {&aurelis::Params::diffusion, diffusion_},
        {&aurelis::Params::mix, mix_},             {&aurelis::Params::width, width_}};
    // Must precede reverb_.prepare, which builds the engine from target_ and clears any stale_ set
    // by these pushes. On the first prepare there is no engine yet and push returns at once.
    for (const auto& [field, value] : mirrored) {
        t.*field = value;
        reverb_.push();
    }
    reverb_.prepare(ctx);
    justPrepared_ = true;
    if (reverb_.engine_) reverb_.engine_->reset();
    dryFade_ = mix_ == 0.0f ? 1.0f : 0.0f;
}

void Plate::setMix(float mix) {
    mix_ = mix;
    reverb_.target_.mix = mix;
    reverb_.push();
    // A slot already running keeps its dryFade_, and stepDryFade ramps it from there, so the
    // change does not click.
    if (bypassed_ != 0 || justPrepared_) dryFade_ = mix == 0.0f ? 1.0f : 0.0f;
}

void Plate::startRunning() {
    if (justPrepared_) {
        // Has to come before both flags are cleared, since rebuildIfStale does nothing once either
        // is false.
        reverb_.rebuildIfStale();  // the one deferred rebuild, now that the slot plays
        justPrepared_ = false;
        reverb_.rebuildArmed_ = false;
    }
    reverb_.freshEngine_ = false;
}

// The clamps land on exactly 0 and 1, which the callers compare for with ==. If the mix changes in
// mid-fade, the fade turns round from its current value.
float Plate::stepDryFade() {
    if (mix_ != 0.0f) {
        dryFade_ -= fadeStep_;
        if (dryFade_ <= 0.0f) dryFade_ = 0.0f;
    } else {
        dryFade_ += fadeStep_;
        if (dryFade_ >= 1.0f) dryFade_ = 1.0f;
    }
    return dryFade_;
}

float Plate::processCore(float x) {
    if (bypassed_ != 0) return x;
    float wet = x;
    if (justPrepared_ || reverb_.freshEngine_) startRunning();
    if (reverb_.engine_) {
        float l = 0.0f, r = 0.0f;
        // The engine runs even when the fade then returns the dry input, so its state keeps
        // following the signal while the mix is 0.
        reverb_.engine_->process(&x, &x, &l, &r, 1);
        wet = (l + r) * 0.5f;
    }
    const float f = stepDryFade();
    if (f == 0.0f) return wet;
    if (f == 1.0f) return x;
    return wet + f * (x - wet);
}

void Plate::processStereoCore(float& left, float& right) {
    if (bypassed_ != 0) return;
    // Copied first because the engine writes its output into left and right, while the blend below
    // still needs the input.
    const float dryL = left, dryR = right;
    if (justPrepared_ || reverb_.freshEngine_) startRunning();
    if (reverb_.engine_) reverb_.engine_->process(&dryL, &dryR, &left, &right, 1);
    if (mix_ != 0.0f && dryFade_ == 0.0f) return;  // the fade is over: the engine's output as it is
    const float f = stepDryFade();
    if (f == 0.0f) return;
    if (f == 1.0f) {
        left = dryL;
        right = dryR;
        return;
    }
    // With f = 0.25, an engine output of 0.8 and an input of 0.4 give 0.8 + 0.25 * (0.4 - 0.8) =
    // 0.7.
    left += f * (dryL - left);
    right += f * (dryR - right);
}

}  // namespace vn
