/*
 * Drives a mono sample or a pair through one of four saturation modes, then through
 * level-dependent gain, transient shaping, bass thickening and a dry/wet mix. The setters and
 * prepare turn settings into cached gains and coefficients, and run() reads those for each sample,
 * so prepare has to come first and again when the rate changes. Filter memories are kept per
 * channel in chan_, while the detectors are shared, so both sides of a pair get the same gain
 * changes. On silent samples advanceSilent lets the detectors, the auto gain and the bass state
 * decay without running the audio path.
 */
#include "fx/fat.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "filter_model.h"
#include "fx/level_math.h"
#include "state_guard.h"

namespace vn {

using level_detail::dbToGain;
using level_detail::gainToDb;
using level_detail::powerToDb;
using fat_detail::softClip;
using fat_detail::squashCurve;

namespace {

constexpr float kHalfbandCutoff = 0.22f;  // of the doubled rate: -6 dB there, > 94 dB down from 0.28
constexpr float kHalfbandBeta = 9.0f;
// Keeps the detector level above zero before it is converted to decibels.
constexpr float kPowerFloor = 1e-14f;
constexpr float kMinAutoGain = 0.031622779f;  // -30 dB
constexpr float kMaxAutoGain = 31.622778f;    // +30 dB
// Ends the auto gain's glide on the exact target; the silent step's rest test compares it with
// exactly 1.
constexpr float kAutoSnap = 1e-6f;

inline float runFirstOrder(const Fat::FirstOrder& k, float& s, float x) {
    const float y = k.b0 * x + s;
    // Transposed form: the one state holds what this sample contributes to the next output.
    s = guardState(k.b1 * x - k.a1 * y);
    return y;
}

inline float runBiquad(const Fat::Biquad& k, std::array<float, 2>& s, float x) {
    const float y = k.b0 * x + s[0];
    // s[0] takes the old s[1], so it has to be updated before s[1] is overwritten.
    s[0] = guardState(k.b1 * x - k.a1 * y + s[1]);
    s[1] = guardState(k.b2 * x - k.a2 * y);
    return y;
}

// One-pole step for a corner frequency: 1 - exp(-2 pi f / rate).
float cornerCoef(double hz, double rate) { return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * hz / rate)); }

// Detector step for a time constant of seconds: 1 - 1/e when it is a sample or shorter.
float timeCoef(double seconds, double rate) {
    // 0.5 ms at 48 kHz is n = 24 samples and a step of 1 - exp(-1/24) = 0.041.
    const double n = seconds * rate;
    return static_cast<float>(n > 1.0 ? 1.0 - std::exp(-1.0 / n) : 1.0 - std::exp(-1.0));
}

// A cookbook peak at hz with gain A (amplitude, sqrt of the linear gain) and alpha = sin w / d.
Fat::Biquad peakingBiquad(double hz, double A, double alphaDivisor, double rate) {
    // The limit of 0.45 of the rate keeps w below pi at low rates. The gain at the centre is A
    // squared, and with A = 1 numerator and denominator agree, so the filter passes its input
    // unchanged.
    const double w = 2.0 * std::numbers::pi * std::min(0.45 * rate, hz) / rate;
    const double alpha = std::sin(w) / alphaDivisor;
    const double a0 = 1.0 + alpha / A;
    const auto f = [](double v) { return static_cast<float>(v); };
    return {f((1.0 + alpha * A) / a0), f(-2.0 * std::cos(w) / a0), f((1.0 - alpha * A) / a0), f(-2.0 * std::cos(w) / a0),
            f((1.0 - alpha / A) / a0)};
}

}  // namespace

