#include "adsr.h"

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
    return static_cast<std::int32_t>(std::lround(n));
}

}  // namespace adsr_detail

namespace {

constexpr double kTiny = 1e-12;

double cube(double d) { return d * d * d; }

}  // namespace

void Adsr::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    updateRates();
    reset();
}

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
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
}

void Adsr::updateRates() {
    const double t = sampleRate_ * timeScale_;
    attackCoef_ = 1.0 - std::exp(-1.0 / (t * attack_));
    decayCoef_ = 1.0 - std::exp(-1.0 / (t * decay_));
    releaseCoef_ = 1.0 - std::exp(-1.0 / (t * release_));
    dampCoef_ = 1.0 - std::exp(-1.0 / (kDampSeconds * sampleRate_));
    attackStep_ = 1.0 / (t * attack_);
    decayStep_ = 1.0 / (t * decay_);
    fadeLength_ = std::max<std::int32_t>(1, adsr_detail::stageSamples(kFadeSeconds, 1.0, sampleRate_));
}

double Adsr::peak() const { return peakBase_ == 0.0 ? 1.0 : std::min(1.0 + 0.25 * peakBase_, kPeakCap); }

std::int32_t Adsr::stageLength(float seconds) const {
    return std::max<std::int32_t>(1, adsr_detail::stageSamples(seconds, timeScale_, sampleRate_));
}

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
    peakBase_ = raisePeak ? s : 0.0;
    stage_ = kAttack;
    stageCount_ = 0;
    attackStart_ = s;
    attackLength_ = stageLength(attack_);
    out_ = s;
    attackProgress_ = 0.0;
    attackNorm_ = attackNorm(s);
    seenStage_ = kAttack;
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
}

void Adsr::gate(bool fade) {
    if (!fade) {
        fadeCount_ = 0;
        damp_ = 0;
        beginAttack(sing_ != 0, sing_ != 0);
        return;
    }
    damp_ = 0;
    value_ = out_;
    if (stage_ != kIdle && out_ > 1e-6) {
        // The tick fades to 0 first, then starts the attack from 0.
        fadeStep_ = out_ / fadeLength_;
        fadeCount_ = fadeLength_;
        stage_ = kAttack;
        return;
    }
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
}

void Adsr::beginRelease() {
    if (stage_ == kIdle) return;
    value_ = out_;
    releaseStart_ = out_;
    stage_ = kRelease;
    stageCount_ = 0;
    releaseLength_ = stageLength(release_);
    seenStage_ = kRelease;
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
}

void Adsr::beginDamp() {
    beginRelease();
    damp_ = 1;
}

void Adsr::followRunningState(const Adsr& o) {
    value_ = o.value_;
    stage_ = o.stage_;
    damp_ = o.damp_;
    seenStage_ = o.seenStage_;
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
    decaySpan_ = o.decaySpan_;
}

void Adsr::enterDecay(double from) {
    stage_ = kDecay;
    stageCount_ = 0;
    decayStart_ = from;
    decayLength_ = stageLength(decay_);
    decaySpan_ = from - sustain_;
    decayProgress_ = 0.0;
    decayExp_ = 1.0;
    seenStage_ = kDecay;
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
}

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

