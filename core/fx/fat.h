#pragma once
// The saturation slot (slot 6 of the effects chain). One object serves both channels of a pair.
// The signal, high-passed at 25 Hz and driven by up to +30 dB, enters one of four stages:
//   TAPE:   +8 dB pre-emphasis, a hysteresis that lags the signal by a play of 0.02 + 0.3 shape,
//           the mean of the rational soft clip sat(t) = t (t^2 + 27) / (9 t^2 + 27) on the signal
//           and its lagging copy, de-emphasis, a 5 Hz DC blocker and the drive's lowpass;
//   TUBE:   sat(u) plus 0.35 shape sat(u)^2 (even harmonics), then the DC blocker;
//   IRON:   the lows fed in up to twice as hard, sin(v |v|) / |v| up to sqrt(pi / 2), a +2 dB 45 Hz peak,
//           then the DC blocker;
//   SQUASH: a 4:1 compressor above -1 dB (and an upward one below -24 dB with density) in front of
//           t - t^3 / 3, crossfaded by shape into a hard clip at 2/3; with oversampling on it runs
//           at twice the rate through 63-tap half-bands, 31 samples late, and the dry path waits
//           as long.
// TAPE, TUBE and IRON are tilted by a first-order colour filter before and its inverse after the
// stage; SQUASH colours with a peaking band instead. Around the stage: density (3:1 above -12 dB),
// a transient shaper above 100 Hz, a nonlinear bass body, an equal-power mix, an automatic gain
// that removes the drive's level change, and the output trim.
//
// What the chain uses: prepare; process; processPair; advanceSilent on sleeping samples; bypass_;
// the meter fields, read and cleared once per meter window. The parameter application drives it
// through the setters, which clamp and recompute only on a change.
//
// Threads: audio thread only (prepare inside the engine's prepare).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "context.h"
#include "halfband.h"

namespace vn {

// The stage curves and gain computers, free of state.
namespace fat_detail {

// TAPE and TUBE: t (t^2 + 27) / (9 t^2 + 27), reaching +-1 at |t| = 3 and staying there.
inline float softClip(float t) {
    if (!(std::fabs(t) < 3.0f)) return t > 0.0f ? 1.0f : (t < 0.0f ? -1.0f : t);
    const float t2 = t * t;
    return t * (t2 + 27.0f) / (9.0f * t2 + 27.0f);
}

// IRON: sin(v |v|) / |v| with v limited to +-sqrt(pi / 2), where it has folded back to 0.798.
inline constexpr float kIronLimit = 1.2533141f;
inline float ironCurve(float v) {
    v = std::clamp(v, -kIronLimit, kIronLimit);
    const float a = std::fabs(v);
    return a >= 1e-6f ? std::sin(v * a) / a : v;
}

// SQUASH: t - t^3 / 3 up to +-1 (then +-2/3), crossfaded by shape into a hard clip at 2/3.
inline float squashCurve(float t, float shape) {
    float c = std::fabs(t) <= 1.0f ? t - t * t * t / 3.0f : std::copysign(2.0f / 3.0f, t);
    if (shape > 0.0f) c += (std::clamp(t, -2.0f / 3.0f, 2.0f / 3.0f) - c) * shape;
    return c;
}

// SQUASH's gain change for a detector power in dB: 4:1 above -1 dB (applied before the curve);
// with density, 1:2 upward below -24 dB, at most 12 x density dB (applied after it).
inline float squashGainDb(float levelDb, float density) {
    if (levelDb > -1.0f) return -0.75f * (levelDb + 1.0f);
    if (levelDb < -24.0f && density > 0.0f) return std::min(0.5f * (-24.0f - levelDb), 12.0f * density);
    return 0.0f;
}

// Density's gain change for a detector power in dB: 3:1 above -12 dB, at most 12 x density dB.
inline float densityGainDb(float levelDb, float density) {
    const float over = levelDb + 12.0f;
    return std::max(over > 0.0f ? -(2.0f / 3.0f) * over : 0.0f, -12.0f * density);
}

}  // namespace fat_detail

class Fat {
public:
    enum Mode : std::int32_t { kTape = 0, kTube = 1, kIron = 2, kSquash = 3 };
    static constexpr int kHalfbandTaps = 63;
    // The oversampled SQUASH path's delay in samples, which the dry path matches (SQUASH with
    // oversampling on and a drive above 0 only).
    static constexpr int kSquashLatency = (kHalfbandTaps - 1) / 2;

    // y = b0 x + s; s' = b1 x - a1 y.
    struct FirstOrder {
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
    };
    // Transposed direct form II.
    struct Biquad {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    // The states of one channel.
    struct Chan {
        float inputLp = 0.0f;  // 25 Hz
        float colorPre = 0.0f, colorDe = 0.0f;
        float tapePre = 0.0f, tapeDe = 0.0f, hysteresis = 0.0f, tapeLp = 0.0f;
        float dcIn = 0.0f, dcOut = 0.0f;
        float ironLp = 0.0f;  // 150 Hz
        std::array<float, 2> ironRes{}, colorPeak{};
        float body = 0.0f;
        float transientLp = 0.0f;  // 100 Hz
        InterpStage<kHalfbandTaps> up{};
        DecimStage<kHalfbandTaps> down{};
        float heldOdd = 0.0f;  // the second half-sample, decimated with the next one
        std::array<float, kSquashLatency> dry{};
    };