void Fat::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    const double rate = sampleRate_;
    c25_ = cornerCoef(25.0, rate);
    // The blocker needs the pole itself, exp(-2 pi 5 / rate), about 0.99935 at 48 kHz, rather than
    // the step that cornerCoef returns.
    dcPole_ = 1.0f - cornerCoef(5.0, rate);
    c150_ = cornerCoef(150.0, rate);
    c100_ = cornerCoef(100.0, rate);

    // TAPE emphasis: a first-order shelf, unity at DC and +8 dB at the top around 3.5 kHz, and its
    // exact inverse.
    {
        const double k = std::tan(std::numbers::pi * std::min(0.45 * rate, 3500.0) / rate);
        // g has to stay the square of p: the shelf's gain at DC is g / p^2, which is 1 only then,
        // while the gain at the top is g.
        constexpr double p = 1.5848932;  // 10^0.2
        constexpr double g = 2.5118864;  // +8 dB
        tapePre_ = {static_cast<float>(g * (k / p + 1.0) / (k * p + 1.0)), static_cast<float>(g * (k / p - 1.0) / (k * p + 1.0)),
                    static_cast<float>((k * p - 1.0) / (k * p + 1.0))};
        // The numerator and denominator of tapePre_ swapped and rescaled to a leading 1. A change
        // to one set has to be made in the other, or the tape mode colours even quiet signals.
        tapeDe_ = {static_cast<float>((k * p + 1.0) / (g * (k / p + 1.0))), static_cast<float>((k * p - 1.0) / (g * (k / p + 1.0))),
                   static_cast<float>((k / p - 1.0) / (k / p + 1.0))};
    }
    ironRes_ = peakingBiquad(45.0, 1.1220185, 1.4, rate);  // +2 dB


    // Attack and release pairs: 1 and 80 ms for the squash level, 2 and 120 ms for density, 0.5
    // and 20 ms for the fast envelope, 5 and 200 ms for the slow one. The last, 50 ms, serves the
    // auto gain.
    c1ms_ = timeCoef(0.001, rate);
    c80ms_ = timeCoef(0.080, rate);
    c2ms_ = timeCoef(0.002, rate);
    c120ms_ = timeCoef(0.120, rate);
    c05ms_ = timeCoef(0.0005, rate);
    c20ms_ = timeCoef(0.020, rate);
    c5ms_ = timeCoef(0.005, rate);
    c200ms_ = timeCoef(0.200, rate);
    c50ms_ = timeCoef(0.050, rate);

    // These depend on the rate as well as on settings, and the setters skip unchanged values, so a
    // new rate reaches them here.
    updateDrive();
    updateColor();
    updateBody();

    for (Chan& c : chan_) {
        // The assignment wipes the half-band designs along with the states, so both filters are
        // designed again after it.
        c = Chan{};
        c.up.design(kHalfbandCutoff, kHalfbandBeta);
        c.down.design(kHalfbandCutoff, kHalfbandBeta);
    }
    dryIndex_ = 0;
    level_ = gainChangeDb_ = 0.0f;
    // Gains start at unity, so the first samples are not scaled by a level from before the
    // prepare.
    squashPreGain_ = squashPostGain_ = densityGain_ = 1.0f;
    fastEnv_ = slowEnv_ = transientDb_ = 0.0f;
    transientGain_ = 1.0f;
    energyIn_ = energyOut_ = 0.0f;
    autoGain_ = 1.0;
    driveMeter_ = gainChangeMin_ = gainChangeMax_ = transientMin_ = transientMax_ = 0.0f;
}

