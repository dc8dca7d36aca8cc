/*
 * Compresses a mono or linked stereo signal with either one detector or a multiband stage per
 * channel, then optionally saturates it, matches its loudness to the input and mixes it with the
 * dry signal. The setters clamp their values and refresh the coefficients that depend on them,
 * passing shared settings on to the bands. process and processLinked take a short path when
 * saturation and auto makeup are both off; otherwise the wet signal goes through saturate and
 * autoGain, and saturation also delays the dry signal. The advanceSilent methods move the state
 * through silent samples without producing output. prepare must run first, as it sets the rates
 * and clears the followers.
 */
#include "fx/comp.h"

#include <algorithm>
#include <cmath>

#include "filter_model.h"
#include "fx/level_math.h"
#include "state_guard.h"

namespace vn {

namespace {

constexpr float kLevelFloor = 1e-7f;           // -140 dB
constexpr float kMinAutoGain = 0.06309573f;    // -24 dB
constexpr float kMaxAutoGain = 15.848932f;     // +24 dB
constexpr float kPeakCeiling = 0.96605086f;    // -0.3 dBFS
constexpr int kAutoPeriod = 32;                // updates between two makeup targets

// The one-pole step of a time constant of ms milliseconds, never faster than one sample.
float onePole(double ms, double rate) {
    // The result is the share of the remaining distance covered per sample: 10 ms at 48 kHz is 480
    // samples, giving about 0.0021. The one-sample limit caps it at 0.632, so a follower cannot
    // overshoot its target.
    return static_cast<float>(1.0 - std::exp(-1.0 / std::max(1.0, std::max(0.01, ms) * 0.001 * rate)));
}

inline float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// The dry/wet mix.
inline float mixed(float dry, float wet, float mix) { return dry + (wet - dry) * mix; }

}  // namespace

void Comp::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    Context c = ctx;
    c.rate = sampleRate_;
    for (Multiband& b : bands_) b.prepare(c);
    for (Shaper& s : satShaper_) {
        // TUBE at unity drive; the shaper's prepare derives its drive constant and resets it.
        s.curve_ = Shaper::Curve::Tube;
        s.drive_ = 1.0f;
        s.mix_ = 1.0f;
        s.prepare(c);
    }
    grDb_ = 0.0f;
    optoSlowDb_ = 0.0f;
    autoCounter_ = 0;
    msDry_ = msWet_ = peakDry_ = peakWet_ = 0.0f;
    for (auto& ring : dryRing_) ring.fill(0.0f);
    dryIndex_ = 0;
    autoGainNow_ = autoGainTarget_ = 1.0f;
    // The band coefficients are worked out from each band's own sampleRate_, so this has to follow
    // the bands' prepare.
    updateCoeffs();
    updateBandThreshold();
}

void Comp::updateCoeffs() {
    // FET's attack runs ten times faster than the control says.
    const double k = model_ == kFet ? 0.1 : 1.0;
    attackCoef_ = onePole(k * attackMs_, sampleRate_);
    releaseCoef_ = onePole(releaseMs_, sampleRate_);
    for (Multiband& b : bands_) {
        b.model_ = model_ < 3 ? model_ : kVca;
        // The bands have tighter limits than the single detector. FET at the shortest attack, 0.05
        // ms, asks for 0.005 ms: the bands use 0.1 ms, while the single detector falls to the
        // limits in onePole.
        b.attackCoef_ = onePole(std::clamp(k * attackMs_, 0.1, 200.0), b.sampleRate_);
        b.releaseCoef_ = onePole(std::clamp(static_cast<double>(releaseMs_), 5.0, 2000.0), b.sampleRate_);
    }
    // Loudness is averaged over six release times, within 400 to 2000 ms, so that the auto makeup
    // does not follow the compression itself: a 100 ms release averages over 600 ms, a 50 ms one
    // over 400 ms.
    msCoef_ = onePole(std::clamp(6.0 * releaseMs_, 400.0, 2000.0), sampleRate_);
    // The auto gain glides with a 20 ms time constant, and the held peaks fall by a factor of e
    // every half second.
    gainCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / std::max(1.0, 0.02 * sampleRate_)));
    peakDecay_ = static_cast<float>(std::exp(-1.0 / std::max(1.0, 0.5 * sampleRate_)));
}

