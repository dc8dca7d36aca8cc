/*
 * Soft-clips what exceeds two thresholds and leaves the range between them straight. For each
 * sample, process follows the input level, adds a bias in proportion, clips at the raised rate,
 * then takes the bias off, blocks DC and lowpasses; an optional shelf before the clipper is
 * inverted after it. The clipper works on the difference from a straight line, averaged between
 * successive inputs through its antiderivative. A change of settings or rate must be followed by
 * updateCoeffs, because process reads the derived coefficients.
 */
#include "sat_stage.h"

#include <algorithm>
#include <cmath>

#include "fast_math.h"
#include "kaiser.h"
#include "state_guard.h"

namespace vn {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

void SatStage::InterpStage::design(double fc, double beta) { phases.design(designHb<kTaps>(fc, beta)); }

SatStage::SatStage() : state_(std::make_unique<State>()) { updateCoeffs(); }

void SatStage::design(double fc, double beta) {
    const std::array<float, kTaps> h = designHb<kTaps>(fc, beta);
    for (int s = 0; s < kMaxStages; ++s) {
        state_->interp_[s].phases.design(h);
        state_->decim_[s].h = h;
    }
}

void SatStage::reset() {
    for (int s = 0; s < kMaxStages; ++s) {
        state_->interp_[s].ring.clear();
        state_->decim_[s].ring.clear();
    }
    adaaX_ = adaaF_ = env_ = 0.0;
    preX1_ = preY1_ = deU1_ = deW1_ = 0.0;
    dcX1_ = dcY1_ = lpState_ = 0.0;
}

void SatStage::updateCoeffs() {
    posThr_ = ceiling_;
    negThr_ = std::max(0.001f, asym_) * ceiling_;
    const double knee = std::fmax(static_cast<double>(knee_), kMinKnee);
    // Both widths have a floor because kneePosition divides by them.
    posKnee_ = std::fmax(knee * posThr_, kMinKneeWidth);
    negKnee_ = std::fmax(knee * negThr_, kMinKneeWidth);

    envCoef_ = 1.0 - std::exp(-31.41592653589793 / sampleRate_);  // 5 Hz follower
    dcR_ = std::clamp(1.0 - 2.0 * kPi * dcHz_ / sampleRate_, 0.0, 0.999999);

    const double fc = std::min(0.49 * sampleRate_, static_cast<double>(lpHz_));
    // Exactly 1.0 marks the lowpass as off: process skips it once the cutoff reaches 0.49 of the
    // rate.
    lpCoef_ = fc < 0.49 * sampleRate_ ? 1.0 - std::exp(-2.0 * kPi * fc / sampleRate_) : 1.0;

    emphOn_ = emphDb_ > 0.0f ? 1 : 0;
    if (emphOn_ != 0) {
        // First-order shelf: gain g at DC, 1 at Nyquist; its exact inverse follows the clipper.
        const double g = std::pow(10.0, -emphDb_ / 20.0);
        const double t = std::tan(kPi * std::min(0.45 * sampleRate_, static_cast<double>(emphHz_)) / sampleRate_);
        const double n = 1.0 / (1.0 + t);
        b0_ = n * (g * t + 1.0);
        b1_ = n * (g * t - 1.0);
        a1_ = n * (t - 1.0);
    } else {
        b0_ = 1.0;
        b1_ = 0.0;
        a1_ = 0.0;
    }
    // The clipper's memory holds its antiderivative at the last input: taken again by the new
    // curve, so a change of the settings while it plays is not read as a steep slope.
    adaaF_ = antiderivative(adaaX_);
}

// The derived coefficients are copied as they stand, without sampleRate_ or stages_, so both
// objects must run at the same rate. The signal memory stays this object's own.
void SatStage::takeSettings(const SatStage& from) {
    knee_ = from.knee_;
    asym_ = from.asym_;
    bias_ = from.bias_;
    emphDb_ = from.emphDb_;
    emphHz_ = from.emphHz_;
    lpHz_ = from.lpHz_;
    lpTrack_ = from.lpTrack_;
    dcHz_ = from.dcHz_;
    ceiling_ = from.ceiling_;
    posThr_ = from.posThr_;
    negThr_ = from.negThr_;
    outGain_ = from.outGain_;
    emphOn_ = from.emphOn_;
    posKnee_ = from.posKnee_;
    negKnee_ = from.negKnee_;
    envCoef_ = from.envCoef_;
    dcR_ = from.dcR_;
    lpCoef_ = from.lpCoef_;
    b0_ = from.b0_;
    b1_ = from.b1_;
    a1_ = from.a1_;
    adaaF_ = antiderivative(adaaX_);  // as updateCoeffs() does
}

SatStage::KneePosition SatStage::kneePosition(double x) const {
    const bool neg = x < 0.0;
    const double thr = neg ? negThr_ : posThr_;
    const double ax = std::fabs(x);
    // Written as a negation so that NaN also counts as not over.
    if (!(ax > thr)) return {false, neg, 0.0, 0.0};
    const double k = neg ? negKnee_ : posKnee_;
    return {true, neg, k, (ax - thr) / k};
}

// Integral of correction(), zero between the thresholds. It needs no sign for the side:
// correction() is opposite in sign to x, so its integral outward from either threshold is
// negative.
double SatStage::antiderivative(double x) const {
    const KneePosition p = kneePosition(x);
    if (!p.over) return 0.0;
    const double k = p.k, u = p.u;
    // G(u) = log1p(u) + u^2/2 - u, by its series near 0 where the closed form cancels.
    const double g = u < 0.05 ? u * u * u * (1.0 / 3.0 - u * (0.25 - u * (0.2 - u / 6.0)))
                              : fast_math::log1p(u) + u * u / 2.0 - u;
    return -k * k * g;
}

// The clipped value's magnitude is thr + k u / (1 + u), which approaches thr + k. With thr 1, k
// 0.25 and x 1.25, u is 1, e is 0.125 and the output 1.125.
double SatStage::correction(double x) const {
    const KneePosition p = kneePosition(x);
    if (!p.over) return 0.0;
    const double e = p.k * p.u * p.u / (1.0 + p.u);
    return p.neg ? e : -e;
}

// Gain that brings a clipped sine to targetRms. The bias uses 2/pi, the mean of a rectified sine,
// around which the level follower settles; the mean is removed as the DC blocker would.
double SatStage::sineMakeup(double amplitude, double targetRms) const {
    constexpr int kPoints = 96;
    double y[kPoints];
    double mean = 0.0;
    const double bias = amplitude * (2.0 / kPi) * bias_;
    for (int n = 0; n < kPoints; ++n) {
        const double x = amplitude * std::sin(2.0 * kPi * n / kPoints) + bias;
        y[n] = x + correction(x);
        mean += y[n];
    }
    mean /= kPoints;
    double sum = 0.0;
    for (double v : y) sum += (v - mean) * (v - mean);
    return targetRms / std::max(std::sqrt(sum / kPoints), 1e-12);
}

// Stores x and its antiderivative for the next call, so it must run once per sub-sample, in time
// order.
double SatStage::excess(double x) {
    const double f = antiderivative(x);
    const double d = x - adaaX_;
    // Nearly equal inputs: the correction at the midpoint instead of 0/0.
    const double e = std::fabs(d) >= 1e-8 ? (f - adaaF_) / d : correction(0.5 * (x + adaaX_));
    adaaX_ = x;
    adaaF_ = f;
    return x + e;
}

float SatStage::process(float in) {
    double x = in;
    env_ = guardState(env_ + (std::fabs(x) - env_) * envCoef_);
    const double biasTerm = static_cast<double>(bias_) * env_;

    if (emphOn_ != 0) {
        const double y = b0_ * x + b1_ * preX1_ - a1_ * preY1_;
        preX1_ = guardState(x);
        preY1_ = guardState(y);
        x = y;
    }
    x += biasTerm;

    double v;
    // The clamp keeps count within the buffers, which hold 1 << kMaxStages values.
    const int stages = std::clamp(stages_, 0, kMaxStages);
    if (stages == 0) {
        v = excess(x);
    } else {
        float buf[1 << kMaxStages];
        float up[1 << kMaxStages];
        buf[0] = static_cast<float>(x);
        int count = 1;
        for (int s = 0; s < stages; ++s) {
            // Two outputs per input would overwrite inputs not yet read, so they go through up.
            for (int i = 0; i < count; ++i) state_->interp_[s].process(buf[i], up + 2 * i);
            count *= 2;
            std::copy(up, up + count, buf);
        }
        for (int i = 0; i < count; ++i) buf[i] = static_cast<float>(excess(buf[i]));
        for (int s = stages - 1; s >= 0; --s) {
            count /= 2;
            // Works in place: the write index i never passes the read index 2 * i, so no unread
            // value is lost.
            for (int i = 0; i < count; ++i) buf[i] = state_->decim_[s].process(buf[2 * i], buf[2 * i + 1]);
        }
        v = buf[0];
    }

    v = (v - biasTerm) * outGain_;

    const double z = v - dcX1_ + dcR_ * dcY1_;
    dcX1_ = guardState(v);
    dcY1_ = guardState(z);
    v = z;

    if (emphOn_ != 0) {
        // The shelf equation solved for its input with the same coefficients; b0_ is positive
        // here, so the division is defined.
        const double w = (v + a1_ * deU1_ - b1_ * deW1_) / b0_;
        deU1_ = guardState(v);
        deW1_ = guardState(w);
        v = w;
    }

    if (lpCoef_ < 1.0) {
        // A louder output lowers the cutoff: with lpTrack_ 1 and a state of 1, the step halves.
        const double c = lpCoef_ / (1.0 + lpTrack_ * std::fabs(lpState_));
        lpState_ = guardState(lpState_ + (v - lpState_) * c);
        v = lpState_;
    }
    return static_cast<float>(v);
}

}  // namespace vn