void Fat::updateColor() {
    const double rate = sampleRate_;
    if (mode_ == kSquash) {
        // A peak of 9 |colour| dB, Q 1: 800 Hz at -1, 2200 Hz at 0, 6000 Hz at +1.
        const double r = color_ >= 0.0f ? 30.0 / 11.0 : 4.0 / 11.0;
        // Colour -0.5 gives 2200 * sqrt(4/11) = 1327 Hz with a 4.5 dB peak. The sign picks the
        // direction of the move; the peak is a boost either way.
        const double f0 = 2200.0 * std::pow(r, std::fabs(color_));
        colorPeak_ = peakingBiquad(f0, std::pow(10.0, 9.0 * std::fabs(color_) / 40.0), 2.0, rate);
        return;
    }
    // A first-order tilt around 1 kHz: 1/A at DC, A at the top (+-6 dB at colour +-1), undone after.
    const double a = std::pow(10.0, 6.0 * color_ / 20.0);
    // Here k is the prewarped corner and a the tilt: colour +1 gives a = 1.995, so the lows enter
    // the curve at half level and the highs at twice.
    const double k = std::tan(std::numbers::pi * std::min(0.45 * rate, 1000.0) / rate);
    colorPre_ = {static_cast<float>((k + a) / (a * k + 1.0)), static_cast<float>((k - a) / (a * k + 1.0)),
                 static_cast<float>((a * k - 1.0) / (a * k + 1.0))};
    // The exact inverse of colorPre_, again by swapping numerator and denominator, so the tilt
    // changes which frequencies saturate and leaves the linear response flat.
    colorDe_ = {static_cast<float>((a * k + 1.0) / (k + a)), static_cast<float>((a * k - 1.0) / (k + a)),
                static_cast<float>((k - a) / (k + a))};
}

void Fat::updateDrive() {
    // The gain in dB is 30 * drive^1.5: drive 0.5 gives 10.6 dB, a factor of 3.39, and drive 1
    // gives 30 dB. Drive 0 must yield exactly 1, because run() compares with 1 to decide whether
    // the saturation stage runs at all.
    driveGain_ = drive_ == 0.0f ? 1.0f : static_cast<float>(std::pow(10.0, 30.0 * std::pow(double(drive_), 1.5) / 20.0));
    // The tape mode's closing low-pass falls from 18 kHz at drive 0 to about 5.7 kHz at drive 1.
    driveLpHz_ = static_cast<float>(18000.0 * std::pow(10.0, -0.5 * drive_));
    driveLpCoef_ = cornerCoef(driveLpHz_, sampleRate_);
}

void Fat::updateBody() {
    static constexpr double kBodyHz[] = {45.0, 80.0, 60.0, 80.0};  // TAPE, TUBE, IRON, SQUASH
    bodyCoef_ = cornerCoef(kBodyHz[mode_], sampleRate_);
    // At this bound the cubic term of the body update, bodyCoef_ * z^3, equals a third of z, so
    // one step cannot throw the state past zero by itself. For 80 Hz at 48 kHz the bound is about
    // 5.7.
    bodyLimit_ = std::sqrt(1.0f / (3.0f * bodyCoef_));
}

// Filters, held phase and dry ring are emptied together, because the dry path is lined up with the
// filtered one and both have to restart from silence.
void Fat::clearOversampling() {
    for (Chan& c : chan_) {
        c.up.reset();
        c.down.reset();
        c.heldOdd = 0.0f;
        c.dry.fill(0.0f);
    }
    dryIndex_ = 0;
}

void Fat::setMode(int mode) {
    mode = std::clamp(mode, 0, 3);
    if (mode == mode_) return;
    // mode_ is set before the updates below, which pick the colour filter and the body corner from
    // it. The clamp above keeps it a valid index into the body table.
    mode_ = mode;
    updateColor();
    updateBody();
    clearOversampling();  // no stale samples of another mode sound
}

void Fat::setDrive(float drive) {
    drive = clampSetting(drive, 0.0f, 1.0f);
    if (drive == drive_) return;
    drive_ = drive;
    updateDrive();
}

void Fat::setColor(float color) {
    color = clampSetting(color, -1.0f, 1.0f);
    if (color == color_) return;
    color_ = color;
    updateColor();
}

void Fat::setShape(float shape) { shape_ = clampSetting(shape, 0.0f, 1.0f); }
void Fat::setDensity(float density) { density_ = clampSetting(density, 0.0f, 1.0f); }
void Fat::setTransient(float transient) { transient_ = clampSetting(transient, -1.0f, 1.0f); }
void Fat::setBody(float body) { body_ = clampSetting(body, 0.0f, 1.0f); }

void Fat::setMix(float mix) {
    mix = clampSetting(mix, 0.0f, 1.0f);
    if (mix == mix_) return;
    mix_ = mix;
    // A constant-power crossfade: mix 0.5 gives 0.707 on both sides. run() handles the two ends
    // separately.
    const float angle = mix * static_cast<float>(std::numbers::pi / 2.0);
    dryGain_ = std::cos(angle);
    wetGain_ = std::sin(angle);
}

