// The wah's set-up: prepare and reset, the controls, the treadle's targets, the sweep and the
// meters' values. The per-sample work is in wah_render.cpp.

#include "fx/wah.h"

#include <algorithm>
#include <cmath>

#include "apply_conversions.h"
#include "fx/sweep_math.h"

namespace vn {

namespace {

using apply_detail::limit;

// Also the unit of the treadle's capacitance law in retarget, so a change here moves the treadle's
// sweep as well as the input branch.
constexpr double kInputCap = 1e-8;          // farad
constexpr double kInputResistor = 68000.0;  // ohm
constexpr double kInductance = 0.5;         // henry
constexpr double kInductorSeries = 15.0;    // ohm
constexpr double kBiasConductance = 4.474272930648769e-06;  // 1 / 223.5 kOhm beside the voice resistor
// The treadle's capacitance law: (1 + 25 x 0.953017 x 0.005751209055032596^t) x 10 nF.
constexpr double kLnTreadleTaper = -5.158345175836157;  // ln 0.005751209055032596
// With the leading 1 this gives 24.825 x 10 nF = 248 nF at t = 0; at t = 1 the exponential leaves
// 1.137 x 10 nF = 11.4 nF.
constexpr double kTreadleSpan = 25.0 * 0.953017;
// retarget bends the envelope as e / (e + knee), which is exactly one half when e equals this
// value.
constexpr double kFollowerKnee = 0.199526235;  // -14 dB: half the ENV sweep
constexpr double kSynTableOctaves = 5.0;

// The step of a glide of `seconds` at `rate`, never faster than one sample.
double glideStep(double seconds, double rate) { return 1.0 - std::exp(-1.0 / std::max(1.0, seconds * rate)); }

// The follower's step for a time in ms.
float followerStep(float ms, double rate) { return static_cast<float>(glideStep(ms / 1000.0, rate)); }

}  // namespace

// The order matters: sampleRate_ comes before updateFollower and updateNode follows the three
// conductances it sums. The closing reset then snaps the treadle and derives the node divisor and
// sweep again from settled values.
void Wah::prepare(const Context& ctx) {
    const double rate = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    sampleRate_ = rate;
    period_ = 1.0 / rate;
    halfPeriod_ = period_ / 2.0;
    capResistance_ = halfPeriod_ / kInputCap;
    inputConductance_ = 1.0 / (capResistance_ + kInputResistor);
    inductorGain_ = period_ / (2.0 * kInductance + kInductorSeries * period_);
    inductorFeedback_ = 2.0 * kInductance / (2.0 * kInductance + kInductorSeries * period_);
    // The voice resistor beside the fixed 223.5 kOhm: 33 kOhm gives about 28.75 kOhm.
    parallelResistance_ = 1.0 / (1.0 / voiceResistance_ + kBiasConductance);
    updateNode();

    updateFollower();
    glideUp_ = glideStep(0.0025, rate);
    glideDown_ = glideStep(0.035, rate);
    conductanceGlide_ = glideStep(0.006, rate);
    // Stored as the pole, one minus the step, because stepInputGain multiplies the remaining
    // distance by it. The other glides store the step itself.
    inputGlide_ = 1.0 - glideStep(0.012, rate);

    // The last index is 256, so t reaches exactly 1 and updateSweep can read the entry after its
    // highest cell, 255.
    for (int i = 0; i < kTablePoints; ++i) {
        const double t = i / 256.0;
        const auto at = static_cast<std::size_t>(i);
        sweepHzTable_[0][at] = 200.0 * std::exp2(4.0 * t);
        sweepHzTable_[1][at] = 300.0 * std::pow(10.0, t);
        sweepHzTable_[2][at] = 150.0 * std::exp2(kSynTableOctaves * t);
        for (std::size_t k = 0; k < sweepHzTable_.size(); ++k) sweepGTable_[k][at] = sweep_math::warp(sweepHzTable_[k][at], rate);
    }

    Context bankCtx = ctx;
    bankCtx.rate = rate;
    for (FilterBank& b : banks_) {
        b.prepare(bankCtx);
        b.setModel(FilterBank::Model::Ladder);
        b.setDrive(1.0f);
    }
    applyBankControls();
    reset();
}

// The envelope is cleared before retarget, so in ENV the target starts from the pedal alone.
// Position and conductance are then copied from their targets, and only after that are the node
// divisor and sweep derived from them.
void Wah::reset() {
    circuit_ = {};
    svf_ = {};
    envelope_ = peak_ = 0.0f;
    controlCounter_ = 0;
    for (FilterBank& b : banks_) b.reset();
    inputGain_ = inputGainTarget_;
    retarget();
    position_ = positionTarget_;
    treadleConductance_ = treadleConductanceTarget_;
    updateNode();
    updateSweep();
}

void Wah::setModel(Model m) {
    const std::int32_t v = std::clamp<std::int32_t>(m, kVox, kSynPro2);
    if (v == model_) return;
    model_ = v;
    retarget();
    // WAH VOX leaves position_ standing while it runs, so without this jump a filter model chosen
    // after it would sweep in from an old place.
    position_ = positionTarget_;  // the treadle conductance glides
    // This must precede updateSweep, which needs the new model's damping k_ to form h_.
    applyBankControls();
    updateSweep();
}

void Wah::setResonance(float x) {
    const float r = limit(x, 0.0f, 4.2f);
    if (r == resonance_) return;
    resonance_ = r;
    // The voice resistor rises from 22 kOhm through 33 kOhm at 1.5 to 100 kOhm at 4.2.
    double ohms;
    if (r <= 0.0f)
        ohms = 22000.0;
    else if (r < 1.5f)
        ohms = 22000.0 * std::pow(1.5, r / 1.5);
    else if (r == 1.5f)
        ohms = 33000.0;
    else if (r < 4.2f)
        ohms = 33000.0 * std::pow(3.0303030303030303, (r - 1.5) / 2.7);
    else
        ohms = 100000.0;
    voiceResistance_ = static_cast<float>(std::clamp(ohms, 22000.0, 100000.0));
    parallelResistance_ = 1.0 / (1.0 / voiceResistance_ + kBiasConductance);
    updateNode();
    applyBankControls();
}

void Wah::setSweepLowOct(float x) { setShift(sweepLowOct_, limit(x, -1.0f, 2.0f)); }
void Wah::setSweepHighOct(float x) { setShift(sweepHighOct_, limit(x, -2.0f, 2.0f)); }

// The position glides to the new end; it does not jump.
void Wah::setShift(float& shift, float v) {
    if (v == shift) return;
    shift = v;
    // For WAH VOX the shift is part of the conductance target, which glides. The other models get
    // it from updateSweep, which applies it to the frequency at the present position.
    retarget();
    updateSweep();
}

void Wah::setMode(int m) {
    mode_ = m > 0 ? kEnv : kManual;
    retarget();
}

void Wah::setPedal(float p) {
    pedal_ = limit(p, 0.0f, 1.0f);
    retarget();
}

// A negative value makes a louder input pull the treadle down from the pedal position instead of
// up.
void Wah::setSensitivity(float s) {
    sensitivity_ = limit(s, -1.0f, 1.0f);
    retarget();
}

void Wah::setAttack(float ms) {
    const float v = limit(ms, 1.0f, 4000.0f);
    if (v == attack_) return;
    attack_ = v;
    updateFollower();
}

void Wah::setRelease(float ms) {
    const float v = limit(ms, 10.0f, 4000.0f);
    if (v == release_) return;
    release_ = v;
    updateFollower();
}

void Wah::setInput(float db) {
    const float v = limit(db, -24.0f, 24.0f);
    if (v == input_) return;
    input_ = v;
    // Only the target changes here; stepInputGain moves the gain there. The output level below has
    // no glide and takes effect on the next sample.
    inputGainTarget_ = std::pow(10.0, input_ / 20.0);
}

void Wah::setLevel(float db) {
    const float v = limit(db, -24.0f, 24.0f);
    if (v == level_) return;
    level_ = v;
    levelGain_ = static_cast<float>(std::pow(10.0, level_ / 20.0));
}

void Wah::setMix(float m) { mix_ = limit(m, 0.0f, 1.0f); }

void Wah::setResponse(int r) {
    response_ = std::clamp(r, static_cast<int>(kLowpass), static_cast<int>(kHighpass));
    // The banks hold their own copy of the response, whereas the state-variable filter reads
    // response_ at each sample.
    applyBankControls();
}

void Wah::updateFollower() {
    attackCoef_ = followerStep(attack_, sampleRate_);
    releaseCoef_ = followerStep(release_, sampleRate_);
}

// Needed after any change to the voice resistance or the rate. While only the treadle moves,
// advanceControl renews the divisor alone.
void Wah::updateNode() {
    nodeConductance_ = 1.0 / parallelResistance_ + inductorGain_ + inputConductance_;
    nodeDivisor_ = 1.0 / (nodeConductance_ + treadleConductance_);
}

void Wah::applyBankControls() {
    const double r = resonance_ / 4.2;
    q_ = 0.6 + 11.4 * r;
    peakBoost_ = 0.0;
    peakNorm_ = 1.0;
    if (model_ == kMorley) {
        // The boost A runs from 1.5 to 20 and Q is A / 4, so 0.375 to 5. Normalising by 1 / A puts
        // the far response at 1/20, or -26 dB, at full resonance.
        const double a = 1.5 + 18.5 * r;
        q_ = a / 4.0;
        peakBoost_ = a - 1.0;
        peakNorm_ = 1.0 / a;
    }
    k_ = 1.0 / q_;
    // Uses the g_ of the last sweep update; h_ has to be renewed whenever k_ or g_ changes, or the
    // filter's implicit solution no longer holds.
    h_ = 1.0 / (1.0 + k_ * g_ + g_ * g_);
    // The banks are not kept current under the other three models; setModel calls this again when
    // a SYN model is chosen.
    if (!isSyn()) return;

    const std::size_t resp = static_cast<std::size_t>(std::clamp(response_, 0, 2));
    for (FilterBank& b : banks_) {
        b.setModel(static_cast<FilterBank::Model>(model_ - kSynLadder));
        FilterBank::ModelStorage& m = *b.storage_;
        // The gate stays in its low-pass mode whatever response is selected.
        if (model_ == kSynLpg && m.lowpassGate.mode_ != LowpassGate::kLowpass) m.lowpassGate.setMode(LowpassGate::kLowpass);
        b.setResonance(resonance_);
        b.setDrive(1.0f);
        // The models with a response of their own follow the wah's.
        switch (model_) {
            case kSynSvf: m.svfOta.morph_ = std::array<float, 3>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f}[resp]; break;
            case kSyn15Mode: m.xpander.mode_ = std::array<std::int32_t, 3>{3, 7, 5}[resp]; break;  // LP 24, BP 12, HP 12
            case kSynSteiner: m.steinerParker.setInput(std::array<float, 3>{0.0f, 0.5f, 1.0f}[resp]); break;
            case kSynWasp: m.waspFilter.setResponse(static_cast<int>(resp)); break;
            default: break;
        }
    }
}