double Adsr::shapedAttack() const {
    const double s = attackStart_;
    const double pk = peak();
    const double span = pk - s;
    const double room = kAnalogAim - s;
    if (span <= kTiny || room <= kTiny) return value_;

    const double v = value_;
    const double pr = std::min(attackProgress_ * attackNorm_, 1.0);  // fraction of the RC time elapsed
    const double x = (v - s) / span;                                  // the RC curve, 0..1
    const double n = std::max(-static_cast<double>(punch_), 0.0);
    const double w = std::min(2.0 * n, 1.0);
    const double m = 2.0 * n - 1.0;
    double y = w > 0.0 ? x + w * (pr - x) : x;  // punch -0.5: a straight line in time
    if (punch_ > 0.0f || m > 0.0) {
        const double b = (kAnalogAim - pk) / room;
        const double a = std::clamp((kAnalogAim - v) / room, b, 1.0);
        const double a2 = a * a, b2 = b * b;
        const double bigA = a2 * a2 * a2, bigB = b2 * b2 * b2;
        const bool spread = 1.0 - bigB > kTiny;
        if (punch_ > 0.0f) {
            const double z = spread ? (1.0 - bigA) / (1.0 - bigB) : pr;
            y += punch_ * (0.5 * pr + 0.5 * z - x);  // climbs early
        }
        if (m > 0.0) {
            const double z2 = spread ? (bigB / bigA - bigB) / (1.0 - bigB) : pr;
            y += m * (0.5 * z2 - 0.5 * pr);  // starts slow, accelerates into the peak
        }
    }
    return v + span * (y - x);
}

double Adsr::shapedDecay() {
    // p: time since the peak in decay times; e: the pure exponential's remaining fraction.
    decayProgress_ += decayStep_;
    decayExp_ *= 1.0 - decayCoef_;
    if (decayExp_ < 1e-30) decayExp_ = 0.0;
    if (punch_ == 0.0f) return value_;

    const double p = decayProgress_;
    const double e = decayExp_;
    const double n = std::max(-static_cast<double>(punch_), 0.0);
    const double w = std::min(2.0 * n, 1.0);
    const double m = 2.0 * n - 1.0;
    double y = e;
    if (w > 0.0) {
        double lin = 1.0 - 0.39086503371292664 * p;
        if (m > 0.0) lin += m * ((1.0 - std::pow(0.4048359731 * p, 1.5)) - lin);
        lin = std::max(lin, 0.0);
        y = e + w * (lin - e);
    }
    if (punch_ > 0.0f) {
        // At full punch a fast component carries 0.879 of the span and spends itself in a twelfth
        // of the decay time; a slow tail carries the rest.
        const double t = 0.1367049934 * p;
        const double tail = t < 1.0 ? 0.12144821989999999 * (1.0 - std::pow(t, 1.5)) : 0.0;
        const double e2 = e * e, e4 = e2 * e2;
        y += punch_ * (0.8785517801 * (e4 * e4 * e4) + tail - e);
    }
    return value_ + decaySpan_ * (y - e);
}