void Fat::setOutput(float db) {
    db = clampSetting(db, -12.0f, 12.0f);
    if (db == outputDb_) return;
    outputDb_ = db;
    outputGain_ = db == 0.0f ? 1.0f : std::pow(10.0f, db / 20.0f);
}

void Fat::setAutoGain(bool on) {
    if (on == autoGainOn_) return;
    autoGainOn_ = on;
    // Switching in either direction restarts from unity with empty energies, so no old correction
    // carries over.
    autoGain_ = 1.0;
    energyIn_ = energyOut_ = 0.0f;
}

void Fat::setOversampling(bool on) {
    if (on == oversampling_) return;
    oversampling_ = on;
    clearOversampling();
}

// --- detectors -----------------------------------------------------------------------------------

void Fat::squashDetector(float power) {
    // level_ is a mean square, smoothed with a fast step up and a slow step down.
    level_ = guardState(level_ + (power - level_) * (power > level_ ? c1ms_ : c80ms_));
    squashGains();
}

void Fat::squashGains() {
    gainChangeDb_ = fat_detail::squashGainDb(powerToDb(std::max(level_, kPowerFloor)), density_);
    // A reduction acts before the curve, a lift after it.
    squashPreGain_ = gainChangeDb_ < 0.0f ? dbToGain(gainChangeDb_) : 1.0f;
    // At most one of the two gains differs from 1, since the gain change has a single sign.
    squashPostGain_ = gainChangeDb_ > 0.0f ? dbToGain(gainChangeDb_) : 1.0f;
    // The meter extremes accumulate across samples and start from 0 in prepare.
    gainChangeMin_ = std::min(gainChangeMin_, gainChangeDb_);
    gainChangeMax_ = std::max(gainChangeMax_, gainChangeDb_);
}

void Fat::densityDetector(float power) {
    level_ = guardState(level_ + (power - level_) * (power > level_ ? c2ms_ : c120ms_));
    densityGains();
}

// The density blends the gain change in.
void Fat::densityGains() {
    gainChangeDb_ = fat_detail::densityGainDb(powerToDb(std::max(level_, kPowerFloor)), density_);
    // A curve result of -6 dB at density 0.5 gives 1 + 0.5 * (0.501 - 1) = 0.75, about -2.5 dB.
    // The blend is linear in gain, not in dB.
    densityGain_ = 1.0f + density_ * (dbToGain(gainChangeDb_) - 1.0f);
    // The meter follows the blended gain; exactly 1 skips the logarithm.
    gainChangeMin_ = std::min(gainChangeMin_, densityGain_ == 1.0f ? 0.0f : gainToDb(densityGain_));
}

void Fat::transientDetector(float magnitude) {
    // Both envelopes follow the same magnitude. On an onset the fast one leads and on a decay it
    // drops below the slow one, so the sign of their ratio tells attack from tail.
    fastEnv_ = guardState(fastEnv_ + (magnitude - fastEnv_) * (magnitude > fastEnv_ ? c05ms_ : c20ms_));
    slowEnv_ = guardState(slowEnv_ + (magnitude - slowEnv_) * (magnitude > slowEnv_ ? c5ms_ : c200ms_));
    transientGains();
}

// Up to +-9 dB from the fast envelope's lead over the slow one, one octave of lead for full scale.
void Fat::transientGains() {
    // The small offsets keep the logarithm finite in silence and bring the ratio to 0 there. An
    // envelope of 0.2 over 0.1 gives about +1; with transient 0.5 that is +4.5 dB, and with a
    // negative setting a cut.
    const float ratio = std::clamp(std::log2((fastEnv_ + 1e-5f) / (slowEnv_ + 1e-5f)), -1.0f, 1.0f);
    transientDb_ = 9.0f * transient_ * ratio;
    transientMin_ = std::min(transientMin_, transientDb_);
    transientMax_ = std::max(transientMax_, transientDb_);
    transientGain_ = dbToGain(transientDb_);
}