void Comp::updateBandThreshold() {
    // The bands work with a gentler threshold: -40 dB becomes -16 dB, and the lowest setting, -60
    // dB, lands exactly on the -24 dB limit.
    for (Multiband& b : bands_) b.thresholdDb_ = std::clamp(0.4f * thresholdDb_, -24.0f, 0.0f);
}

void Comp::setModel(int model) {
    // A model outside 0..2 falls back to kVca. The change needs new coefficients because the
    // attack scale depends on the model.
    const auto m = static_cast<std::uint16_t>(model >= 0 && model < 3 ? model : kVca);
    if (m == model_) return;
    model_ = m;
    updateCoeffs();
}

void Comp::setThreshold(float db) {
    db = clampSetting(db, -60.0f, 0.0f);
    if (db == thresholdDb_) return;
    thresholdDb_ = db;
    updateBandThreshold();
}

void Comp::setRatio(float ratio) { ratio_ = clampSetting(ratio, 1.0f, 20.0f); }

void Comp::setAttack(float ms) {
    ms = clampSetting(ms, 0.05f, 100.0f);
    if (ms == attackMs_) return;
    attackMs_ = ms;
    updateCoeffs();
}

void Comp::setRelease(float ms) {
    ms = clampSetting(ms, 5.0f, 2000.0f);
    if (ms == releaseMs_) return;
    releaseMs_ = ms;
    updateCoeffs();
}

void Comp::setMakeup(float db) {
    db = clampSetting(db, -12.0f, 24.0f);
    if (db == makeupDb_) return;
    makeupDb_ = db;
    // Makeup is kept both in dB and as a factor: the short single-band path adds the dB value
    // before its one conversion, the other paths multiply.
    makeupGain_ = std::pow(10.0f, 0.05f * db);
}

void Comp::setMix(float mix) { mix_ = clampSetting(mix, 0.0f, 1.0f); }

void Comp::setMultiband(bool on) { multiband_ = on ? 1 : 0; }

void Comp::setDepth(float depth) {
    depth_ = clampSetting(depth, 0.0f, 1.0f);
    for (Multiband& b : bands_) b.depth_ = depth_;
}

void Comp::setBandTrim(int band, float db) {
    if (band < 0 || band >= Multiband::kBands) return;
    db = clampSetting(db, -24.0f, 24.0f);
    for (Multiband& b : bands_) b.bandTrimDb_[static_cast<std::size_t>(band)] = db;
}

void Comp::setSat(float sat) {
    sat = clampSetting(sat, 0.0f, 1.0f);
    if (sat == sat_) return;
    sat_ = sat;
    // saturate multiplies by the drive and then by its inverse, so sat 0.5 uses 1.5 and 0.667. At
    // 0 the inverse is set to 1 to avoid dividing by zero.
    satDrive_ = 3.0f * sat;
    satInvDrive_ = sat == 0.0f ? 1.0f : 1.0f / satDrive_;
}

void Comp::setAutoMakeup(bool on) { autoMakeup_ = on ? 1 : 0; }

// Returns the static gain change in dB, 0 or below. The knee starts at the threshold and lies
// wholly above it, and both branches give -slope x knee / 2 where they meet. With ratio 4 and a 6
// dB knee, 3 dB over gives -0.56 dB and 12 dB over gives -6.75 dB.
float Comp::curveDb(float levelDb) const {
    const float over = levelDb - thresholdDb_;
    if (over <= 0.0f) return 0.0f;
    const float knee = Multiband::kneeDb(model_);
    const float slope = 1.0f - 1.0f / ratio_;
    return over < knee ? -slope * over * over / (2.0f * knee) : -slope * (over - 0.5f * knee);
}

// Gains are in dB, so a target at or above grDb_ means that less reduction is wanted. For opto, a
// short peak leaves the slow tracker near 0 and recovery is mostly fast; after a long one, with
// the tracker near -9 dB, a gain of -10 dB recovers quickly to about -9 and then only at the
// tracker's pace.
void Comp::followTarget(float targetDb) {
    if (targetDb >= grDb_) {  // releasing
        if (model_ == kOpto) {
            // The slow tracker holds the gain back: a long loud passage recovers slowly.
            optoSlowDb_ += Multiband::kOptoSlowShare * releaseCoef_ * (targetDb - optoSlowDb_);
            grDb_ = std::min(grDb_ + releaseCoef_ * (targetDb - grDb_), optoSlowDb_);
        } else {
            grDb_ += releaseCoef_ * (targetDb - grDb_);
        }
    } else {  // attacking
        grDb_ += attackCoef_ * (targetDb - grDb_);
        // The tracker follows the gain just updated above, not the target, so it deepens only as
        // far as the reduction really goes.
        if (model_ == kOpto) optoSlowDb_ += Multiband::kOptoSlowShare * attackCoef_ * (grDb_ - optoSlowDb_);
    }
    // An infinite level drives the gain to -inf and then NaN: start again from rest instead.
    if (!std::isfinite(grDb_) || !std::isfinite(optoSlowDb_)) grDb_ = optoSlowDb_ = 0.0f;
}

