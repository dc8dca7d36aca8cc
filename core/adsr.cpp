/*
 * Runs the envelope one sample at a time and keeps its running state consistent while settings
 * change. A gate call, beginRelease() or beginDamp() sets up a stage, tickStages() steps it and
 * moves on to the next, and value_ carries the plain contour while out_ carries the punch-shaped
 * result. Each entry into a stage continues from the level it is given, so most changes join the
 * contour where it stands. The next tick either enters the stage machine or takes a cached short
 * path, so code that changes what pathNow() reads has to refresh that choice. prepare() must run
 * before the first note, because it fills the coefficients and steps.
 */
#include "adsr.h"

#include "adsr_punch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vn {

namespace adsr_detail {

std::int32_t stageSamples(double seconds, double scale, double rate) {
    // Limited in double before converting: long settings at high rates exceed 32 bits.
    const double n = seconds * scale * rate;
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (!(n >= 0.5)) return 0;  // also NaN
    if (n >= kMax) return std::numeric_limits<std::int32_t>::max();
    // Rounding up still fits here: 2147483646.7 is below kMax and becomes 2147483647.
    return static_cast<std::int32_t>(std::lround(n));
}

}  // namespace adsr_detail

namespace {

constexpr double kTiny = 1e-12;
constexpr double kClockFloor = 1e-30;  // the decay's exponential clock stops below this
// Up to this many passed samples are caught up one by one, exactly as the exact build steps them.
constexpr std::int64_t kStepwiseCatchUp = 64;

double cube(double d) { return d * d * d; }

// n samples of the decay's clocks. Past kStepwiseCatchUp samples in one product and one sum: their
// relative errors stay below n x 2^-52 (2e-8 at an hour of 96 kHz), far below what the punch bend
// shows.
void advanceClocks(double& progress, double& e, std::int64_t n, double step, double keep) {
    if (n <= kStepwiseCatchUp) {
        for (std::int64_t i = 0; i < n; ++i) {
            progress += step;
            e *= keep;
            if (e < kClockFloor) e = 0.0;
        }
        return;
    }
    // With a 0.1 s decay at 48 kHz the step is 1/4800, so 48000 passed samples add 10 to progress
    // and multiply e by exp(-10), about 0.000045.
    progress += static_cast<double>(n) * step;
    e *= std::pow(keep, static_cast<double>(n));
    if (e < kClockFloor) e = 0.0;
}

}  // namespace

void Adsr::prepare(const Context& ctx) {
    // The voices pass an unusable host rate (0, negative, NaN) on; 0 would give infinite steps and
    // a negative one coefficients that run away.
    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    // The rate has to be stored first, since every coefficient derives from it; reset() then
    // clears any decay clock state left from the previous rate.
    updateRates();
    reset();
}

// Clears the running state but keeps the settings. Stage counts and lengths are left alone because
// entering a stage writes the ones it uses. With the seen values matching the idle stage,
// refreshPath() picks kSteady and the output rests at 0.
void Adsr::reset() {
    value_ = 0.0;
    stage_ = kIdle;
    damp_ = 0;
    seenStage_ = 0;
    fadeCount_ = 0;
    fadeStep_ = 0.0;
    attackProgress_ = 0.0;
    peakBase_ = 0.0;
    out_ = 0.0;
    decayProgress_ = 0.0;
    decaySpan_ = 0.0;
    decayExp_ = 1.0;
    decayLag_ = 0;
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
    refreshPath();
}

void Adsr::updateRates() {
    // Samples still counted in decayLag_ ran at the old step and factor, so they are settled
    // before either is overwritten.
    catchUpDecayClocks();
    const double t = sampleRate_ * timeScale_;
    // A one-pole coefficient whose time constant is t x attack_ samples: 0.01 s at 48 kHz is 480
    // samples, giving about 0.00208. A running ANALOG stage follows new coefficients from its next
    // sample, while a SNAP stage under way keeps the length it was given.
    attackCoef_ = 1.0 - std::exp(-1.0 / (t * attack_));
    decayCoef_ = 1.0 - std::exp(-1.0 / (t * decay_));
    decayKeep_ = 1.0 - decayCoef_;
    releaseCoef_ = 1.0 - std::exp(-1.0 / (t * release_));
    dampCoef_ = 1.0 - std::exp(-1.0 / (kDampSeconds * sampleRate_));
    attackStep_ = 1.0 / (t * attack_);
    decayStep_ = 1.0 / (t * decay_);
    fadeLength_ = std::max<std::int32_t>(1, adsr_detail::stageSamples(kFadeSeconds, 1.0, sampleRate_));
}