// The auto gain follows sqrt(input / output energy), +-30 dB, toward 1 when there is no drive or
// no signal to compare.
void Fat::followEnergies(float powerIn, float powerOut) {
    // If the output carries four times the input's energy, the target is sqrt(1/4) = 0.5. Below
    // the 1e-10 floors the target stays 1, so near silence is not raised by a quotient of tiny
    // numbers.
    energyIn_ = guardState(energyIn_ + (powerIn - energyIn_) * c50ms_);
    energyOut_ = guardState(energyOut_ + (powerOut - energyOut_) * c50ms_);
    double target = 1.0;
    if (driveGain_ != 1.0f && energyIn_ > 1e-10f && energyOut_ > 1e-10f)
        target = std::clamp(std::sqrt(energyIn_ / energyOut_), kMinAutoGain, kMaxAutoGain);
    autoGain_ += (target - autoGain_) * c50ms_;
    if (std::fabs(autoGain_ - target) < kAutoSnap) autoGain_ = target;
}

// --- stages --------------------------------------------------------------------------------------

float Fat::dcBlock(Chan& c, float z) const {
    // Output is the input's change plus the decaying previous output, so a constant offset fades
    // away while the signal passes.
    const float out = z - c.dcIn + dcPole_ * c.dcOut;
    c.dcIn = z;
    c.dcOut = guardState(out);
    return out;
}

float Fat::tape(int ch, float u) {
    Chan& c = chan_[static_cast<std::size_t>(ch)];
    // Highs are raised before the curve and lowered after it, so they saturate earlier than the
    // lows.
    const float v = runFirstOrder(tapePre_, c.tapePre, u);
    // The lagging copy moves only once the signal has left its play.
    const float play = 0.02f + 0.3f * shape_;
    if (v - play > c.hysteresis)
        c.hysteresis = v - play;
    else if (c.hysteresis > v + play)
        c.hysteresis = v + play;
    c.hysteresis = guardState(c.hysteresis);
    // The mean of the curve at the signal and at its lagging copy makes the output depend on
    // direction. With play 0.02, a rise to 0.5 leaves the copy at 0.48, and it stays there while
    // the signal falls back to 0.47.
    const float m = 0.5f * (softClip(v) + softClip(c.hysteresis));
    const float out = dcBlock(c, runFirstOrder(tapeDe_, c.tapeDe, m));
    c.tapeLp = guardState(c.tapeLp + (out - c.tapeLp) * driveLpCoef_);
    return c.tapeLp;
}

float Fat::squash(int ch, float x) {
    Chan& c = chan_[static_cast<std::size_t>(ch)];
    x *= squashPreGain_;
    if (color_ != 0.0f) x = runBiquad(colorPeak_, c.colorPeak, x);
    // Metered here, after the reduction and the peak, because run() skips its own drive meter in
    // this mode.
    driveMeter_ = std::max(driveMeter_, std::fabs(x));
    if (!oversampling_) return squashCurve(x, shape_);
    // The curve at twice the rate: both phases of the interpolated input, then the decimator
    // takes the previous call's second phase and this call's first.
    float phases[2];
    c.up.process(x, phases);
    const float a = squashCurve(phases[0], shape_);
    const float b = squashCurve(phases[1], shape_);
    // heldOdd must still hold the previous call's second phase here, so it is replaced only after
    // the decimator has run.
    const float y = c.down.process(c.heldOdd, a);
    c.heldOdd = b;
    return y;
}

