#include "osc_va.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp_hash.h"
#include "fast_math.h"

namespace vn {

using osc_va_detail::clampRamp;
using osc_va_detail::kTwoPi;

namespace osc_va_detail {

double plainWave(int wave, double t, double pw) {
    switch (wave) {
        case OscVA::kSin: return std::sin(kTwoPi * t);
        case OscVA::kTri: return 1.0 - 4.0 * std::abs(t - 0.5);
        case OscVA::kSaw: return 2.0 * t - 1.0;
        case OscVA::kPls: return t < pw ? 1.0 : -1.0;
        default: return 0.0;
    }
}

double plainSlope(int wave, double t) {
    switch (wave) {
        case OscVA::kSin: return kTwoPi * std::cos(kTwoPi * t);
        case OscVA::kTri: return t < 0.5 ? 4.0 : -4.0;
        case OscVA::kSaw: return 2.0;
        default: return 0.0;
    }
}

}  // namespace osc_va_detail

void OscVA::prepare(const Context& ctx) {
    // A rate that is not a positive number would divide by zero below; keep the last good one.
    if (std::isfinite(ctx.rate) && ctx.rate > 0.0) sampleRate_ = ctx.rate;
    blep_ = &blep::sharedBlepTable();
    blamp_ = &blep::sharedBlampTable();
    const double fs = sampleRate_;
    // Sag smoothing: 3 Hz one-pole low-pass, trapezoidal form.
    const double g = std::tan(std::numbers::pi * std::min(0.45 * fs, 3.0) / fs);
    sagCoef_ = g / (1.0 + g);
    incHz_ = std::numeric_limits<double>::quiet_NaN();  // the rate may have changed
    updateRolloffCoefficients();
    reset();
}

void OscVA::reset() {
    if (freeRun_ == 0) phase_ = 0.0;
    dir_ = 1.0;
    syncOut_ = 0.0;
    pullPhase_ = 0.0;
    ring_.fill(0.0f);
    ringIdx_ = 0;
    prevPw_ = pw_;
    prevPwValid_ = 0;
    edgeCrossed_ = 0;
    noiseCount_ = 0;
    sagState_ = 0.0;
    jitterOffset_ = 0.0;
    beta_ = baseBeta();
    rolloffState_ = 0.0;
}

void OscVA::tick(const float* in, float* out) {
    syncOut_ = 0.0;
    out[0] = generate(in[0], in[1]);
    out[1] = static_cast<float>(syncOut_);
}

double OscVA::baseBeta() const {
    // Fixed deviate of the seed, -1 <= v < 1.
    const std::uint64_t h = mix64(static_cast<std::uint64_t>(seed_) * 0x9e3779b97f4a7c15ULL + 0xa24baed4963ee407ULL);
    const double v = static_cast<std::int32_t>(static_cast<std::uint32_t>(h >> 32)) * 0x1p-31;
    const double w = v < 0.0 ? -(0.5 * -v + 0.5) : 0.5 * v + 0.5;  // sign(0) = +1
    return std::clamp(0.5 + 0.05 * w, 0.2, 0.8);
}

float OscVA::instabilityNoise() {
    const std::uint64_t x = (static_cast<std::uint64_t>(seed_) << 32) | noiseCount_;
    ++noiseCount_;
    const auto r = static_cast<std::int32_t>(static_cast<std::uint32_t>(mix64(x) >> 32));
    return static_cast<float>(r) * 0x1p-31f;
}

double OscVA::effectiveHz() const {
    if (!(resetUs_ > 0.0)) return hz_;
    double t = resetUs_ / 1e6;  // divided, so 100 us x 10 kHz is exactly 1
    if (core_ == kTriangleCore) t *= 2.0;  // the triangle core's reset time counts double
    double f = hz_;
    // Trim pre-distorts the pitch so the reset time's flattening cancels: f / (1 + T f) = hz.
    if (hfTrim_ > 0.0 && 1.0 - t * hz_ > 0.0) f = (1.0 - hfTrim_) * hz_ + hfTrim_ * hz_ / (1.0 - t * hz_);
    return f / (1.0 + t * f);
}

float OscVA::generateFull(float fmIn, float syncIn) {
    const double fs = sampleRate_;
    const double fEff = effectiveHz();

    double inc = (1.0 + static_cast<double>(fmIn) * fmDepth_) * fEff;
    if (pull_ > 0.0) inc += std::sin(kTwoPi * (pullPhase_ - phase_)) * pull_ * fEff;
    inc /= fs;

    if (sag_ > 0.0f) {
        // Slow supply wobble: noise through the 3 Hz smoother, a few parts in 10^4 of pitch.
        const double r = instabilityNoise();
        const double v = (r - sagState_) * sagCoef_;
        const double y = sagState_ + v;
        double s = y + v;
        if (!std::isfinite(s) || std::abs(s) < 1e-30) s = 0.0;
        sagState_ = s;
        inc *= 1.0 + static_cast<double>(sag_) * 0.00011 * y;
    }

    const double phi0 = phase_;
    const double d = inc * dir_;
    phase_ = phi0 + d;
    int wrapped = 0;
    double frac = 0.0;
    if (phase_ >= 1.0) {
        phase_ -= 1.0;
        frac = (1.0 - phi0) / d;
        syncOut_ = frac;
        wrapped = 1;
    } else if (phase_ < 0.0) {
        frac = phi0 / -d;
        if (dir_ < 0.0) {
            // A soft-synced oscillator running backwards reflects at phase 0.
            softReversalBlamp(0.0, frac, -1.0, 1.0);
            phase_ = -phase_;
            dir_ = 1.0;
        } else {
            phase_ += 1.0;  // negative FM: a backward wrap, which emits no sync pulse
            wrapped = -1;
        }
    }

    cycleEnd_ = 1.0;
    if (syncActs(syncIn)) {
        const double s = std::min(1.0, static_cast<double>(syncIn));
        const double phs = phi0 + inc * dir_ * s;  // the slave's phase when the master wrapped
        if (syncMode_ == kSyncHard) {
            hardSync(s, phs, inc);
            // The cycle that was running ends at s: a wrap before s keeps its correction, and
            // events the phase would have reached after s never happen.
            if (wrapped == 0 || !(frac < s)) {
                wrapped = 0;
                cycleEnd_ = s;
            }
        } else {
            softSync(s, phs, inc);
            wrapped = 0;
        }
        syncOut_ = 0.0;  // a synced slave emits no pulse of its own in this sample
    }

    // Safety: deep FM can carry the phase more than a cycle; a non-finite input restarts it.
    if (!(phase_ >= 0.0 && phase_ < 1.0)) {
        phase_ -= std::floor(phase_);
        if (!(phase_ >= 0.0 && phase_ < 1.0)) phase_ = 0.0;
    }

    if (core_ == kTriangleCore && pwDepth_ == 0.0f) return triCoreGenerate(phi0, inc, wrapped, frac);

    double naive = 0.0;
    switch (wave_) {
        case kSin:
            naive = pwDepth_ == 0.0f ? fast_math::sin2Pi(phi0) : pwSine(phi0, inc, wrapped, frac);
            break;
        case kTri:
            if (pwDepth_ != 0.0f) return pwMixTri(phi0, inc, wrapped, frac);
            naive = rampTri(phi0, inc, wrapped, frac);
            break;
        case kSaw:
            if (pwDepth_ != 0.0f) return pwMixSaw(phi0, inc, wrapped, frac);
            naive = rampSaw(phi0, inc, wrapped, frac, fEff);
            break;
        case kPls: naive = rampPulse(phi0, inc, wrapped, frac); break;
        default: break;
    }
    return emit(naive);
}

void OscVA::hardSync(double s, double phs, double inc) {
    // Values and slopes of the plain waves (or of the triangle core) just before and after the
    // restart at phase 0, even when the pulse-width axis or the saw's character is on.
    const double t = phs - std::floor(phs);
    double post = 0.0, pre = 0.0, postSlope = 0.0, preSlope = 0.0;
    if (core_ == kTriangleCore) {
        post = triCoreAt(0.0);
        pre = triCoreAt(t);
        postSlope = triCoreSlopeAt(0.0);
        preSlope = triCoreSlopeAt(t);
    } else {
        post = osc_va_detail::plainWave(wave_, 0.0, pw_);
        pre = osc_va_detail::plainWave(wave_, t, pw_);
        postSlope = osc_va_detail::plainSlope(wave_, 0.0);
        preSlope = osc_va_detail::plainSlope(wave_, t);
    }
    if (post - pre != 0.0) injectBlep(post - pre, s);
    injectBlamp(clampRamp((postSlope - preSlope) * inc), s);
    phase_ = (1.0 - s) * inc;
    if (phase_ >= 1.0) phase_ -= 1.0;
    if (phase_ < 0.0) phase_ += 1.0;
    dir_ = 1.0;
}

void OscVA::softSync(double s, double phs, double inc) {
    const double oldDir = dir_;
    const double newDir = -oldDir;
    dir_ = newDir;
    softReversalBlamp(phs, s, oldDir, newDir);
    phase_ = phs + (1.0 - s) * inc * newDir;
    if (phase_ >= 1.0) phase_ -= 1.0;
    if (phase_ < 0.0) {
        phase_ = -phase_;
        dir_ = 1.0;
    }
}

void OscVA::softReversalBlamp(double phase, double offset, double oldDir, double newDir) {
    // The slope is read at the phase within the cycle: a reversal just past a wrap sits at the
    // start of the new cycle, not beyond the end of the old one.
    const double t = phase - std::floor(phase);
    const double slope = core_ == kTriangleCore ? triCoreSlopeAt(t) : osc_va_detail::plainSlope(wave_, t);
    // Raw frequency: no FM and no reset compensation.
    injectBlamp(clampRamp(hz_ / sampleRate_ * (newDir - oldDir) * slope), offset);
}

double OscVA::rampTri(double phi0, double inc, int wrapped, double frac) {
    const double d = inc * dir_;
    double at = 0.0;
    if (wrapped == 1) {
        injectBlamp(clampRamp(8.0 * d), frac);  // slope -4 -> +4 per unit of phase
    } else if (wrapped == -1) {
        injectBlamp(clampRamp(-8.0 * d), frac);
    } else if (const int peak = reaches(phi0, d, 0.5, at); peak != 0) {
        injectBlamp(clampRamp(-8.0 * d * peak), at);  // +4 -> -4 forwards, the mirror backwards
    }
    return 1.0 - 4.0 * std::abs(phi0 - 0.5);
}

double OscVA::rampPulse(double phi0, double inc, int wrapped, double frac) {
    const double w = pw_;
    if (prevPwValid_ == 0) {
        prevPw_ = w;
        prevPwValid_ = 1;
    }
    bool crossed = false;
    if (wrapped == 1) {
        injectBlep(2.0, frac);
    } else if (wrapped == -1) {
        injectBlep(-2.0, frac);
    } else {
        const double d = inc * dir_;
        double at = 0.0;
        if (const int edge = reaches(phi0, d, w, at); edge != 0) {
            injectBlep(-2.0 * edge, at);  // high -> low forwards, low -> high backwards
            crossed = true;
        } else if (edgeCrossed_ == 0 && (phi0 >= w) == (phi0 < prevPw_) && w != prevPw_) {
            // The falling edge moved across the standing phase: the width shrank past it (-2)
            // or grew past it (+2), at the point of the sample where the edge passed the phase.
            const double at = std::clamp((phi0 - prevPw_) / (w - prevPw_), 0.0, 1.0);
            injectBlep(phi0 < prevPw_ ? -2.0 : 2.0, at);
        }
    }
    edgeCrossed_ = crossed ? 1 : 0;
    prevPw_ = w;
    return phi0 < w ? 1.0 : -1.0;
}

int OscVA::reaches(double phi0, double d, double at, double& offset) const {
    int direction = 0;
    if (d > 0.0 && phi0 < at && at <= phi0 + d) {
        offset = (at - phi0) / d;
        direction = 1;
    } else if (d < 0.0 && phi0 + d < at && at <= phi0) {
        offset = (phi0 - at) / -d;
        direction = -1;
    }
    return direction != 0 && offset <= cycleEnd_ ? direction : 0;
}

void OscVA::inject(const blep::Table& table, double amplitude, double offset) {
    // Tap j (-16..15) lands in the slot of the sample j samples after the current one, with the
    // residual at t = j - offset; the slots of the last 16 samples are still waiting to be read,
    // which is what the output delay is for. All taps share the fraction of t, so the row
    // position is found once: t = (j + whole) + part, 0 <= part < 1.
    if (!(offset >= 0.0)) offset = 0.0;  // also a NaN, which must not reach the integer rows
    if (offset > 1.0) offset = 1.0;
    const double whole = std::floor(-offset);
    const double part = -offset - whole;
    const double u = part * blep::kPhases;
    const int q = std::min(static_cast<int>(u), blep::kPhases - 1);
    const double w = u - q;
    const int shift = static_cast<int>(whole) + blep::kHalfSpan;  // row of tap j is j + shift
    // |t| < 16: rows 0..31, except row 0 when the event sits exactly on a sample (part 0).
    const int first = std::max(-blep::kHalfSpan, (part > 0.0 ? 0 : 1) - shift);
    const int last = std::min(blep::kHalfSpan - 1, blep::kRows - 1 - shift);
    for (int j = first; j <= last; ++j) {
        const auto& row = table[j + shift];
        const auto v = static_cast<float>(row[q] + (static_cast<double>(row[q + 1]) - row[q]) * w);
        ring_[(ringIdx_ + j) & (kRingSize - 1)] += static_cast<float>(amplitude * v);
    }
}

void OscVA::injectBlep(double amplitude, double offset) {
    if (amplitude == 0.0) return;
    inject(*blep_, amplitude, offset);
}

void OscVA::injectBlamp(double amplitude, double offset) {
    if (amplitude == 0.0) return;
    inject(*blamp_, amplitude, offset);
}

void OscVA::setWave(int wave) {
    wave = std::clamp(wave, kSin, kPls);
    if (wave == wave_) return;
    if ((wave == kTri) != (wave_ == kTri)) dir_ = 1.0;
    wave_ = wave;
}

void OscVA::setCore(int core) {
    core = core != 0 ? kTriangleCore : kRampCore;
    if (core == core_) return;
    core_ = core;
    dir_ = 1.0;
    beta_ = baseBeta();
}

void OscVA::setSyncMode(int mode) {
    mode = std::clamp(mode, kSyncOff, kSyncSoft);
    if (mode == syncMode_) return;
    syncMode_ = mode;
    if (mode != kSyncSoft) dir_ = 1.0;
}

void OscVA::setRolloff(float amount) {
    amount = amount >= 0.0f ? std::min(amount, 1.0f) : 0.0f;  // NaN counts as 0
    if (amount == rolloff_) return;
    rolloff_ = amount;
    updateRolloffCoefficients();
}

void OscVA::updateRolloffCoefficients() {
    // Small differences: a one-pole whose 10-90 % rise time is T = amount x 40 us (ln 9 = rise
    // time in time constants); large ones slew-limited to a full swing in T.
    if (rolloff_ > 0.0f) {
        const double t = static_cast<double>(rolloff_) * 40e-6;
        const double fsT = sampleRate_ * t;
        rolloffCoef_ = 1.0 - std::exp(-1.0 / (fsT / 2.1972245773362196));
        rolloffKnee_ = rolloffCoef_ * fsT / 2.0;
    } else {
        rolloffCoef_ = 0.0;
        rolloffKnee_ = 0.0;
    }
}

}  // namespace vn