float Comp::advanceGain(float level) {
    // std::fmax returns its other argument for a NaN, so a NaN level counts as the -140 dB floor
    // and does not reach the follower.
    const float levelDb = level_detail::gainToDb(std::fmax(level, kLevelFloor));
    detectorPeakDb_ = std::max(detectorPeakDb_, levelDb);
    followTarget(curveDb(levelDb));
    return grTimesDepth();
}

// Depth scales the gain on its way out and leaves the follower alone, so a new depth acts at once:
// -12 dB at depth 0.5 gives -6 dB.
float Comp::grTimesDepth() const {
    if (!(depth_ > 0.0f)) return 0.0f;
    return depth_ >= 1.0f ? grDb_ : grDb_ * depth_;
}

float Comp::appliedGainReductionDb() const {
    if (multiband_ != 0) {
        const auto& g = bands_[0].bandGainDb_;
        // The deepest band of channel 0 is reported; the 0 in the list makes bands that are being
        // lifted count as no reduction.
        return std::min({0.0f, g[0], g[1], g[2]});
    }
    return grTimesDepth();
}

float Comp::autoGain(float drySq, float wetSq, float dryAbs, float wetAbs) {
    // A silent input freezes the averages, the gain and the peaks, so the makeup does not drift
    // during pauses.
    if (drySq != 0.0f) {
        msDry_ = guardState(msDry_ + msCoef_ * (drySq - msDry_));
        msWet_ = guardState(msWet_ + msCoef_ * (wetSq - msWet_));
        if (++autoCounter_ >= kAutoPeriod) {
            autoCounter_ = 0;
            // Below the floor the last target stays, since a ratio of two near-silent averages
            // means little. Otherwise the target is the RMS ratio: mean squares of 0.04 dry and
            // 0.01 wet give a gain of 2.
            if (msDry_ > kAutoFloorSq) {
                const float w = msWet_ < kAutoFloorSq ? kAutoFloorSq : msWet_;
                autoGainTarget_ = std::clamp(std::sqrt(msDry_ / w), kMinAutoGain, kMaxAutoGain);
            }
        }
        autoGainNow_ += gainCoef_ * (autoGainTarget_ - autoGainNow_);
        // An infinite peak would hold the guard's gain at 0 for good: such a peak is not kept.
        peakDry_ = finiteOr0(std::max(peakDry_ * peakDecay_, dryAbs));
        peakWet_ = finiteOr0(std::max(peakWet_ * peakDecay_, wetAbs));
        // Never lift the wet peak above the dry peak, or above -0.3 dBFS when that is higher.
        const float ceiling = std::max(peakDry_, kPeakCeiling);
        // The limit is written into the gain itself, so it acts on this sample and later growth
        // glides up from there. A wet peak of 0.6 under a gain of 2 would reach 1.2; with the
        // ceiling at 0.966 the gain drops to 1.61.
        if (autoGainNow_ * peakWet_ > ceiling) autoGainNow_ = ceiling / std::max(peakWet_, kPeakFloorLin);
    }
    // The followers above also run when only saturation is on, so switching auto makeup on starts
    // from a current gain.
    return autoMakeup_ != 0 ? autoGainNow_ : 1.0f;
}

float Comp::saturate(int ch, float y) {
    if (sat_ == 0.0f || y == 0.0f) return y;
    const float in = satDrive_ * y;
    float out = 0.0f;
    satShaper_[static_cast<std::size_t>(ch)].tick(&in, &out);
    return out * satInvDrive_;
}

// Returns the sample stored kSatDelay steps ago and puts the new one in its place. Both channels
// share dryIndex_, so it advances once per sample, after the last swap.
float Comp::swapDry(int ch, float x) {
    float& slot = dryRing_[static_cast<std::size_t>(ch)][static_cast<std::size_t>(dryIndex_)];
    const float d = slot;
    slot = x;
    return d;
}

void Comp::advanceDryIndex() {
    if (++dryIndex_ == kSatDelay) dryIndex_ = 0;
}