float Fat::shapeStage(int ch, float u) {
    Chan& c = chan_[static_cast<std::size_t>(ch)];
    float out;
    switch (mode_) {
        case kTape: out = tape(ch, u); break;
        case kTube: {
            // The squared term bends both half waves the same way, which adds even harmonics and
            // an offset; the blocker removes the offset.
            const float y = softClip(u);
            out = dcBlock(c, y + 0.35f * shape_ * y * y);
            break;
        }
        case kIron: {
            // The lows enter the curve up to twice as hard. Folding an asymmetric wave leaves an
            // offset that follows the playing: the output is coupled through the 5 Hz blocker, as
            // a transformer's is.
            c.ironLp = guardState(c.ironLp + (u - c.ironLp) * c150_);
            out = dcBlock(c, runBiquad(ironRes_, c.ironRes, fat_detail::ironCurve(u + shape_ * c.ironLp)));
            break;
        }
        // Returns past the tilt's inverse below: in this mode colour is a peak ahead of the curve,
        // and no tilt was applied on the way in.
        default: return squash(ch, u);
    }
    if (color_ != 0.0f) out = runFirstOrder(colorDe_, c.colorDe, out);
    return out;
}

// --- sample forms --------------------------------------------------------------------------------

void Fat::run(float* io, int n) {
    const float share = n == 1 ? 1.0f : 0.5f;  // the detectors follow the channels' mean
    // In the mono form the second channel stays zero, so the two-channel sums below need no
    // separate case.
    float dry[2] = {io[0], n > 1 ? io[1] : 0.0f};
    float y[2] = {dry[0], dry[1]};
    const bool driven = driveGain_ != 1.0f;

    if (!driven) {
        // Zero energies make the target 1, so an earlier correction glides out after the drive is
        // turned to 0 instead of staying.
        if (autoGainOn_) followEnergies(0.0f, 0.0f);
    } else {
        float h[2] = {}, u[2] = {};
        for (int c = 0; c < n; ++c) {
            Chan& ch = chan_[static_cast<std::size_t>(c)];
            // Taking DC and the lowest bass out before the drive keeps them from shifting the
            // signal along the curve.
            ch.inputLp = guardState(ch.inputLp + (dry[c] - ch.inputLp) * c25_);
            h[c] = dry[c] - ch.inputLp;  // high-passed at 25 Hz
            u[c] = driveGain_ * h[c];
        }
        if (mode_ == kSquash) {
            // The detector runs before the shaping loop because squash() reads the gain it sets,
            // and it measures the driven level.
            squashDetector(share * (u[0] * u[0] + u[1] * u[1]));
        } else {
            for (int c = 0; c < n; ++c) {
                if (color_ != 0.0f) u[c] = runFirstOrder(colorPre_, chan_[static_cast<std::size_t>(c)].colorPre, u[c]);
                driveMeter_ = std::max(driveMeter_, std::fabs(u[c]));
            }
        }
        for (int c = 0; c < n; ++c) y[c] = shapeStage(c, u[c]);
        // Compares the signal before the drive with the curve's output. It comes ahead of the
        // squash lift, density, transient and body stages, so the auto gain does not cancel their
        // changes.
        if (autoGainOn_) followEnergies(share * (h[0] * h[0] + h[1] * h[1]), share * (y[0] * y[0] + y[1] * y[1]));
        if (mode_ == kSquash)
            for (int c = 0; c < n; ++c) y[c] *= squashPostGain_;
    }

    // Density, transient and body work at drive 0 too; y then starts as the dry sample.
    if (mode_ != kSquash && density_ > 0.0f) {
        densityDetector(share * (y[0] * y[0] + y[1] * y[1]));
        for (int c = 0; c < n; ++c) y[c] *= densityGain_;
    }
    if (transient_ != 0.0f) {
        // A pair is measured by its root mean square, and one gain serves both sides, so the image
        // does not shift.
        transientDetector(n == 1 ? std::fabs(y[0]) : std::sqrt(share * (y[0] * y[0] + y[1] * y[1])));
        for (int c = 0; c < n; ++c) {
            // Only the content above about 100 Hz is shaped.
            float& lp = chan_[static_cast<std::size_t>(c)].transientLp;
            lp = guardState(lp + (y[c] - lp) * c100_);
            y[c] = lp + transientGain_ * (y[c] - lp);
        }
    }
    if (body_ > 0.0f) {
        for (int c = 0; c < n; ++c) {
            // A one-pole that saturates its own state: the bass thickens without running away.
            float& z = chan_[static_cast<std::size_t>(c)].body;
            // A low-pass step toward y with an added pull of bodyCoef_ * z^3 toward zero, which
            // grows quickly with level and compresses loud bass.
            z += (y[c] - z) * bodyCoef_ - bodyCoef_ * z * z * z;
            z = guardState(std::clamp(z, -bodyLimit_, bodyLimit_));
            y[c] += 0.5f * body_ * z;
        }
    }
    // The dry path is delayed just when the wet one passes the half-band filters; otherwise both
    // are in step and a delay would make the mix comb.
    if (mode_ == kSquash && oversampling_ && driven) {
        for (int c = 0; c < n; ++c) {
            float& slot = chan_[static_cast<std::size_t>(c)].dry[static_cast<std::size_t>(dryIndex_)];
            // Read before write: the slot holds the sample from kSquashLatency calls ago.
            const float late = slot;
            slot = dry[c];
            dry[c] = late;
        }
        // Both channels share the index, so it moves once, after the loop.
        if (++dryIndex_ == kSquashLatency) dryIndex_ = 0;
    }
    // Auto gain and output gain act on the finished mix, dry part included.
    const float makeup = autoGainOn_ && autoGain_ != 1.0 ? static_cast<float>(autoGain_) : 1.0f;
    for (int c = 0; c < n; ++c) {
        // The ends of the mix take one path directly, since the rounded cosine of pi/2 is not
        // exactly 0 and would let some of the other leak in.
        float out = mix_ >= 1.0f ? y[c] : (mix_ <= 0.0f ? dry[c] : dry[c] * dryGain_ + y[c] * wetGain_);
        if (makeup != 1.0f) out *= makeup;
        io[c] = out * outputGain_;
    }
}