std::int32_t Adsr::stageLength(float seconds) const {
    // The minimum of 1 keeps the SNAP ramps, which divide by this length, away from zero.
    return std::max<std::int32_t>(1, adsr_detail::stageSamples(seconds, timeScale_, sampleRate_));
}

// From 0.5 to a peak of 1 the charge takes ln(0.8 / 0.3) = 0.981 time constants, so the norm is
// about 1.02. peak() is read here, so peakBase_ must be set before the call.
double Adsr::attackNorm(double start) const {
    // 1 / (RC time constants from start to the peak), so progress x norm reaches 1 at the peak.
    const double a = kAnalogAim - start;
    const double b = kAnalogAim - peak();
    if (a > kTiny && b > kTiny) return 1.0 / std::log(a / b);
    return 1.0;
}

void Adsr::beginAttack(bool fromCurrent, bool raisePeak) {
    const double s = fromCurrent ? out_ : 0.0;
    value_ = s;
    // Starting from 0.8 raises the peak to 1 + 0.25 x 0.8 = 1.2; from 1.12 upward the 1.28 cap
    // holds, which keeps the peak below the 1.3 aim so that the charge can reach it.
    peakBase_ = raisePeak ? s : 0.0;
    stage_ = kAttack;
    stageCount_ = 0;
    attackStart_ = s;
    attackLength_ = stageLength(attack_);
    out_ = s;
    attackProgress_ = 0.0;
    attackNorm_ = attackNorm(s);
    // Marking the stage and personality as seen stops the next tick from treating this entry as an
    // outside change and restarting it.
    seenStage_ = kAttack;
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
    refreshPath();
}

void Adsr::gate(bool fade) {
    if (!fade) {
        fadeCount_ = 0;
        damp_ = 0;
        beginAttack(sing_ != 0, sing_ != 0);
        return;
    }
    damp_ = 0;
    // Punch can hold out_ away from value_, so the fade begins at the level last heard.
    value_ = out_;
    if (stage_ != kIdle && out_ > 1e-6) {
        // The tick fades to 0 first, then starts the attack from 0.
        fadeStep_ = out_ / fadeLength_;
        // At 48 kHz the fade is 288 samples, so an output of 0.72 falls by 0.0025 per sample.
        fadeCount_ = fadeLength_;
        // seenStage_ is left as it was. If that makes the next tick resynchronise, value_ already
        // equals out_, and the attack fields it writes are set again when the fade ends.
        stage_ = kAttack;
        refreshPath();
        return;
    }
    // An idle or nearly silent envelope needs no fade: this is the same state that the end of a
    // fade produces.
    value_ = 0.0;
    stageCount_ = 0;
    attackStart_ = 0.0;
    attackLength_ = stageLength(attack_);
    peakBase_ = 0.0;
    out_ = 0.0;
    attackProgress_ = 0.0;
    attackNorm_ = kAttackNormFromZero;
    seenStage_ = kAttack;
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
    fadeCount_ = 0;
    stage_ = kAttack;
    refreshPath();
}

void Adsr::beginRelease() {
    if (stage_ == kIdle) return;
    // Release has no punch bend, so it takes the shaped output as its plain contour; starting from
    // the old value_ would jump.
    value_ = out_;
    releaseStart_ = out_;
    stage_ = kRelease;
    stageCount_ = 0;
    releaseLength_ = stageLength(release_);
    seenStage_ = kRelease;
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
    refreshPath();
}

void Adsr::beginDamp() {
    beginRelease();
    // 0.03 s is a time constant: from 1.0 the fall to 0.0001 takes ln(10000) = 9.21 of them, about
    // 0.28 s. The flag stays set until a gate or reset, and on an idle envelope it has no effect
    // because only the release step reads it.
    damp_ = 1;
}