void Adsr::tick(const float* in, float* out) {
    (void)in;

    // A stage or personality changed from outside: continue from the current output.
    const bool personalityChanged = static_cast<std::uint8_t>(personality_) != seenPersonality_;
    if (static_cast<std::uint8_t>(stage_) != seenStage_ || personalityChanged) {
        value_ = out_;
        if (stage_ == kDecay) {
            decayProgress_ = 0.0;
            decayExp_ = 1.0;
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
                if (value_ >= pk) {
                    out_ = value_ = pk;
                    enterDecay(pk);
                } else {
                    out_ = punch_ == 0.0f ? value_ : shapedAttack();
                }
            } else {
                ++stageCount_;
                const double pr = std::min(static_cast<double>(stageCount_) / attackLength_, 1.0);
                const double pk = peak();
                const double span = pk - attackStart_;
                value_ = out_ = attackStart_ + span * pr;
                if (punch_ > 0.0f) {
                    const double r = 1.0 - pr;
                    const double r2 = r * r;
                    out_ += (0.5 * pr + 0.5 * (1.0 - r2 * r2) - pr) * span * punch_;
                } else if (punch_ < -0.5f) {
                    const double p2 = pr * pr;
                    const double k = 2.0 * (-0.5 - punch_);
                    out_ += (0.5 * pr + 0.5 * p2 * p2 - pr) * span * k;
                }
                if (stageCount_ >= attackLength_) {
                    value_ = out_ = pk;
                    const std::int32_t h = adsr_detail::stageSamples(hold_, timeScale_, sampleRate_);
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
                value_ += (sustain_ - value_) * decayCoef_;
                if (std::fabs(value_) < 1e-30) value_ = 0.0;
                out_ = shapedDecay();
                if (loop_ && std::fabs(out_ - sustain_) < kLoopTolerance) beginAttack(true, false);
            } else {
                ++stageCount_;
                const double pr = std::min(static_cast<double>(stageCount_) / decayLength_, 1.0);
                const double d = 1.0 - pr;
                const double d3 = cube(d);
                value_ = out_ = sustain_ + (decayStart_ - sustain_) * d3;
                if (punch_ != 0.0f) {
                    const double n = std::max(-static_cast<double>(punch_), 0.0);
                    const double w = std::min(2.0 * n, 1.0);
                    const double m = 2.0 * n - 1.0;
                    double y = d3;
                    if (w > 0.0) y += w * (d - d3);
                    if (m > 0.0) y += m * ((1.0 - pr * std::sqrt(pr)) - d);
                    if (punch_ > 0.0f) {
                        const double d2 = d * d, d4 = d2 * d2, d8 = d4 * d4, d16 = d8 * d8;
                        y += punch_ * (0.53584127 * (d16 * d4) + 0.46415872999999996 * d2 - d3);
                    }
                    out_ = value_ + (y - d3) * decaySpan_;
                }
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
            if (loop_) restartLoopAttack(value_);
            break;

        case kRelease:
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
                if (stageCount_ >= releaseLength_ || value_ < kSilence) {
                    value_ = out_ = 0.0;
                    stage_ = kIdle;
                }
            }
            break;

        default:
            break;
    }

    seenStage_ = static_cast<std::uint8_t>(stage_);
    seenPersonality_ = static_cast<std::uint8_t>(personality_);
    out[0] = static_cast<float>(out_ * level_);
}

float Adsr::stageProgressForDisplay() const {
    double p = 0.0;
    switch (stage_) {
        case kAttack: {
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
    if (stage_ == kAttack && stageCount_ == 0) attackLength_ = stageLength(a);
}

void Adsr::setDecay(float seconds) {
    if (!std::isfinite(seconds)) return;
    const float d = std::max(seconds, kMinDecay);
    if (d == decay_) return;
    decay_ = d;
    const double x = static_cast<double>(d) * timeScale_ * sampleRate_;
    decayCoef_ = 1.0 - std::exp(-1.0 / x);
    decayStep_ = 1.0 / x;
}

void Adsr::setSustain(float level) {
    if (!std::isfinite(level)) return;
    const float s = std::clamp(level, 0.0f, 1.0f);
    if (s == sustain_) return;
    sustain_ = s;
}

void Adsr::setRelease(float seconds) {
    if (!std::isfinite(seconds)) return;
    const float r = std::max(seconds, kMinRelease);
    if (r == release_) return;
    release_ = r;
    releaseCoef_ = 1.0 - std::exp(-1.0 / (static_cast<double>(r) * timeScale_ * sampleRate_));
}

void Adsr::setTimeScale(double scale) {
    if (!std::isfinite(scale) || !(scale > 0.0) || scale == timeScale_) return;
    timeScale_ = scale;
    updateRates();
}

void Adsr::setLevel(double level) {
    if (std::isfinite(level)) level_ = level;
}

void Adsr::setPersonality(std::int32_t personality) { personality_ = personality != 0 ? kSnap : kAnalog; }

void Adsr::setPunch(float punch) {
    if (std::isfinite(punch)) punch_ = std::clamp(punch, -1.0f, 1.0f);
}

void Adsr::setLoop(bool loop) { loop_ = loop ? 1 : 0; }

void Adsr::setHold(float seconds) {
    if (std::isfinite(seconds)) hold_ = std::max(seconds, 0.0f);
}

void Adsr::setSing(bool sing) { sing_ = sing ? 1 : 0; }

}  // namespace vn
