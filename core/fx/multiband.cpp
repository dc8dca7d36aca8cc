/*
 * Splits one channel into low, mid and high bands, follows each band's level in dB and sums the
 * bands back with a gain per band. Each sample runs through split, then per band through
 * advanceBandEnv, which moves the envelope with stepEnvelope and turns it into bandGainDb_. While
 * silent, advanceSilent keeps the same state moving without producing output, and
 * restedWhileSilent tells when that can stop. prepare has to come before setCorners, because it
 * sets the rate and puts the corners back to their defaults.
 */
#include "fx/multiband.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/level_math.h"
#include "state_guard.h"

namespace vn {

namespace {

constexpr float kDownSlope = -0.8333333f;  // 6:1: 5/6 of the excess comes off
constexpr float kUpSlope = 0.75f;          // 4:1 upward: 3/4 of the shortfall is lifted
constexpr float kDownBelowDb = 18.0f;      // downward compression starts this far under T
constexpr float kUpBelowDb = 42.0f;        // upward lift starts this far under T
constexpr float kMaxLiftDb = 18.0f;
constexpr float kLevelFloor = 1e-7f;       // -140 dB
constexpr float kRestEnvDb = -60.0f;       // the envelopes and slow trackers after prepare

using Biquad = Multiband::Biquad;

// Butterworth low- and high-pass at corner hz; optionally the second-order all-pass with the same
// poles (numerator the reversed denominator), which is the sum of the two squared.
void designCrossover(double hz, double rate, Biquad& lp, Biquad& hp, Biquad* ap) {
    // The cap at 0.45 x rate keeps the tangent's argument below pi/2, where it would blow up.
    const double w = std::tan(std::numbers::pi * std::min(0.45 * rate, hz) / rate);
    const double w2 = w * w;
    const double n = 1.0 / (1.0 + std::numbers::sqrt2 * w + w2);
    const double a1 = 2.0 * (w2 - 1.0) * n;
    const double a2 = (1.0 - std::numbers::sqrt2 * w + w2) * n;
    lp.b0 = w2 * n;
    lp.b1 = 2.0 * w2 * n;
    lp.b2 = w2 * n;
    hp.b0 = n;
    hp.b1 = -2.0 * n;
    hp.b2 = n;
    lp.a1 = hp.a1 = a1;
    lp.a2 = hp.a2 = a2;
    if (ap != nullptr) {
        ap->b0 = a2;
        ap->b1 = a1;
        ap->b2 = 1.0;
        ap->a1 = a1;
        ap->a2 = a2;
    }
}

inline float levelDb(double band) {
    // fmax returns the other operand for a NaN, so an unreadable band reads as the floor, while an
    // infinite one passes through to the envelope.
    return level_detail::gainToDb(std::fmax(static_cast<float>(std::fabs(band)), kLevelFloor));
}

}  // namespace

double Multiband::Biquad::process(double x) {
    const double y = b0 * x + s1;
    // s1 takes the old s2, so it has to be updated before s2 is overwritten.
    s1 = guardState(b1 * x - a1 * y + s2);
    s2 = guardState(b2 * x - a2 * y);
    return y;
}

float Multiband::kneeDb(std::uint16_t model) {
    switch (model) {
        case 1: return 12.0f;  // OPTO
        case 2: return 1.0f;   // FET
        default: return 4.0f;  // VCA
    }
}

void Multiband::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    setCorners(200.0, 2500.0);
    clearFilters();
    bandEnvDb_.fill(kRestEnvDb);
    bandSlowDb_.fill(kRestEnvDb);
    bandGainDb_.fill(0.0f);
    silenceDb_ = -140.0f;
}

void Multiband::setCorners(double lowHz, double highHz) {
    lowCornerHz_ = lowHz < 40.0 ? 40.0 : std::fmin(lowHz, 800.0);
    highCornerHz_ = highHz < 800.0 ? 800.0 : std::fmin(highHz, 12000.0);
    designCrossover(lowCornerHz_, sampleRate_, lowLp1_, lowHp1_, nullptr);
    designCrossover(highCornerHz_, sampleRate_, highLp1_, highHp1_, &lowAlign_);
    // Only coefficients are copied; s1 and s2 stay, so moving a corner does not cut off the signal
    // still held in the filters.
    auto copyCoefficients = [](Biquad& to, const Biquad& from) {
        to.b0 = from.b0;
        to.b1 = from.b1;
        to.b2 = from.b2;
        to.a1 = from.a1;
        to.a2 = from.a2;
    };
    copyCoefficients(lowLp2_, lowLp1_);
    copyCoefficients(lowHp2_, lowHp1_);
    copyCoefficients(highLp2_, highLp1_);
    copyCoefficients(highHp2_, highHp1_);
}

