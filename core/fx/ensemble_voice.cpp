// One bucket-brigade voice of the ensemble: compander, anti-alias filter, the clocked delay,
// clock-tracking smoothing, saturation, hiss, reconstruction filter and clock bleed.

#include <algorithm>
#include <cmath>

#include "fast_math.h"
#include "fx/ensemble.h"
#include "fx/sweep_math.h"
#include "state_guard.h"

namespace vn {

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kFollowSeconds = 0.0047;
constexpr double kEnvelopeFloor = 0.2;
constexpr double kHissScale = 4.656613e-10 * 0.0006;  // a full-scale 32-bit draw to the hiss level
constexpr double kBleedLevel = 0.004;

double onePoleCoef(double hz, double rate) {
    const double w = sweep_math::warp(hz, rate);
    return w / (1.0 + w);
}

// The same for the smoothing that follows the clock, set every sample: by tanPiGain, one division
// (the library's prewarp and the quotient in the exact-math build).
double trackingCoef(double hz, double rate) {
    if constexpr (fast_math::kExact) return onePoleCoef(hz, rate);
    return fast_math::tanPiGain(std::min(hz, 0.45 * rate) / rate);
}

double wrapTurn(double p) { return p >= 1.0 ? p - 1.0 : p; }

// Soft, slightly asymmetric: y - 0.006 y^3 - 0.0015 y^2 + 0.0015, held beyond +-1.
double saturate(double y) {
    if (y > 1.0) return 0.9925;
    if (y < -1.0) return -0.9955;
    return y - 0.006 * y * y * y - 0.0015 * y * y + 0.0015;
}

}  // namespace

double Ensemble::OnePole::process(double in) {
    const double v = (in - s) * g;
    const double y = s + v;
    s = guardState(y + v);
    return y;
}

void Ensemble::BbdVoice::prepare(double rate, double lfoOffset, std::uint32_t seed) {
    length = static_cast<std::uint32_t>(std::ceil(rate * kLongestDelay)) + 8;
    line.assign(length, 0.0f);
    const double g = onePoleCoef(std::min(kFilterHz, 0.45 * rate), rate);
    for (OnePole& p : inputLp) p.g = g;
    for (OnePole& p : outputLp) p.g = g;
    followCoef = (1.0 / rate) / (1.0 / rate + kFollowSeconds);
    lfoPhase = lfoOffset;
    rng = seed != 0 ? seed : 2654435769u;
    clear();
}

void Ensemble::BbdVoice::clear() {
    std::fill(line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    envIn = envOut = 1.0;
    out = clockPhase = recon.s = 0.0;
    for (OnePole& p : inputLp) p.s = 0.0;
    for (OnePole& p : outputLp) p.s = 0.0;
}

double Ensemble::BbdVoice::process(double x, double rate, double lfoRate, double depth, double fb,
                                   double amount, const double* lfo) {
    lfoPhase = wrapTurn(lfoPhase + lfoRate / rate);
    lfoNow = lfo != nullptr ? *lfo : fast_math::sin2Pi(lfoPhase);

    // 512 stages, two clock phases per sample: 15 ms at the centre clock.
    const double fc = clockCentreHz + depth * clockSwingHz * lfoNow;
    delaySamples = kStages * 0.5 * rate / fc;

    // 2:1 compression: divided by the envelope of what it divides.
    double v = (x + fb * out) / (envIn * kHalfPi);
    const double a = followCoef;
    envIn = std::max(kEnvelopeFloor, std::fabs(v) * a + envIn * (1.0 - a));
    if (!std::isfinite(envIn)) envIn = 1.0;  // an infinite input would mute the voice for good
    for (OnePole& p : inputLp) v = p.process(v);
    // Nothing that is not finite enters the line, or it would circulate through the feedback.
    const auto stored = static_cast<float>(v);
    line[static_cast<std::size_t>(writeIndex)] = std::isfinite(stored) ? stored : 0.0f;

    // Catmull-Rom read at the clocked delay.
    const auto n = static_cast<std::int32_t>(length);
    const double pos = static_cast<double>(writeIndex) - delaySamples;
    const double fl = std::floor(pos);
    const double t = pos - fl;
    std::int32_t i = static_cast<std::int32_t>(fl) % n;
    if (i < 0) i += n;
    const auto at = [&](std::int32_t k) {
        k = k < 0 ? k + n : (k >= n ? k - n : k);
        return static_cast<double>(line[static_cast<std::size_t>(k)]);
    };
    const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    double y = (((-0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3) * t + (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3)) * t +
                (0.5 * p2 - 0.5 * p0)) *
                   t +
               p1;
    if (++writeIndex == n) writeIndex = 0;

    // Smoothing that follows the clock: 0.62 of its half.
    const double smoothHz = 0.62 * fc * 0.5;
    recon.g = trackingCoef(smoothHz < 1.0 ? 1.0 : smoothHz, rate);
    y = recon.process(y);

    y = saturate(y);
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    y += static_cast<double>(static_cast<float>(static_cast<std::int32_t>(rng))) * kHissScale * amount;
    for (OnePole& p : outputLp) y = p.process(y);

    // 1:2 expansion restores the level the compressor took.
    envOut = std::max(kEnvelopeFloor, std::fabs(y) * a + envOut * (1.0 - a));
    clockPhase = wrapTurn(clockPhase + fc * 0.5 / rate);
    out = fast_math::sin2Pi(clockPhase) * amount * kBleedLevel + y * envOut * kHalfPi;
    return out;
}

}  // namespace vn