void Adsr::followRunningState(const Adsr& o) {
    value_ = o.value_;
    stage_ = o.stage_;
    damp_ = o.damp_;
    seenStage_ = o.seenStage_;
    // The personality itself is not copied. If ours differs from the one the leader last saw, the
    // next tick notices the mismatch and continues from the copied output in our own personality.
    seenPersonality_ = o.seenPersonality_;
    fadeCount_ = o.fadeCount_;
    fadeStep_ = o.fadeStep_;
    stageCount_ = o.stageCount_;
    attackLength_ = o.attackLength_;
    holdLength_ = o.holdLength_;
    decayLength_ = o.decayLength_;
    releaseLength_ = o.releaseLength_;
    attackStart_ = o.attackStart_;
    decayStart_ = o.decayStart_;
    releaseStart_ = o.releaseStart_;
    peakBase_ = o.peakBase_;
    out_ = o.out_;
    attackProgress_ = o.attackProgress_;
    attackNorm_ = o.attackNorm_;
    decayProgress_ = o.decayProgress_;
    decayExp_ = o.decayExp_;
    decayLag_ = 0;
    // The leader's uncounted samples passed at its own step and factor, so they are settled with
    // those and not with ours. The leader is const and keeps its own lag.
    advanceClocks(decayProgress_, decayExp_, o.decayLag_, o.decayStep_, o.decayKeep_);
    decaySpan_ = o.decaySpan_;
    refreshPath();
}

// Called only from within tickStages(), which refreshes the path once the stage has changed; a
// caller elsewhere would have to do that itself.
void Adsr::enterDecay(double from) {
    stage_ = kDecay;
    stageCount_ = 0;
    decayStart_ = from;
    decayLength_ = stageLength(decay_);
    // This span scales the punch bend and is fixed on entry: a later setSustain() moves the
    // decay's target but not the size of the bend.
    decaySpan_ = from - sustain_;
    decayProgress_ = 0.0;
    decayExp_ = 1.0;
    decayLag_ = 0;
    seenStage_ = kDecay;
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
}

// Leaves value_ and out_ alone, so the sample that ended the previous stage is still output. As
// with enterDecay(), the path is refreshed by tickStages().
void Adsr::restartLoopAttack(double from) {
    peakBase_ = 0.0;
    stage_ = kAttack;
    stageCount_ = 0;
    attackStart_ = from;
    attackLength_ = stageLength(attack_);
    attackProgress_ = 0.0;
    attackNorm_ = attackNorm(from);
    seenStage_ = kAttack;
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
}

Adsr::Path Adsr::pathNow() const {
    // Checked first, so an outside change goes through the stage machine, where the state is
    // brought into line before any short path is used.
    if (static_cast<std::uint8_t>(stage_) != seenStage_ || static_cast<std::uint8_t>(personality_) != seenPersonality_)
        return kStages;
    // A decay with no span (sustain at the peak) has nothing for punch to bend.
    if (stage_ == kDecay && personality_ == kAnalog && (punch_ == 0.0f || decaySpan_ == 0.0) && !loop_)
        return std::min(value_, sustainLevel_) >= kDenormalGuard ? kPlainDecay : kPlainDecayGuarded;
    // Both stages only repeat value_. A looping sustain is excluded because the stage machine has
    // to restart the attack.
    if (stage_ == kIdle || (stage_ == kSustain && !loop_)) return kSteady;
    return kStages;
}

void Adsr::tickStagesTo(float* out) {
    tickStages();
    out[0] = static_cast<float>(out_ * level_);
}