    // Reads only the context's rate (48000 when not positive); computes every coefficient and
    // clears every state.
    void prepare(const Context& ctx);
    // Recomputes the colour filters from the mode, the colour and the rate.
    void updateColor();

    // Settings: clamp (NaN to the lower bound), recompute only on a change.
    void setMode(int mode);  // 0..3; a change also restarts the oversampling rings and dry delay
    void setDrive(float drive);          // 0..1
    void setColor(float color);          // -1..1
    void setShape(float shape);          // 0..1
    void setDensity(float density);      // 0..1
    void setTransient(float transient);  // -1..1
    void setBody(float body);            // 0..1
    void setMix(float mix);              // 0..1
    void setOutput(float db);            // -12..12
    void setAutoGain(bool on);           // a change restarts the auto gain at 1
    void setOversampling(bool on);       // a change restarts the oversampling rings and dry delay

    // One sample (channel 0); the input unchanged while bypassed. [audio thread]
    float process(float x);
    // One pair, detectors linked; unchanged while bypassed. [audio thread]
    void processPair(float& left, float& right);
    // One sample while the chain sleeps: the detectors and the body decay; filters and rings
    // stand still. Nothing once they have come to rest. [audio thread]
    void advanceSilent();

    std::uint8_t bypass_ = 1;
    double sampleRate_ = 48000.0;

    // Meters since the last telemetry read: the largest magnitude entering the curve, and the
    // extremes of the gain change and of the transient gain, dB.
    float driveMeter_ = 0.0f;
    float gainChangeMin_ = 0.0f;
    float gainChangeMax_ = 0.0f;
    float transientMin_ = 0.0f;
    float transientMax_ = 0.0f;

    std::int32_t mode_ = kTape;
    float drive_ = 0.35f;
    float color_ = 0.0f;
    float shape_ = 0.5f;
    float density_ = 0.3f;
    float transient_ = 0.0f;
    float body_ = 0.2f;
    float mix_ = 1.0f;
    float dryGain_ = 0.0f;  // cos(mix pi / 2)
    float wetGain_ = 1.0f;  // sin(mix pi / 2)
    float outputDb_ = 0.0f;
    float outputGain_ = 1.0f;  // exactly 1 at 0 dB
    bool autoGainOn_ = true;
    bool oversampling_ = true;  // SQUASH at twice the rate; off in ECO
    float driveGain_ = 1.0f;    // exactly 1 at drive 0, else up to +30 dB
    float driveLpHz_ = 18000.0f;
    float driveLpCoef_ = 0.0f;

    // Level state: the power detector (SQUASH's or density's), the transient envelopes, the
    // auto gain's smoothed squares and the gains they set.
    float level_ = 0.0f;
    float gainChangeDb_ = 0.0f;
    float squashPreGain_ = 1.0f, squashPostGain_ = 1.0f;
    float densityGain_ = 1.0f;
    float fastEnv_ = 0.0f, slowEnv_ = 0.0f;
    float transientDb_ = 0.0f;
    float transientGain_ = 1.0f;
    float energyIn_ = 0.0f, energyOut_ = 0.0f;
    double autoGain_ = 1.0;
    std::array<Chan, 2> chan_{};  // left (or mono), right

private:
    // The shape stage of channel ch for the mode, colour de-emphasis included.
    float shapeStage(int ch, float u);
    float tape(int ch, float u);
    float squash(int ch, float x);
    float dcBlock(Chan& c, float z) const;
    // One sample of n channels (1 or 2) in place, detectors on the channels' mean.
    void run(float* io, int n);
    // The detectors and gain computers: on a new input, and on the present state.
    void squashDetector(float power);
    void squashGains();
    void densityDetector(float power);
    void densityGains();
    void transientDetector(float magnitude);
    void transientGains();
    void followEnergies(float powerIn, float powerOut);
    void advanceDetectorsSilent();
    void updateDrive();
    void updateBody();
    void clearOversampling();

    // Coefficients, from prepare and the setters.
    float c25_ = 0.0f, c150_ = 0.0f, c100_ = 0.0f;  // one-poles
    float dcPole_ = 1.0f;                           // 1 - c(5 Hz)
    float c1ms_ = 0.0f, c80ms_ = 0.0f, c2ms_ = 0.0f, c120ms_ = 0.0f, c05ms_ = 0.0f, c20ms_ = 0.0f;
    float c5ms_ = 0.0f, c200ms_ = 0.0f, c50ms_ = 0.0f;
    FirstOrder colorPre_, colorDe_, tapePre_, tapeDe_;
    Biquad colorPeak_, ironRes_;
    float bodyCoef_ = 0.0f;  // c(f_body), linear and cubic alike
    float bodyLimit_ = 1.0f;
    std::int32_t dryIndex_ = 0;
};

}  // namespace vn