// Interpolates linearly between table entries: WAH MU-TRON at position 0.5 lands on entry 128, 200
// x 2^2 = 800 Hz.
void Wah::updateSweep() {
    const std::size_t table = model_ == kMuTron ? 0 : (model_ == kMorley ? 1 : 2);
    const double t = std::clamp(position_, 0.0, 1.0);
    // Capped at 255 so that position 1 gives a fraction of 1 and reads entry 256, not one past the
    // end.
    const int i = std::min(static_cast<int>(std::floor(256.0 * t)), 255);
    const double frac = 256.0 * t - i;
    const auto& hz = sweepHzTable_[table];
    const auto& gs = sweepGTable_[table];
    const auto at = static_cast<std::size_t>(i);
    double f = hz[at] + (hz[at + 1] - hz[at]) * frac;
    double g = 0.0;
    if (sweepLowOct_ == 0.0f && sweepHighOct_ == 0.0f) {
        if (usesSvf()) g = gs[at] + (gs[at + 1] - gs[at]) * frac;
    } else {
        // The shift is blended between the ends: +1 low and -1 high at t = 0.25 give +0.5 octave.
        // The tabled g belongs to the unshifted frequency, so it is computed afresh after the cap
        // at 0.45 of the rate.
        f = std::min(0.45 * sampleRate_, f * sweep_math::octaves(sweepLowOct_ + (sweepHighOct_ - sweepLowOct_) * t));
        if (usesSvf()) g = sweep_math::warp(f, sampleRate_);
    }
    sweepHz_ = f;
    if (usesSvf()) {
        g_ = g;
        h_ = 1.0 / (1.0 + k_ * g + g * g);
    } else {
        for (FilterBank& b : banks_) b.setCutoff(f);
    }
}