// Works in three parts: bring the state into line with an outside change, take one step of the
// stage (which may enter the next), then record what was seen and choose the next path.
void Adsr::tickStages() {
    // The path can only change with the stage or the seen values; a plain sample keeps it.
    const std::int32_t entered = stage_;
    bool recheck = false;

    // A stage or personality changed from outside: continue from the current output.
    const bool personalityChanged = static_cast<std::uint8_t>(personality_) != seenPersonality_;
    if (static_cast<std::uint8_t>(stage_) != seenStage_ || personalityChanged) {
        recheck = true;
        // Folds the punch offset into the plain contour, so the stage continues from the audible
        // level.
        value_ = out_;
        if (stage_ == kDecay) {
            // Clocks at 0 and 1 make the punch bend zero again, so the new bend grows from the
            // current output.
            decayProgress_ = 0.0;
            decayExp_ = 1.0;
            decayLag_ = 0;
            decaySpan_ = out_ - sustain_;
            decayStart_ = out_;
            stageCount_ = 0;
            decayLength_ = stageLength(decay_);
        } else if (stage_ == kAttack && personality_ == kAnalog) {
            attackStart_ = out_;
            attackProgress_ = 0.0;
            attackNorm_ = attackNorm(out_);
        } else if (personalityChanged && personality_ == kSnap && fadeCount_ == 0) {
            // The ANALOG stages do not count samples: restart the SNAP ramp from here.
            if (stage_ == kAttack) {
                attackStart_ = out_;
                stageCount_ = 0;
                attackLength_ = stageLength(attack_);
            } else if (stage_ == kRelease) {
                releaseStart_ = out_;
                // releaseLength_ is kept, so the SNAP release takes its full length again from
                // this level.
                stageCount_ = 0;
            }
        }
        seenStage_ = static_cast<std::uint8_t>(stage_);
        seenPersonality_ = static_cast<std::uint8_t>(personality_);
    }

    switch (stage_) {
        case kIdle:
            out_ = value_;
            break;

        case kAttack:
            if (fadeCount_ >= 1) {
                // Retrigger fade: linear to 0, then the attack from 0.
                value_ -= fadeStep_;
                out_ = value_;
                // Taken before the count drops. Repeated subtraction may leave a small remainder,
                // so the last step forces an exact 0; the attack itself begins on the following
                // sample.
                const bool last = fadeCount_ == 1;
                --fadeCount_;
                if (last || value_ <= 0.0) {
                    fadeCount_ = 0;
                    value_ = 0.0;
                    peakBase_ = 0.0;
                    out_ = 0.0;
                    stage_ = kAttack;
                    stageCount_ = 0;
                    attackStart_ = 0.0;
                    attackLength_ = stageLength(attack_);
                    attackProgress_ = 0.0;
                    attackNorm_ = kAttackNormFromZero;
                }
            } else if (personality_ == kAnalog) {
                // RC charge toward 1.3, stopped at the peak; ANALOG has no hold.
                value_ += (kAnalogAim - value_) * attackCoef_;
                attackProgress_ += attackStep_;
                const double pk = peak();
                // Tested on the unbent value, so punch never changes when the attack ends. With
                // 480 samples per time constant, a start from 0 reaches 1 after 1.466 x 480, that
                // is on sample 704.
                if (value_ >= pk) {
                    out_ = value_ = pk;
                    enterDecay(pk);
                } else if (punch_ == 0.0f) {
                    out_ = value_;
                } else {
                    const double progress = std::min(attackProgress_ * attackNorm_, 1.0);
                    out_ = adsr_detail::analogAttackShape(value_, attackStart_, pk, progress, punch_);
                }
            } else {
                // Counting comes first, so a 480-sample ramp starts at 1/480 and lands on the peak
                // at sample 480.
                ++stageCount_;
                const double pr = std::min(static_cast<double>(stageCount_) / attackLength_, 1.0);
                const double pk = peak();
                const double span = pk - attackStart_;
                value_ = out_ = attackStart_ + span * pr;
                out_ += adsr_detail::snapAttackBend(pr, punch_) * span;
                if (stageCount_ >= attackLength_) {
                    // Assigned outright so that neither rounding nor the bend can leave the end of
                    // the ramp off the peak.
                    value_ = out_ = pk;
                    const std::int32_t h = adsr_detail::stageSamples(hold_, timeScale_, sampleRate_);
                    // A hold that rounds to no samples is skipped, and the decay starts from the
                    // peak directly.
                    if (h < 1) {
                        enterDecay(pk);
                    } else {
                        stage_ = kHold;
                        stageCount_ = 0;
                        holdLength_ = h;
                    }
                }
            }
            break;

        case kHold:
            out_ = value_;
            ++stageCount_;
            if (stageCount_ >= holdLength_) enterDecay(value_);
            break;

        case kDecay:
            if (personality_ == kAnalog) {
                value_ += (sustainLevel_ - value_) * decayCoef_;
                // With sustain at 0 the value would otherwise keep shrinking into denormal
                // numbers.
                if (std::fabs(value_) < kDenormalGuard) value_ = 0.0;
                double bend = 0.0;
                if (punch_ == 0.0f) {
                    passDecaySample();
                } else {
                    advanceDecayClocks();
                    // With no span (sustain at the peak) a finite bend only adds a signed zero to a
                    // non-zero value: the same output without the bend's power.
                    if (decaySpan_ != 0.0 || value_ == 0.0 || !std::isfinite(decayProgress_))
                        bend = adsr_detail::analogDecayBend(decayProgress_, decayExp_, punch_);
                }
                out_ = value_ + decaySpan_ * bend;
                // The exponential only approaches sustain, so the loop needs a tolerance. Without
                // punch, falling from 1 to within 0.001 of 0.7 takes ln(300) = 5.7 decay times.
                // The new attack starts from out_ and aims at the normal peak.
                if (loop_ && std::fabs(out_ - sustain_) < kLoopTolerance) beginAttack(true, false);
            } else {
                ++stageCount_;
                const double pr = std::min(static_cast<double>(stageCount_) / decayLength_, 1.0);
                // Halfway from 1.0 to a sustain of 0.7, an eighth of the span remains: 0.7 + 0.3 x
                // 0.125 = 0.7375.
                value_ = out_ = sustain_ + (decayStart_ - sustain_) * cube(1.0 - pr);
                out_ += adsr_detail::snapDecayBend(pr, punch_) * decaySpan_;
                if (stageCount_ >= decayLength_) {
                    value_ = out_ = sustain_;
                    if (loop_)
                        restartLoopAttack(sustain_);
                    else
                        stage_ = kSustain;
                }
            }
            break;

        case kSustain:
            out_ = value_;
            // Reached when loop is switched on during a held sustain, since setLoop() then moves
            // the path back to the stage machine.
            if (loop_) restartLoopAttack(value_);
            break;

        case kRelease:
            // damp_ is tested before the personality, so a damped SNAP voice also takes the
            // exponential release.
            if (damp_ || personality_ == kAnalog) {
                value_ += (0.0 - value_) * (damp_ ? dampCoef_ : releaseCoef_);
                out_ = value_;
                if (value_ < kSilence) {
                    value_ = out_ = 0.0;
                    stage_ = kIdle;
                }
            } else {
                ++stageCount_;
                const double r = std::min(static_cast<double>(stageCount_) / releaseLength_, 1.0);
                value_ = out_ = releaseStart_ * cube(1.0 - r);
                // The cubic tail gets below kSilence before the count runs out: from 1.0 this ends
                // the release at about 95.4% of its length.
                if (stageCount_ >= releaseLength_ || value_ < kSilence) {
                    value_ = out_ = 0.0;
                    stage_ = kIdle;
                }
            }
            break;

        default:
            break;
    }

    // Records the stage just entered, so the machine's own transitions are not mistaken for
    // outside changes on the next tick.
    seenStage_ = static_cast<std::uint8_t>(stage_);
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
    if (recheck || stage_ != entered) refreshPath();
}

