/*
 * Renders the stereo reverb sample by sample and works out the coefficients that takes. Each
 * process() call starts with prepareCall(), which switches mode if asked and then runs derive() if
 * the prepared values are stale; the order matters because derive() reads the active mode. A
 * sample passes through level detector, drive, pre-delay, early reflections, diffusers and an
 * eight-line feedback tank, then ducking, cuts, width, mix and limiter. The shimmer path takes the
 * tank's output and returns it to the diffusers one sample later. Filter memories, write indices
 * and smoothed values live in members, so the signal runs on across block borders.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "fx/aurel_delay.h"
#include "fx/aurel_engine.h"
#include "fx/aurel_math.h"

namespace aurelis {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kGlide = 0.0002;     // per sample: a time constant of about 5000 samples
// Loss per pass through a line while frozen, in both bands. It stays just below 1 so that rounding
// cannot make the loop grow.
constexpr double kFreezeGain = 0.999999;
// Around -400 dB, so inaudible, yet far above the smallest normal float (about 1.2e-38). Added to
// what the lines store, it keeps a dying tail out of the slow subnormal range.
constexpr double kDenormalGuard = 1e-20;
constexpr double kGateOpen = 0.008;
constexpr double kReverseOpen = 0.012;
constexpr double kReverseDropSeconds = 0.01;  // a restarting swell falls to 0 over this

// Gives the share of the gap to the input that a low-pass closes per sample. At 1000 Hz and 48000
// Hz: 1 - exp(-0.1309) = 0.123.
double onePole(double f, double rate) { return 1.0 - std::exp(-kTwoPi * f / rate); }
// The opposite convention to onePole(): this is the share of the gap that remains after a sample.
// For 0.002 s at 48000 Hz it is exp(-1/96) = 0.9896, so the gap falls to 1/e in 96 samples.
double coefficient(double seconds, double rate) { return std::exp(-1.0 / (seconds * rate)); }
void glide(double& value, double target) { value += (target - value) * kGlide; }
bool on(double sw) { return sw >= 0.5; }

using vn::lanes::Double2;
using vn::lanes::load2;
using vn::lanes::store2;

// The scale entry nearest to |p| (the smaller on a tie), with the sign of p.
double quantisePitch(double p, const std::vector<int>& scale) {
    const double mag = std::fabs(p);
    // The scale must not be empty. The strict comparison below keeps the earlier entry on a tie,
    // which is the smaller one as long as the list ascends.
    double best = scale.front();
    for (int e : scale)
        if (std::fabs(e - mag) < std::fabs(best - mag)) best = e;
    return p < 0.0 ? -best : best;
}

}  // namespace

void Engine::switchModeIfAsked() {
    // An out-of-range request is clamped before the comparison, so it selects the nearest valid
    // mode and does not restart that mode on every call.
    const int next = std::clamp(params_.mode, 0, kModeCount - 1);
    if (next == activeMode_) return;
    // The early write index works in a member shared by the modes, so the outgoing mode's position
    // is stored before the new one is loaded. A negative activeMode_ means that no mode has run
    // yet and there is nothing to store.
    if (activeMode_ >= 0) modes_[static_cast<std::size_t>(activeMode_)].savedEarlyWrite = earlyWrite_;
    ModeState& s = modes_[static_cast<std::size_t>(next)];
    clearModeState(s);
    // The last pair sent out is frozen here, and process() fades from it to the new mode, whose
    // memories start cleared.
    heldOut_[0] = lastOut_[0];
    heldOut_[1] = lastOut_[1];
    modeFade_ = 0.0;
    activeMode_ = next;
    earlyWrite_ = s.savedEarlyWrite;
    preparedValid_ = false;  // the new state's diffusers take the gain
}

void Engine::derive() {
    const Params& p = params_;
    const ModeConfig& cfg = modes()[static_cast<std::size_t>(activeMode_)];
    ModeState& st = modes_[static_cast<std::size_t>(activeMode_)];
    const double rate = sampleRate_;
    Derived& d = derived_;

    // Equal-power law: the squares of cosine and sine add up to 1. At mix 0.5 both are 0.707; the
    // wet side then takes its own gain in decibels.
    d.dryTarget = std::cos(p.mix * kPi / 2.0);
    d.wetTarget = std::sin(p.mix * kPi / 2.0) * std::pow(10.0, p.wetGain / 20.0);
    d.outputTarget = std::pow(10.0, p.output / 20.0);
    d.driving = p.drive > 0.0;
    d.driveGain = d.driving ? std::pow(10.0, p.drive / 20.0) : 1.0;
    // Dividing by tanh(driveGain) brings a full-scale input back to 1 at whatever drive. With no
    // drive, process() skips the saturation altogether.
    d.driveNorm = d.driving ? 1.0 / std::tanh(d.driveGain) : 1.0;
    d.duckAttack = coefficient(p.duckAttack / 1000.0, rate);
    d.duckRelease = coefficient(p.duckRelease / 1000.0, rate);
    // 60000 / tempo is one beat in milliseconds and the note is a number of beats: tempo 120 and
    // note 0.25 give 500 * 0.25 = 125 ms.
    const double predelayMs = on(p.predelaySync) ? 60000.0 / p.tempo * p.predelayNote : p.predelay;
    d.dampCoeff = std::min(0.95, std::max(p.damping * 0.75 * cfg.dampingScale, cfg.dampingFloor));
    // Tone tilts the two decay times in opposite directions. At tone 1 the factor is 2^0.45 =
    // 1.37, which lengthens the treble and shortens the bass; at 0 it is 1.
    const double tilt = std::pow(2.0, 0.45 * p.tone);
    const double bass = std::clamp(cfg.bassScale * p.bassDecay / tilt, 0.2, 2.5);
    const double treble = std::clamp(cfg.trebleScale * tilt * p.trebleDecay, 0.2, 2.5);
    d.crossoverCoeff = onePole(p.crossover, rate);
    d.duckCoeff = onePole(p.duckFreq, rate);
    d.lowCutCoeff = onePole(p.lowCut, rate);
    d.highCutCoeff = onePole(p.highCut, rate);
    d.earlyCoeff = onePole(cfg.earlyCutoffHz, rate);
    // A cut parked at the end of its range (20 Hz or 20000 Hz) counts as off, and process() then
    // leaves the signal unfiltered.
    d.lowCutOn = p.lowCut > 20.0;
    d.highCutOn = p.highCut < 20000.0;
    // The cap keeps the all-pass feedback well below 1, where it decays. The gains are stored in
    // the active mode's own diffusers, so a mode switch has to bring derive() round again.
    const double g = std::min(0.85, (p.diffusion * 0.9 + 0.55) * cfg.diffusion);
    for (auto* chain : {&st.diffLeft, &st.diffRight})
        for (Allpass& a : *chain) a.gain = g;
    // Steps per unit of amplitude for the tank's rounding: 12 bits give 2^11 = 2048. Zero means no
    // rounding.
    d.quantSteps = cfg.bits != 0 ? std::pow(2.0, cfg.bits - 1) : 0.0;
    d.frozen = on(p.freeze);
    d.shimmerGain = d.frozen ? 0.0 : 2.0 * p.shimmer;
    // Peak excursion in samples, at most 1.8 ms: 86.4 samples at 48000 Hz.
    d.modDepth = std::min(1.0, p.modDepth * cfg.depthScale) * 0.0018 * rate;
    d.modStep = kTwoPi * p.modRate * cfg.rateScale / rate;
    // Sine and cosine of one phase step let process() turn a stored sine and cosine pair by that
    // angle instead of calling a sine function for each line.
    d.modStepCos = std::cos(d.modStep);
    d.modStepSin = std::sin(d.modStep);
    // Four new wander targets per modulation period: 12000 samples apart at 1 Hz and 48000 Hz. The
    // floor of 16 bounds how often the generator is drawn.
    d.wanderInterval = std::max(16, static_cast<std::int32_t>(std::floor(rate / (4.0 * p.modRate) + 0.5)));

    double p1 = p.shimPitch, p2 = p.shimPitch2;
    const int scale = static_cast<int>(std::floor(p.shimScale + 0.5));
    // Scale 0 leaves the pitches free. The test for an empty list upholds what quantisePitch()
    // needs, as it reads the first entry unasked.
    if (scale > 0 && scale < 5 && !shimmerScales()[static_cast<std::size_t>(scale)].empty()) {
        p1 = quantisePitch(p1, shimmerScales()[static_cast<std::size_t>(scale)]);
        p2 = quantisePitch(p2, shimmerScales()[static_cast<std::size_t>(scale)]);
    }
    shifters_[0]->ratio = shifters_[1]->ratio = std::pow(2.0, p1 / 12.0);
    // Decided on the pitch after quantising. With the second voice off, its two shifters keep
    // their old ratio, which does no harm because process() does not run them.
    d.secondVoice = p2 != 0.0;
    if (d.secondVoice) shifters_[2]->ratio = shifters_[3]->ratio = std::pow(2.0, p2 / 12.0);

    const int clarityMode = static_cast<int>(std::floor(p.clarityMode + 0.5));
    d.clarityFactor = clarityMode == 1 ? 0.55 : clarityMode == 2 ? 0.9 : 0.7;
    for (auto& s : shifters_) s->jitter = std::floor(s->jitterMax * p.shimJitter + 0.5);
    shimmerToneCoeff_ = onePole(p.shimTone, rate);
    const double shimmerMs = on(p.shimSync) ? 60000.0 / p.tempo * p.shimNote : p.shimDelay;

    d.shapeStrength = shapeStrength(p.shape);
    // A mode without taps has no early memory written, so the shape bank would have nothing to
    // read there.
    d.bankInUse = d.shapeStrength > 0.0 && !st.taps.empty();
    d.earlyCos = std::cos(d.shapeStrength * kPi / 2.0);
    d.bankSin = std::sin(d.shapeStrength * kPi / 2.0);
    d.earlyScale = cfg.roomScaled ? p.size : 1.0;

    for (int j = 0; j < 8; ++j) {
        const double dj = cfg.lineMs[j] / 1000.0 * p.size * lineFactor(p.shape, j);
        const double w = 1.0 - 2.0 * j / 7.0;
        d.lineTarget[j] = dj * rate;
        if (d.frozen) {
            d.lowGain[j] = d.highGain[j] = kFreezeGain;
        } else {
            // Gain per pass for a 60 dB fall over the decay time. A 0.05 s line with a 2 s decay
            // gets 10^(-0.075) = 0.841; 40 passes fill the 2 s and multiply to 0.001. Longer lines
            // lose more per pass, so lines of different length fade together.
            d.lowGain[j] = std::pow(10.0, -3.0 * dj / (bass * p.decay * (1.0 - cfg.spread * w)));
            d.highGain[j] = std::pow(10.0, -3.0 * dj / (p.decay * treble * (1.0 + cfg.spread * w)));
        }
    }
    d.predelayTarget = predelayMs * rate / 1000.0;
    d.shimmerDelayTarget = shimmerMs * rate / 1000.0;
    d.gateAttack = coefficient(0.002, rate);
    d.gateRelease = coefficient(0.018, rate);
    d.reverseFall = coefficient(0.5, rate);
    d.reverseRise = coefficient(std::clamp(p.decay * 0.15, 0.2, 1.8), rate);
    // The hold grows with the decay within limits: a 2 s decay gives 0.24 s, or 11520 samples at
    // 48000 Hz.
    d.gateHoldSamples = static_cast<std::int32_t>(std::floor(std::clamp(p.decay * 0.12, 0.08, 1.2) * rate + 0.5));
    d.reverseHoldSamples = static_cast<std::int32_t>(std::floor(std::clamp(p.decay * 0.25, 0.35, 2.0) * rate + 0.5));
    // At least 1, because process() divides by it.
    d.reverseDropSamples = std::max(1, static_cast<std::int32_t>(std::floor(kReverseDropSeconds * rate + 0.5)));
    d.fadeStep = 1.0 / (0.025 * rate);
    d.smoothStep = 1.0 - smoothCoeff_;
    d.earlyGain = on(p.earlyBypass) ? 0.0 : std::cos(p.earlyLate * kPi / 2.0);
    d.lateGain = std::sin(p.earlyLate * kPi / 2.0);
}

void Engine::prepareCall() {
    if (params_.mode != activeMode_) switchModeIfAsked();
    ModeState& st = modes_[static_cast<std::size_t>(activeMode_)];
    // Calls may be as short as one sample, so the powers and exponentials in derive() run only
    // after a change. preparedValid_ also covers a mode switch, which needs new values even when
    // the other parameters stay the same.
    if (!preparedValid_ || !sameParams(params_, preparedFor_)) {
        derive();
        preparedFor_ = params_;
        preparedValid_ = true;
        st.tapsSettled = st.bankSettled = st.linesSettled = false;  // their glide targets follow the block
    }
    // Comes after derive(), which sets bankInUse. A bank that is not in use is left stale and is
    // rebuilt once it is needed.
    if (derived_.bankInUse && st.bankShape != params_.shape) buildShapeBank(st, params_.shape);
}

// Moves the tap delays one sample's step towards their targets and refreshes the prepared reads.
// Once the steps become too small to change a double, the taps count as settled and process()
// stops calling this until prepareCall() clears the flag.
void Engine::glideTaps(ModeState& s) const {
    bool moved = false, paired = true;
    for (std::size_t i = 0; i < s.taps.size(); ++i) {
        ModeState::TapS& t = s.taps[i];
        const double wasL = t.delayL, wasR = t.delayR;
        glide(t.delayL, t.targetL * derived_.earlyScale);
        glide(t.delayR, t.targetR * derived_.earlyScale);
        moved = moved || t.delayL != wasL || t.delayR != wasR;
        // True only if every tap has equal left and right delays; process() can then fetch one
        // frame for both channels.
        paired = paired && t.delayL == t.delayR;
        if constexpr (!vn::fast_math::kExact) {
            s.tapReads[2 * i].setDelay(t.delayL, s.earlyLength);
            s.tapReads[2 * i + 1].setDelay(t.delayR, s.earlyLength);
        }
    }
    s.tapsSettled = !moved;
    s.tapsPaired = paired;
}

// Does for the shape bank what glideTaps() does for the taps, but the gains glide too, so new
// targets come in gradually. The reads' weights must therefore be refreshed along with their
// delays.
void Engine::glideBank(ModeState& s) const {
    bool moved = false;
    for (std::size_t i = 0; i < s.bank.size(); ++i) {
        ModeState::BankEntry& b = s.bank[i];
        const double was[6] = {b.delayL, b.delayR, b.gLL, b.gLR, b.gRL, b.gRR};
        glide(b.delayL, b.targetL * params_.size);
        glide(b.delayR, b.targetR * params_.size);
        glide(b.gLL, b.tLL);
        glide(b.gLR, b.tLR);
        glide(b.gRL, b.tRL);
        glide(b.gRR, b.tRR);
        moved = moved || b.delayL != was[0] || b.delayR != was[1] || b.gLL != was[2] || b.gLR != was[3] ||
                b.gRL != was[4] || b.gRR != was[5];
        if constexpr (!vn::fast_math::kExact) {
            s.bankReads[2 * i].setWeights(b.gLL, b.gLR, b.absorb);
            s.bankReads[2 * i].setDelay(b.delayL, s.earlyLength);
            s.bankReads[2 * i + 1].setWeights(b.gRL, b.gRR, b.absorb);
            s.bankReads[2 * i + 1].setDelay(b.delayR, s.earlyLength);
        }
    }
    s.bankSettled = !moved;
}

// Inputs and key at an index are read before the outputs at that index are written, so the output
// buffers may be the input buffers themselves. keyL and keyR may be null: without keyL the input
// is the key, and without keyR the left key serves both sides.
void Engine::process(const float* inL, const float* inR, float* outL, float* outR, int n, const float* keyL,
                     const float* keyR) {
    silent_ = false;
    prepareCall();
    const Params& p = params_;
    const Derived& d = derived_;
    ModeState& st = modes_[static_cast<std::size_t>(activeMode_)];
    const ModeConfig& cfg = *st.config;
    const bool externalKey = keyL != nullptr && on(p.externalKey);
    // Modes with a bit depth keep their tank in the wide buffers. Reads and writes below must
    // choose by this same flag.
    const bool wide = cfg.bits != 0;

    for (int i = 0; i < n; ++i) {
        const double xL = inL[i], xR = inR[i];
        const double kL = externalKey ? keyL[i] : xL;
        const double kR = externalKey ? (keyR != nullptr ? keyR[i] : keyL[i]) : xR;

        // Detector: a peak follower on the full band or the band above the duck frequency.
        keySplit_[0] += (kL - keySplit_[0]) * d.duckCoeff;
        keySplit_[1] += (kR - keySplit_[1]) * d.duckCoeff;
        const double hk = std::max(std::fabs(kL - keySplit_[0]), std::fabs(kR - keySplit_[1]));
        const double fk = std::max(std::fabs(kL), std::fabs(kR));
        // duckSpectral slides the detector from the full-band peak (0) to the peak above the duck
        // frequency (1).
        const double level = fk + (hk - fk) * p.duckSpectral;
        detector_ = level + (detector_ - level) * (level > detector_ ? detectorAttack_ : detectorRelease_);
        // With ducking and clarity off the level in decibels changes nothing: no log, no power.
        const bool dynamics = p.duck > 0.0 || p.clarity > 0.0;
        // The floor of 1e-9 (-180 dB) keeps the logarithm finite in silence. The detector itself
        // always runs, so turning ducking on finds a current level.
        const double over = dynamics ? math::gainToDb(std::max(detector_, 1e-9)) - p.duckThresh : 0.0;

        // One decibel down for each decibel over the threshold, up to the duck depth. A level of
        // -12 dB with a threshold of -30 dB is 18 dB over; with duck at 12 the gain is -12 dB, or
        // 0.251.
        const double duckTarget = dynamics ? math::dbToGain(-std::clamp(over, 0.0, p.duck)) : 1.0;
        duckGain_ = duckTarget + (duckGain_ - duckTarget) * (duckTarget < duckGain_ ? d.duckAttack : d.duckRelease);
        // Clarity reaches its full amount 24 dB over the threshold. At clarity 0.8 and 12 dB over
        // it is heading for 0.4, and with a factor of 0.7 the tank factor becomes 0.72. That
        // factor acts on the feedback, so it shortens the tail instead of just turning it down.
        const double clarityTarget = p.clarity > 0.0 ? p.clarity * std::clamp(over / 24.0, 0.0, 1.0) : 0.0;
        clarityNow_ = clarityTarget +
                      (clarityNow_ - clarityTarget) * (clarityNow_ < clarityTarget ? d.duckAttack : d.duckRelease);
        const double tankFactor = 1.0 - clarityNow_ * d.clarityFactor;

        // Tail envelopes: the gate opens on the key's peak; the reverse swell restarts on a loud input.
        if (cfg.envelope == kGate) {
            if (fk > kGateOpen) gateHold_ = d.gateHoldSamples;
            else if (gateHold_ > 0) --gateHold_;
            const double target = gateHold_ >= 1 ? 1.0 : 0.0;
            const double e = target > gateEnv_ ? d.gateAttack : d.gateRelease;
            gateEnv_ += (target - gateEnv_) * (1.0 - e);
            // The envelope not in use rests at 1, because the late gain multiplies both.
            reverseEnv_ = 1.0;
        } else if (cfg.envelope == kReverseSwell) {
            gateEnv_ = 1.0;
            // Input that stays above the threshold keeps renewing the hold, so the swell rises to
            // 0.98, drops and rises again for as long as it lasts.
            if (fk > kReverseOpen) {
                reverseHold_ = d.reverseHoldSamples;
                // A swell that has passed 0.98 starts again from 0, over a short ramp: a jump of the
                // tail's gain from full to nothing would click.
                if (reverseEnv_ > 0.98 && reverseDrop_ == 0) {
                    reverseDrop_ = d.reverseDropSamples;
                    reverseDropStep_ = reverseEnv_ / d.reverseDropSamples;
                }
            } else if (reverseHold_ > 0) {
                --reverseHold_;
            }
            if (reverseDrop_ > 0) {
                // The last step sets 0 outright, so the rounding of the repeated subtraction
                // leaves no remainder. While the drop runs, the normal rise and fall wait.
                reverseEnv_ = --reverseDrop_ == 0 ? 0.0 : reverseEnv_ - reverseDropStep_;
            } else {
                const double target = reverseHold_ >= 1 ? 1.0 : 0.0;
                const double e = reverseEnv_ < target ? d.reverseRise : d.reverseFall;
                reverseEnv_ += (target - reverseEnv_) * (1.0 - e);
            }
        } else {
            gateEnv_ = reverseEnv_ = 1.0;
        }

        // Drive and pre-delay.
        glide(predelayNow_, d.predelayTarget);
        const double drivenL = d.driving ? math::saturate(d.driveGain * xL) * d.driveNorm : xL;
        const double drivenR = d.driving ? math::saturate(d.driveGain * xR) * d.driveNorm : xR;
        const double driven[2] = {drivenL, drivenR};
        // The frame is stored before the read, and the index moves on only after it, as readBack()
        // measures from the slot just written. The other delay memories fed with the current
        // sample keep this order too.
        predelay_.write(predelayWrite_, driven);
        double delayed[2];
        readBack(predelay_, predelayWrite_, predelayNow_, delayed);
        const double pL = delayed[0], pR = delayed[1];
        advance(predelayWrite_, predelayLength_);

        // Early field: the mode's taps, cross-faded with the shape bank.
        double earlyL = 0.0, earlyR = 0.0;
        if (!st.taps.empty()) {
            st.darkLeft += (pL - st.darkLeft) * d.earlyCoeff;
            st.darkRight += (pR - st.darkRight) * d.earlyCoeff;
            // Each frame holds the plain pair and a darkened copy. A reflection blends the two by
            // its absorption, so one filter per channel serves all reflections.
            const double frame[4] = {pL, pR, st.darkLeft, st.darkRight};
            st.early.write(earlyWrite_, frame);
            if (!st.tapsSettled) glideTaps(st);
            if (d.bankInUse && !st.bankSettled) glideBank(st);
            if constexpr (vn::fast_math::kExact) {
                const auto reflection = [&](double delay, double absorb, double& vL, double& vR) {
                    double v[4];
                    readBack(st.early, earlyWrite_, delay, v);
                    vL = v[0] + (v[2] - v[0]) * absorb;
                    vR = v[1] + (v[3] - v[1]) * absorb;
                };
                double vL, vR;
                for (const ModeState::TapS& t : st.taps) {
                    reflection(t.delayL, t.absorb, vL, vR);
                    earlyL += vL * t.gLL + vR * t.gLR;
                    reflection(t.delayR, t.absorb, vL, vR);
                    earlyR += vL * t.gRL + vR * t.gRR;
                }
                if (d.bankInUse) {
                    double bankL = 0.0, bankR = 0.0;
                    for (const ModeState::BankEntry& b : st.bank) {
                        reflection(b.delayL, b.absorb, vL, vR);
                        bankL += vL * b.gLL + vR * b.gLR;
                        reflection(b.delayR, b.absorb, vL, vR);
                        bankR += vL * b.gRL + vR * b.gRR;
                    }
                    // Equal-power blend of taps and bank. Without the bank the taps pass at full
                    // level, which matches a cosine of 1 at shape strength 0.
                    earlyL = earlyL * d.earlyCos + bankL * d.bankSin;
                    earlyR = earlyR * d.earlyCos + bankR * d.bankSin;
                }
            } else {
                // Four lanes a reflection; each output channel sums its own reflections.
                const Sample* memory = st.early.data;
                const std::int32_t length = st.earlyLength;
                const auto sum = [&](const EarlyRead* reads, std::size_t count, double& left, double& right) {
                    Float4 l = {0.0f, 0.0f, 0.0f, 0.0f}, r = l;
                    // Reads are stored in pairs, the left output's at even places and the right
                    // output's at odd ones, as glideTaps() and glideBank() fill them.
                    for (std::size_t k = 0; k < count; k += 2) {
                        l += readEarly(reads[k], memory, earlyWrite_, length);
                        r += readEarly(reads[k + 1], memory, earlyWrite_, length);
                    }
                    left = sum4(l);
                    right = sum4(r);
                };
                if (st.tapsPaired) {
                    Float4 l = {0.0f, 0.0f, 0.0f, 0.0f}, r = l;
                    for (std::size_t k = 0; k < st.tapReads.size(); k += 2) {
                        const Float4 frame = readFrame(st.tapReads[k], memory, earlyWrite_, length);
                        l += frame * load4(st.tapReads[k].weight);
                        r += frame * load4(st.tapReads[k + 1].weight);
                    }
                    earlyL = sum4(l);
                    earlyR = sum4(r);
                } else {
                    sum(st.tapReads.data(), st.tapReads.size(), earlyL, earlyR);
                }
                if (d.bankInUse) {
                    double bankL, bankR;
                    sum(st.bankReads.data(), st.bankReads.size(), bankL, bankR);
                    earlyL = earlyL * d.earlyCos + bankL * d.bankSin;
                    earlyR = earlyR * d.earlyCos + bankR * d.bankSin;
                }
            }
            advance(earlyWrite_, st.earlyLength);
        }

        // Diffusion into the tank.
        const auto diffuse = [](std::vector<Allpass>& chain, double u) {
            for (Allpass& a : chain) {
                double* buffer = a.buffer;
                const double gain = a.gain;
                double& slot = buffer[a.index];
                // An all-pass step: opposite signs on the two paths spread the sound in time
                // without colouring it. With gain 0.6 an impulse of 1 gives -0.6 at once and
                // stores 1 - 0.36 = 0.64, which comes out one buffer length later.
                const double y = slot - gain * u;
                slot = u + gain * y;
                advance(a.index, a.length);
                u = y;
            }
            return u;
        };
        // The shimmer return was read during the previous sample, so the loop from the tank
        // through the shifters never needs a value not yet computed.
        const double injL = diffuse(st.diffLeft, earlyL * cfg.earlyFeed + shimmerReturnLeft_ + pL);
        const double injR = diffuse(st.diffRight, earlyR * cfg.earlyFeed + shimmerReturnRight_ + pR);

        // Tank read, each line modulated by a sine and a random wander. Delay glides and the
        // wander's draws go line by line (the generator's order); the modulators run in pairs of
        // lines, one per two-double lane, each lane doing the one line's operations in their order.
        double at[8];  // read delays
        if (!st.linesSettled) {
            bool moved = false;
            for (int j = 0; j < 8; ++j) {
                Line& line = st.lines[static_cast<std::size_t>(j)];
                const double was = line.delay;
                glide(line.delay, d.lineTarget[j]);
                moved = moved || line.delay != was;
            }
            st.linesSettled = !moved;
        }
        for (int j = 0; j < 8; ++j) {
            Line& line = st.lines[static_cast<std::size_t>(j)];
            at[j] = line.delay;
            // Set to N at a draw, the countdown triggers the next one N samples later. In between,
            // the wander step is added N times, so the wander reaches its target just as the new
            // one is drawn. A changed interval takes effect at the next draw, and the running ramp
            // still lands.
            if (line.countdown-- < 2) {
                const auto k = static_cast<std::size_t>(j);
                line.countdown = d.wanderInterval;
                line.wanderTarget = 2.0 * random_.next() - 1.0;
                st.wanderStep[k] = (line.wanderTarget - st.wander[k]) / d.wanderInterval;
            }
        }
        {
            const auto both = [](double x) { return Double2{x, x}; };
            const Double2 step = both(d.modStep), stepCos = both(d.modStepCos), stepSin = both(d.modStepSin);
            const Double2 keep = both(1.0 - p.randomness), randomness = both(p.randomness), depth = both(d.modDepth);
            for (int j = 0; j < 8; j += 2) {
                const Double2 phase = load2(st.phase.data() + j) + step;
                store2(st.phase.data() + j, phase);
                Double2 sine;
                if constexpr (vn::fast_math::kExact) {
                    for (int k = j; k < j + 2; ++k) {
                        double& ph = st.phase[static_cast<std::size_t>(k)];
                        if (ph > kTwoPi) ph -= kTwoPi;
                        sine[k - j] = math::sine(ph);
                    }
                } else {
                    const Double2 s = load2(st.sine.data() + j), c = load2(st.cosine.data() + j);
                    // Angle addition: sin(x + step) from the stored pair. Repeated turns gather
                    // rounding error, so once per revolution the lane that wraps is computed
                    // afresh from its phase.
                    sine = s * stepCos + c * stepSin;
                    store2(st.sine.data() + j, sine);
                    store2(st.cosine.data() + j, c * stepCos - s * stepSin);
                    if (phase[0] > kTwoPi || phase[1] > kTwoPi)
                        for (int k = j; k < j + 2; ++k) {
                            const auto u = static_cast<std::size_t>(k);
                            if (st.phase[u] <= kTwoPi) continue;
                            st.phase[u] -= kTwoPi;
                            st.sine[u] = std::sin(st.phase[u]);
                            st.cosine[u] = std::cos(st.phase[u]);
                            sine[k - j] = st.sine[u];
                        }
                }
                const Double2 wander = load2(st.wander.data() + j) + load2(st.wanderStep.data() + j);
                store2(st.wander.data() + j, wander);
                // The modulation goes onto the copy in at, so line.delay keeps the plain gliding
                // length. Randomness weighs the wander against the sine: 0 is pure sine, 1 pure
                // wander.
                store2(at + j, load2(at + j) + (sine * keep + wander * randomness) * depth);
            }
        }
        double o[8];
        double sum = 0.0;
        for (int j = 0; j < 8; ++j) {
            const Line& line = st.lines[static_cast<std::size_t>(j)];
            // All eight lines are read before one is written, because each line's feedback needs
            // the sum of them all.
            o[j] = wide ? readBack(line.wideBuffer, line.write, at[j]) : readBack(line.buffer, line.write, at[j]);
            sum += o[j];
        }
        // Even lines feed the left and odd lines the right, with alternating signs. Halving a sum
        // of four unrelated lines of equal level keeps that level, as their power adds up to 4 and
        // 4 / 2^2 = 1.
        const double tL = (o[0] - o[2] + o[4] - o[6]) / 2.0;
        const double tR = (o[1] - o[3] + o[5] - o[7]) / 2.0;

        // Shimmer: shifted, its lows removed, darkened, delayed, and fed back at the next sample.
        // At no feedback (shimmer 0, or freeze) the loop feeds zeros: the shifters only keep their
        // memories and grains (and their draws from the shared generator) going, and the filters
        // rest at 0, so the shimmer comes back in from silence.
        double fedBack[2] = {0.0, 0.0};
        if (d.shimmerGain != 0.0) {
            double a = shifters_[0]->process(tL);
            double b = shifters_[1]->process(tR);
            if (d.secondVoice) {
                a = (a + shifters_[2]->process(tL)) * 0.707;
                b = (b + shifters_[3]->process(tR)) * 0.707;
            }
            shimmerLowLeft_ += (a - shimmerLowLeft_) * shimmerLowCoeff_;
            shimmerLowRight_ += (b - shimmerLowRight_) * shimmerLowCoeff_;
            shimmerToneLeft_ += (a - shimmerLowLeft_ - shimmerToneLeft_) * shimmerToneCoeff_;
            shimmerToneRight_ += (b - shimmerLowRight_ - shimmerToneRight_) * shimmerToneCoeff_;
            // The saturation bounds the return to -1..1, so a high shimmer gain cannot make the
            // loop run away.
            fedBack[0] = math::saturate(shimmerToneLeft_ * d.shimmerGain);
            fedBack[1] = math::saturate(shimmerToneRight_ * d.shimmerGain);
        } else {
            shifters_[0]->pass(tL);
            shifters_[1]->pass(tR);
            if (d.secondVoice) {
                shifters_[2]->pass(tL);
                shifters_[3]->pass(tR);
            }
            shimmerLowLeft_ = shimmerLowRight_ = shimmerToneLeft_ = shimmerToneRight_ = 0.0;
        }
        glide(shimmerDelayNow_, d.shimmerDelayTarget);
        shimmer_.write(shimmerWrite_, fedBack);
        // Counts the zero frames written in a row. When they fill the whole memory it is known to
        // be silent and the read can be skipped; one sample with shimmer on restarts the count.
        if (d.shimmerGain != 0.0) shimmerZeros_ = 0;
        else if (shimmerZeros_ < shimmerLength_) ++shimmerZeros_;
        if (shimmerZeros_ < shimmerLength_) {
            double returned[2];
            readBack(shimmer_, shimmerWrite_, shimmerDelayNow_, returned);
            shimmerReturnLeft_ = returned[0];
            shimmerReturnRight_ = returned[1];
        } else {
            shimmerReturnLeft_ = shimmerReturnRight_ = 0.0;  // what a read of the silent memory gives
        }
        advance(shimmerWrite_, shimmerLength_);

        // Tank feedback through the eight-line Householder reflection, with the two-band decay: the
        // lines in pairs (even lines take the left injection, odd ones the right), each lane doing
        // the one line's operations in their order.
        {
            const auto both = [](double x) { return Double2{x, x}; };
            const double quarter = 0.25 * sum;
            const Double2 q = both(quarter), cross = both(d.crossoverCoeff), k = both(tankFactor),
                          dc = both(d.dampCoeff);
            const Double2 injected = d.frozen ? both(0.0) : Double2{0.5 * injL, 0.5 * injR};
            double written[8];
            for (int j = 0; j < 8; j += 2) {
                const Double2 v = load2(o + j) - q;
                Double2 low = load2(st.low.data() + j);
                low += (v - low) * cross;
                // The high band is the remainder after the low band, so equal gains would put the
                // signal back together unchanged.
                const Double2 r = (low * load2(d.lowGain + j) + (v - low) * load2(d.highGain + j)) * k;
                const Double2 damp = r + (load2(st.damp.data() + j) - r) * dc;
                store2(st.low.data() + j, low);
                store2(st.damp.data() + j, damp);
                store2(written + j, damp);
            }
            // Rounds the recirculating signal to the mode's bit depth, before the injection joins
            // it, so fresh input enters unrounded.
            if (d.quantSteps != 0.0)
                for (double& w : written) w = std::floor(w * d.quantSteps + 0.5) / d.quantSteps;
            for (int j = 0; j < 8; j += 2) store2(written + j, load2(written + j) + injected + both(kDenormalGuard));
            for (int j = 0; j < 8; ++j) {
                Line& line = st.lines[static_cast<std::size_t>(j)];
                if (wide) {
                    line.wideBuffer.write(line.write, written[j]);
                    advance(line.write, line.wideBuffer.length);
                } else {
                    line.buffer.write(line.write, written[j]);
                    advance(line.write, line.buffer.length);
                }
            }
        }

        // Early/late balance and ducking.
        const double lateGain = d.lateGain * gateEnv_ * reverseEnv_;
        const double eL = earlyL * d.earlyGain, eR = earlyR * d.earlyGain;
        const double lL = tL * lateGain, lR = tR * lateGain;
        const bool tailOnly = on(p.duckTail);
        // With duckTail on, the early part stays out of the split and the gain, and is added back
        // untouched below.
        const double dL = tailOnly ? lL : eL + lL;
        const double dR = tailOnly ? lR : eR + lR;
        wetSplit_[0] += (dL - wetSplit_[0]) * d.duckCoeff;
        wetSplit_[1] += (dR - wetSplit_[1]) * d.duckCoeff;
        // Spectral ducking spares the band below the duck frequency. With a duck gain of 0.25 and
        // duckSpectral 0.5, the lows get 0.625 while the highs get 0.25; at 1 the lows are not
        // ducked.
        const double lowBandGain = duckGain_ + (1.0 - duckGain_) * p.duckSpectral;
        double yL = lowBandGain * wetSplit_[0] + duckGain_ * (dL - wetSplit_[0]);
        double yR = lowBandGain * wetSplit_[1] + duckGain_ * (dR - wetSplit_[1]);
        if (tailOnly) {
            yL += eL;
            yR += eR;
        }

        // Cuts: both filters always run, so switching them in is seamless.
        lowCutState_[0] += (yL - lowCutState_[0]) * d.lowCutCoeff;
        lowCutState_[1] += (yR - lowCutState_[1]) * d.lowCutCoeff;
        if (d.lowCutOn) {
            yL -= lowCutState_[0];
            yR -= lowCutState_[1];
        }
        highCutState_[0] += (yL - highCutState_[0]) * d.highCutCoeff;
        highCutState_[1] += (yR - highCutState_[1]) * d.highCutCoeff;
        if (d.highCutOn) {
            yL = highCutState_[0];
            yR = highCutState_[1];
        }

        // Width and the equal-power mix.
        const double mid = (yL + yR) / 2.0;
        double side = (yL - yR) / 2.0;
        widthNow_ += (p.width - widthNow_) * d.smoothStep;
        outputNow_ += (d.outputTarget - outputNow_) * d.smoothStep;
        dryNow_ += (d.dryTarget - dryNow_) * d.smoothStep;
        wetNow_ += (d.wetTarget - wetNow_) * d.smoothStep;
        // Width scales the difference between the channels: 0 gives mono, 1 leaves the wet signal
        // as it is, and more widens it.
        side *= widthNow_;
        const double dryL = xL * dryNow_ * outputNow_, dryR = xR * dryNow_ * outputNow_;
        double out[2] = {dryL + (mid + side) * wetNow_ * outputNow_, dryR + (mid - side) * wetNow_ * outputNow_};

        // Safety limiter: instant down, 120 ms back up; never below the dry level.
        const double ceiling = std::max({0.98, std::fabs(dryL), std::fabs(dryR)});
        const double peak = std::max(std::fabs(out[0]), std::fabs(out[1]));
        // A peak of 1.4 under a ceiling of 0.98 gives 0.7. One gain serves both channels, so
        // limiting does not shift the stereo image.
        const double g = peak > ceiling ? ceiling / peak : 1.0;
        if (limiterGain_ > g) limiterGain_ = g;
        else limiterGain_ += (1.0 - limiterGain_) * limiterRecover_;
        for (double& v : out) v *= limiterGain_;

        // Mode switch: the new mode fades in over the pair held at the switch.
        if (modeFade_ < 1.0) {
            modeFade_ = std::min(1.0, modeFade_ + d.fadeStep);
            for (int c = 0; c < 2; ++c) out[c] = out[c] * modeFade_ + heldOut_[c] * (1.0 - modeFade_);
        }
        outL[i] = static_cast<float>(out[0]);
        outR[i] = static_cast<float>(out[1]);
        // Stored after the fade, so a switch during a running fade holds the pair really sent out
        // and continues from there.
        lastOut_[0] = out[0];
        lastOut_[1] = out[1];
    }
    st.savedEarlyWrite = earlyWrite_;
}

}  // namespace aurelis