void Wah::retarget() {
    double p = pedal_;
    if (mode_ == kEnv) {
        const double e = envelope_;
        const double s = e > 0.0 ? e / (e + kFollowerKnee) : 0.0;
        p = std::clamp(pedal_ + sensitivity_ * s, 0.0, 1.0);
    }
    positionTarget_ = p;
    const double t = std::clamp(p, 0.0, 1.0);
    const double cp = (1.0 + kTreadleSpan * sweep_math::exponential(kLnTreadleTaper * t)) * kInputCap;
    // The capacitance falls by 4^shift, so the resonance rises by 2^shift.
    const double shift = sweepLowOct_ + (sweepHighOct_ - sweepLowOct_) * t;
    // The companion conductance of a capacitor is 2C / T, here written as C over half the period.
    treadleConductanceTarget_ = cp / halfPeriod_ * sweep_math::octaves(-2.0 * shift);
}

// Works back from the gliding conductance, so the meter follows the movement and the octave shifts
// are already included. A zero conductance gives 0 rather than a division by zero.
double Wah::voxResonanceHz() const {
    const double cp = treadleConductance_ * halfPeriod_;
    return cp > 0.0 ? 1.0 / (sweep_math::kTwoPi * std::sqrt(kInductance * cp)) : 0.0;
}

float Wah::cornerHz() const { return static_cast<float>(model_ == kVox ? voxResonanceHz() : sweepHz_); }

float Wah::resonanceQ() const {
    if (model_ == kVox) {
        const double f = voxResonanceHz();
        // Parallel resistance over the inductor's reactance: at 33 kOhm and 451.7 Hz, 28754 / 1419
        // is about 20.
        return f > 0.0 ? static_cast<float>(parallelResistance_ / (sweep_math::kTwoPi * f * kInductance)) : 0.0f;
    }
    // The SYN models report the raw 0 to 4.2 resonance, not a quality factor.
    return usesSvf() ? static_cast<float>(q_) : resonance_;
}

}  // namespace vn