void Adsr::advanceDecayClocks() {
    // p: time since the peak in decay times; e: the pure exponential's remaining fraction.
    catchUpDecayClocks();
    decayProgress_ += decayStep_;
    decayExp_ *= decayKeep_;
    if (decayExp_ < kClockFloor) decayExp_ = 0.0;
}

// Has to run before decayStep_ or decayKeep_ changes and before the clocks are read, because the
// lag holds only a number of samples, not the step they ran at.
void Adsr::catchUpDecayClocks() {
    if (decayLag_ == 0) return;
    advanceClocks(decayProgress_, decayExp_, decayLag_, decayStep_, decayKeep_);
    decayLag_ = 0;
}

float Adsr::stageProgressForDisplay() const {
    double p = 0.0;
    switch (stage_) {
        case kAttack: {
            // A retrigger fade counts as attack but shows 0, as the ramp has not begun.
            if (fadeCount_ > 0) break;
            const double span = peak() - attackStart_;
            p = span <= kTiny ? 1.0 : (value_ - attackStart_) / span;
            break;
        }
        case kHold:
            p = holdLength_ < 1 ? 1.0 : static_cast<double>(stageCount_) / holdLength_;
            break;
        case kDecay:
            if (personality_ == kSnap) {
                p = static_cast<double>(stageCount_) / std::max<std::int32_t>(1, decayLength_);
            } else if (std::fabs(out_ - sustain_) < kLoopTolerance) {
                p = 1.0;
            } else {
                const double span = peak() - sustain_;
                // ANALOG progress is distance covered, not time: with a peak of 1 and a sustain of
                // 0.7, a value of 0.85 shows 0.5.
                p = span <= kTiny ? 1.0 : (peak() - value_) / span;
            }
            break;
        case kSustain:
            p = 1.0;
            break;
        case kRelease:
            p = releaseStart_ <= kTiny ? 1.0 : (releaseStart_ - value_) / releaseStart_;
            break;
        default:
            break;
    }
    if (!(p > 0.0)) return 0.0f;  // negative or undefined
    return static_cast<float>(std::min(p, 1.0));
}

