// The delay's other modes: what speed, drive, wow, flutter and ping-pong mean in them, REVERSE's
// grains and MULTI's taps.

#include <algorithm>
#include <cmath>

#include "fx/tape_delay.h"
#include "fx/tape_delay_detail.h"

namespace vn {

// s = speed / 7.5 and x = log2 s (-1..1, 0 at 7.5 ips).
void TapeDelay::updateModeDerived() {
    if (mode_ == kTape) return;
    using tape_detail::onePoleCoef;
    const double rate = sampleRate_;
    const double s = speed_ / 7.5;
    const double x = std::log2(s);
    ModeDerived& d = derived_;

    // Damping in the loop: 9 kHz at drive 1, 1.5 kHz at drive 6, open at 0.45 and below.
    const double dampHz = 9000.0 / drive_;
    d.dampingOn = dampHz < 20000.0;
    d.dampingCoef = onePoleCoef(dampHz, rate);

    // DIGITAL: a sway of up to 2 ms at 0.1..5 Hz; one tone filter, lowpass below 7.5 ips (1 kHz at
    // 3.75), highpass above (1 kHz at 15).
    d.modDepth = 0.002 * wow_;
    d.modIncrement = 0.1 * std::pow(50.0, double(flutter_)) / rate;
    d.toneLowpassOn = x < 0.0;
    d.toneHighpassOn = x > 0.0;
    d.toneLowpassCoef = onePoleCoef(20000.0 * std::pow(20.0, x), rate);
    d.toneHighpassCoef = onePoleCoef(20.0 * std::pow(50.0, x), rate);

    // REVERSE: transposed by x octaves, the left side 25 x wow cents up and the right as far down.
    const double detune = std::exp2(50.0 * wow_ / 2400.0);
    d.ratio = {s * detune, s / detune};
    d.smear = flutter_;
    for (std::size_t side = 0; side < 2; ++side) {
        d.antiAliasOn[side] = d.ratio[side] > 1.0;
        d.antiAliasCoef[side] = onePoleCoef(d.antiAliasOn[side] ? 0.45 * rate / d.ratio[side] : 0.45 * rate, rate);
    }

    // MULTI: 2..8 taps with gaps 1, q, q^2, ... (q = 1 / s), so a faster tape bunches them toward the
    // end of the span; each tap 12 x flutter dB below the one before.
    const long n = std::lround(6.0 * wow_);
    d.tapCount = static_cast<int>(std::clamp(n + 2, 2L, long(kMaxTaps)));
    const double q = 1.0 / s;
    std::array<double, kMaxTaps> partial{};
    double gap = 1.0, sum = 0.0;
    for (int i = 0; i < d.tapCount; ++i) {
        sum += gap;
        partial[static_cast<std::size_t>(i)] = sum;
        gap *= q;
    }
    const double p = pingPong_;
    for (std::size_t i = 0; i < kMaxTaps; ++i) {
        const bool used = static_cast<int>(i) < d.tapCount;
        d.tapPosition[i] = used ? partial[i] / sum : 1.0;
        d.tapLevel[i] = used ? std::pow(10.0, double(i) * (-12.0 * flutter_) / 20.0) : 0.0;
        // At ping-pong 1 odd-numbered taps (the first, third, ...) sound left only, the others right.
        const bool even = i % 2 == 0;
        d.tapGain[0][i] = even ? 1.0 : 1.0 - p;
        d.tapGain[1][i] = even ? 1.0 - p : 1.0;
    }
}

// Every window a grain starts on the most recent audio and plays it backwards at `ratio` (its read
// point moves back through the tape by ratio samples per sample); consecutive grains overlap by the
// fade, 2 ms up to min(200 ms, half the window) by the smear, and cross with raised-cosine ramps.
double TapeDelay::reverseRead(Channel& ch, double window, double ratio) {
    if (ch.countdown <= 0.0) {
        const double fadeMin = 0.002 * sampleRate_;
        const double fadeMax = std::fmax(std::fmin(0.2 * sampleRate_, 0.5 * window), fadeMin);
        const double fade = fadeMin + (fadeMax - fadeMin) * derived_.smear;
        Grain& a = ch.grains[0];
        Grain& b = ch.grains[1];
        Grain& g = !a.active ? a : !b.active ? b : (b.age > a.age ? b : a);
        g = Grain{true, 0.0, window + fade, fade, ratio};
        ch.countdown += window;
    }
    ch.countdown -= 1.0;

    double sum = 0.0;
    const double farthest = double(longLength_) - kMinDelaySamples;
    for (Grain& g : ch.grains) {
        if (!g.active) continue;
        const double distance = std::min((g.ratio + 1.0) * g.age + kMinDelaySamples, farthest);
        const double v = tape_detail::lagrangeRead(ch.longRing.data(), longLength_, ch.longWrite, distance);
        const double envelope = g.age < g.fade            ? fadeAt(g.age / g.fade)
                                : g.age > g.length - g.fade ? fadeAt((g.length - g.age) / g.fade)
                                                            : 1.0;
        sum += envelope * v;
        g.age += 1.0;
        if (g.age >= g.length) g.active = false;
    }
    return sum;
}

// The taps' weighted sum; `last` receives the last tap unweighted, which feeds the loop, so the
// whole pattern repeats once per span. `gains` absent: every tap on this side at full gain.
double TapeDelay::multiTaps(Channel& ch, double span, const double* gains, double& last) {
    const double bulk = diffusion_ > 0.0f ? ch.diffuserTotal : 0.0;
    double sum = 0.0;
    last = 0.0;
    for (int i = 0; i < derived_.tapCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double d = clampDelay(derived_.tapPosition[k] * span - bulk);
        const double v = readTape(ch, d);
        last = v;
        sum += v * derived_.tapLevel[k] * (gains != nullptr ? gains[k] : 1.0);
    }
    return sum;
}

}  // namespace vn