float Comp::process(float x) {
    if (bypassed_ != 0) return x;
    const bool fast = autoMakeup_ == 0 && sat_ == 0.0f;
    float y;
    if (multiband_ != 0) {
        y = bands_[0].process(x);
        if (fast) y *= makeupGain_;
    } else {
        const float g = advanceGain(std::fabs(x));
        // On the short path the makeup joins the gain in dB, so one conversion serves both: -6 dB
        // of reduction with 4 dB of makeup is -2 dB.
        y = x * level_detail::dbToGain(fast ? g + makeupDb_ : g);
    }
    if (fast) return mixed(x, y, mix_);

    y = saturate(0, y);
    // autoGain measures the wet signal before the manual makeup; measured after it, the automatic
    // gain would cancel what the user dialled in.
    const float wet = autoGain(x * x, y * y, std::fabs(x), std::fabs(y)) * makeupGain_ * y;
    float dry = x;
    if (sat_ != 0.0f) {
        // The dry signal is delayed only while saturation runs, to line it up with the shaper's
        // output; unaligned, the two would comb in the mix.
        dry = swapDry(0, x);
        advanceDryIndex();
    }
    return mixed(dry, wet, mix_);
}

void Comp::processLinked(float& left, float& right) {
    if (bypassed_ != 0) return;
    // The inputs are copied because the results are written back through the same references.
    const float inL = left, inR = right;
    const bool fast = autoMakeup_ == 0 && sat_ == 0.0f;
    float yl, yr;
    if (multiband_ != 0) {  // each channel on its own detectors
        yl = bands_[0].process(inL);
        yr = bands_[1].process(inR);
        if (fast) {
            yl *= makeupGain_;
            yr *= makeupGain_;
        }
    } else {  // one detector on the louder channel
        // Both channels get the same gain, which keeps the stereo image still: with 0.5 left and
        // 0.1 right, both are reduced as 0.5 requires.
        const float g = advanceGain(std::max(std::fabs(inL), std::fabs(inR)));
        const float k = level_detail::dbToGain(fast ? g + makeupDb_ : g);
        yl = inL * k;
        yr = inR * k;
    }
    if (fast) {
        left = mixed(inL, yl, mix_);
        right = mixed(inR, yr, mix_);
        return;
    }

    yl = saturate(0, yl);
    yr = saturate(1, yr);
    // One auto gain also serves both channels, from the mean of their energies and the larger of
    // their peaks.
    const float a = autoGain(0.5f * (inL * inL + inR * inR), 0.5f * (yl * yl + yr * yr),
                             std::max(std::fabs(inL), std::fabs(inR)), std::max(std::fabs(yl), std::fabs(yr))) *
                    makeupGain_;
    float dl = inL, dr = inR;
    if (sat_ != 0.0f) {
        dl = swapDry(0, inL);
        dr = swapDry(1, inR);
        advanceDryIndex();
    }
    left = mixed(dl, a * yl, mix_);
    right = mixed(dr, a * yr, mix_);
}

// Lets the gain recover as if zeros came in. autoGain is left out because it holds still on a
// silent input anyway.
void Comp::advanceSilent() {
    if (bypassed_ != 0) return;
    if (multiband_ == 0) {
        followTarget(0.0f);
    } else if (sat_ == 0.0f) {
        bands_[0].advanceSilent();
        // Without saturation the dry ring is not in use, so there is nothing left to advance.
        return;
    } else {
        (void)saturate(0, bands_[0].process(0.0f));
    }
    if (sat_ != 0.0f) {
        (void)swapDry(0, 0.0f);
        // Zeros replace the stored dry samples one by one, so that sound from before a pause does
        // not reappear after it.
        advanceDryIndex();
    }
}

void Comp::advanceSilentPair() {
    if (bypassed_ != 0) return;
    if (multiband_ == 0) {
        // The single detector is shared by the pair, so it is released once, not once per channel.
        followTarget(0.0f);
    } else if (sat_ == 0.0f) {
        bands_[0].advanceSilent();
        bands_[1].advanceSilent();
        return;
    } else {
        (void)saturate(0, bands_[0].process(0.0f));
        (void)saturate(1, bands_[1].process(0.0f));
    }
    if (sat_ != 0.0f) {
        (void)swapDry(0, 0.0f);
        (void)swapDry(1, 0.0f);
        advanceDryIndex();
    }
}

}  // namespace vn