void Adsr::setAttack(float seconds) {
    if (!std::isfinite(seconds)) return;
    const float a = std::max(seconds, kMinAttack);
    if (a == attack_) return;
    attack_ = a;
    const double x = static_cast<double>(a) * timeScale_ * sampleRate_;
    attackCoef_ = 1.0 - std::exp(-1.0 / x);
    attackStep_ = 1.0 / x;
    // The length may change only before the first counted sample. Later, stageCount_ /
    // attackLength_ would jump in mid-ramp, so the new time waits for the next attack.
    if (stage_ == kAttack && stageCount_ == 0) attackLength_ = stageLength(a);
}

void Adsr::setDecay(float seconds) {
    if (!std::isfinite(seconds)) return;
    const float d = std::max(seconds, kMinDecay);
    if (d == decay_) return;
    catchUpDecayClocks();  // the passed samples ran at the old step
    decay_ = d;
    const double x = static_cast<double>(d) * timeScale_ * sampleRate_;
    decayCoef_ = 1.0 - std::exp(-1.0 / x);
    decayKeep_ = 1.0 - decayCoef_;
    decayStep_ = 1.0 / x;
}

void Adsr::setSustain(float level) {
    if (!std::isfinite(level)) return;
    const float s = std::clamp(level, 0.0f, 1.0f);
    if (s == sustain_) return;
    sustain_ = s;
    sustainLevel_ = s;
    refreshPath();  // whether the decay needs its denormal guard
}

void Adsr::setRelease(float seconds) {
    if (!std::isfinite(seconds)) return;
    const float r = std::max(seconds, kMinRelease);
    if (r == release_) return;
    release_ = r;
    releaseCoef_ = 1.0 - std::exp(-1.0 / (static_cast<double>(r) * timeScale_ * sampleRate_));
}

void Adsr::setTimeScale(double scale) {
    // A positive scale keeps the divisions in updateRates() away from zero.
    if (!std::isfinite(scale) || !(scale > 0.0) || scale == timeScale_) return;
    timeScale_ = scale;
    updateRates();
}

void Adsr::setLevel(double level) {
    if (std::isfinite(level)) level_ = level;
}

void Adsr::setPersonality(std::int32_t personality) {
    personality_ = personality != 0 ? kSnap : kAnalog;
    // The running stage is not touched here: the personality now differs from the seen one, so the
    // next tick takes the stage machine and continues from the current output.
    refreshPath();
}

void Adsr::setPunch(float punch) {
    if (!std::isfinite(punch)) return;
    punch_ = std::clamp(punch, -1.0f, 1.0f);
    // When punch leaves 0 during a decay, the stage machine takes over and the first clock step
    // adds the passed samples, so the bend matches the time since the decay began.
    refreshPath();
}

void Adsr::setLoop(bool loop) {
    loop_ = loop ? 1 : 0;
    refreshPath();
}

void Adsr::setHold(float seconds) {
    if (std::isfinite(seconds)) hold_ = std::max(seconds, 0.0f);
}

void Adsr::setSing(bool sing) {
    sing_ = sing ? 1 : 0;
    if (sing || peakBase_ == 0.0) return;
    // Off: the raised peak is dropped. An ANALOG attack aimed at it restarts from where it stands,
    // now aimed at the normal peak, so the contour stays continuous.
    peakBase_ = 0.0;
    // A running fade is left to finish, since it starts its attack with the normal peak anyway.
    if (personality_ == kAnalog && stage_ == kAttack && fadeCount_ == 0) beginAttack(true, false);
}

}  // namespace vn