void Multiband::clearFilters() {
    for (Biquad* b : {&lowLp1_, &lowLp2_, &lowHp1_, &lowHp2_, &highLp1_, &highLp2_, &highHp1_, &highHp2_, &lowAlign_})
        b->s1 = b->s2 = 0.0;
}

void Multiband::split(double x, double (&band)[kBands]) {
    const double upper = lowHp2_.process(lowHp1_.process(x));
    // Mid and high together carry the high crossover's all-pass phase, so the low band needs the
    // same shift to add up with them.
    band[0] = lowAlign_.process(lowLp2_.process(lowLp1_.process(x)));
    band[1] = highLp2_.process(highLp1_.process(upper));
    band[2] = highHp2_.process(highHp1_.process(upper));
}

float Multiband::process(float x) {
    double band[kBands];
    split(x, band);
    double gain[kBands];
    for (int i = 0; i < kBands; ++i) {
        advanceBandEnv(i, levelDb(band[i]));
        const auto k = static_cast<std::size_t>(i);
        gain[i] = level_detail::dbToGain(bandGainDb_[k] + bandTrimDb_[k]);
    }
    return static_cast<float>(gain[2] * band[2] + gain[1] * band[1] + gain[0] * band[0]);
}

void Multiband::stepEnvelope(float levelDb, float& env, float& slow) const {
    if (levelDb <= env) {  // falling: release
        if (model_ == 1) {
            // OPTO: a slow tracker holds the gain back, so a long loud passage recovers slowly.
            slow += kOptoSlowShare * releaseCoef_ * (levelDb - slow);
            // The slow tracker has already stepped and acts as a floor here: the envelope falls at
            // the normal rate until it meets the tracker, then follows its slower descent.
            env = std::max(env + releaseCoef_ * (levelDb - env), slow);
        } else {
            env += releaseCoef_ * (levelDb - env);
        }
    } else {  // rising: attack
        env += attackCoef_ * (levelDb - env);
        if (model_ == 1) slow += kOptoSlowShare * attackCoef_ * (env - slow);
    }
}

void Multiband::advanceBandEnv(int i, float levelDb) {
    const auto k = static_cast<std::size_t>(i);
    float e = bandEnvDb_[k], q = bandSlowDb_[k];
    stepEnvelope(levelDb, e, q);
    // An infinite level leaves the envelope at inf and then NaN: start again from rest instead.
    if (!std::isfinite(e) || !std::isfinite(q)) e = q = kRestEnvDb;
    bandEnvDb_[k] = e;
    bandSlowDb_[k] = q;

    const float knee = kneeDb(model_);
    float g = 0.0f;
    const float over = e - (thresholdDb_ - kDownBelowDb);
    if (over > 0.0f) {
        // Both branches meet at over = knee: with a 4 dB knee each gives about -1.67 dB. For T =
        // -12 and e = -20, over is 10 and the gain about -6.67 dB.
        g = over < knee ? kDownSlope * over * over / (2.0f * knee) : kDownSlope * (over - 0.5f * knee);
    } else {
        const float under = (thresholdDb_ - kUpBelowDb) - e;
        if (under > 0.0f) {
            const float u = under < knee ? kUpSlope * under * under / (2.0f * knee) : kUpSlope * (under - 0.5f * knee);
            // With a 4 dB knee the lift reaches its cap 26 dB under the start: 0.75 x (26 - 2) =
            // 18.
            g = std::min(u, kMaxLiftDb);
        }
    }
    // Depth scales the curve alone; process adds the trim afterwards, so the trim still applies at
    // depth 0.
    bandGainDb_[k] = g * depth_;
}

void Multiband::advanceSilent() {
    // Filters at rest fed with zeros would output zeros, so the split can be skipped and the
    // detectors stepped directly.
    if (crossoverAtRest()) {
        for (int i = 0; i < kBands; ++i) advanceBandEnv(i, silenceDb_);
        return;
    }
    double band[kBands];
    split(0.0, band);
    for (int i = 0; i < kBands; ++i) advanceBandEnv(i, levelDb(band[i]));
}

bool Multiband::crossoverAtRest() const {
    return lowLp1_.atRest() && lowLp2_.atRest() && lowHp1_.atRest() && lowHp2_.atRest() && highLp1_.atRest() &&
           highLp2_.atRest() && highHp1_.atRest() && highHp2_.atRest() && lowAlign_.atRest();
}

bool Multiband::restedWhileSilent() const {
    if (!crossoverAtRest()) return false;
    for (int i = 0; i < kBands; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // The step runs on copies, leaving the detectors untouched. Exact comparison works because
        // a release step eventually becomes too small to change a float.
        float e = bandEnvDb_[k], q = bandSlowDb_[k];
        stepEnvelope(silenceDb_, e, q);
        if (e != bandEnvDb_[k] || q != bandSlowDb_[k]) return false;
    }
    return true;
}

}  // namespace vn