float Fat::process(float x) {
    if (bypass_ != 0) return x;
    run(&x, 1);
    return x;
}

void Fat::processPair(float& left, float& right) {
    if (bypass_ != 0) return;
    float io[2] = {left, right};
    // One call for both channels, so the shared detectors advance once per sample; two mono calls
    // would advance them twice.
    run(io, 2);
    left = io[0];
    right = io[1];
}

void Fat::advanceDetectorsSilent() {
    if (mode_ == kSquash) {
        // The release branch of the squash detector with zero power: a level at or above 0 can
        // only fall.
        level_ = guardState(level_ - level_ * c80ms_);
        squashGains();
    } else if (density_ <= 0.0f) {
        // With density off nothing reads this level, so it is dropped at once and does not hold up
        // the rest test.
        level_ = 0.0f;
        gainChangeDb_ = 0.0f;
    } else {
        level_ = guardState(level_ - level_ * c120ms_);
        densityGains();
    }
    if (transient_ == 0.0f) {
        // Cleared for the same reason: with transient at 0 the envelopes drive no gain.
        fastEnv_ = slowEnv_ = 0.0f;
    } else {
        fastEnv_ = guardState(fastEnv_ - fastEnv_ * c20ms_);
        slowEnv_ = guardState(slowEnv_ - slowEnv_ * c200ms_);
        transientGains();
    }
    if (autoGainOn_)
        followEnergies(0.0f, 0.0f);
    else
        autoGain_ = 1.0;
}

void Fat::advanceSilent() {
    if (bypass_ != 0) return;
    // Once all these have settled a silent step is skipped. The auto gain has to be exactly 1,
    // which the snap in followEnergies makes reachable.
    if (level_ <= 1e-9f && fastEnv_ <= 1e-6f && slowEnv_ <= 1e-6f && autoGain_ == 1.0 && chan_[0].body == 0.0f &&
        chan_[1].body == 0.0f)
        return;
    advanceDetectorsSilent();
    // The body update of run() with y = 0. Both channels are advanced, whether the bus is mono or
    // a pair.
    for (Chan& c : chan_) c.body = guardState(c.body - (bodyCoef_ * c.body + bodyCoef_ * c.body * c.body * c.body));
}

}  // namespace vn
