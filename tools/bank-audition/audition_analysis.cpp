#include "audition_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace bank_audition {

namespace {

double toDb(double amplitude) {
    return amplitude > 1e-10 ? 20.0 * std::log10(amplitude) : -200.0;
}

std::vector<double> monoSum(const Stereo& s, std::size_t from, std::size_t to) {
    to = std::min({to, s.left.size(), s.right.size()});
    std::vector<double> m;
    m.reserve(to > from ? to - from : 0);
    for (std::size_t i = from; i < to; ++i) m.push_back(0.5 * (double(s.left[i]) + double(s.right[i])));
    return m;
}

std::size_t at(const Stereo& s, double seconds) {
    return std::size_t(std::max(0.0, std::round(seconds * s.rate)));
}

// One biquad in direct form I, doubles.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double tick(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two stages of the K-weighting for any rate: a high shelf of about +4 dB above 1.7 kHz and a
// second-order high-pass at 38 Hz, from their analogue prototypes by the bilinear transform.
std::array<Biquad, 2> kWeighting(double rate) {
    const double pi = std::numbers::pi;
    double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    double k = std::tan(pi * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    Biquad shelf{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(pi * f0 / rate);
    a0 = 1.0 + k / q + k * k;
    Biquad highpass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    return {shelf, highpass};
}

}  // namespace

double peakDb(const Stereo& s) {
    float peak = 0.0f;
    for (const auto* ch : {&s.left, &s.right})
        for (float x : *ch)
            if (std::isfinite(x)) peak = std::max(peak, std::abs(x));
    return toDb(peak);
}

std::size_t nonFiniteCount(const Stereo& s) {
    std::size_t n = 0;
    for (const auto* ch : {&s.left, &s.right}) n += std::size_t(std::count_if(ch->begin(), ch->end(), [](float x) { return !std::isfinite(x); }));
    return n;
}

std::size_t clippedCount(const Stereo& s) {
    std::size_t n = 0;
    for (const auto* ch : {&s.left, &s.right})
        n += std::size_t(std::count_if(ch->begin(), ch->end(), [](float x) { return std::isfinite(x) && std::abs(x) > 1.0f; }));
    return n;
}

double integratedLoudness(const Stereo& s) {
    const std::size_t n = std::min(s.left.size(), s.right.size());
    std::vector<double> power(n, 0.0);
    for (const auto* ch : {&s.left, &s.right}) {
        auto k = kWeighting(s.rate);
        for (std::size_t i = 0; i < n; ++i) {
            const double x = std::isfinite((*ch)[i]) ? double((*ch)[i]) : 0.0;
            const double y = k[1].tick(k[0].tick(x));
            power[i] += y * y;
        }
    }
    const std::size_t block = at(s, 0.4), hop = at(s, 0.1);
    if (block == 0 || n < block) return -200.0;
    std::vector<double> blocks;
    double sum = 0.0;
    for (std::size_t i = 0; i < block; ++i) sum += power[i];
    for (std::size_t start = 0;; start += hop) {
        blocks.push_back(sum / double(block));
        if (start + hop + block > n) break;
        for (std::size_t i = 0; i < hop; ++i) sum += power[start + block + i] - power[start + i];
    }
    const auto lufs = [](double meanSquare) { return -0.691 + 10.0 * std::log10(std::max(meanSquare, 1e-30)); };
    const auto gatedMean = [&](double gate) {
        double total = 0.0;
        std::size_t count = 0;
        for (double b : blocks)
            if (lufs(b) > gate) {
                total += b;
                ++count;
            }
        return count ? total / double(count) : 0.0;
    };
    const double ungated = gatedMean(-70.0);
    if (ungated <= 0.0) return -200.0;
    const double gated = gatedMean(lufs(ungated) - 10.0);
    return gated > 0.0 ? lufs(gated) : -200.0;
}

double fundamentalHz(const Stereo& s, double fromSeconds, double toSeconds, double lowestHz, double highestHz) {
    const auto mono = monoSum(s, at(s, fromSeconds), at(s, toSeconds));
    const std::size_t frame = at(s, 0.06), hop = at(s, 0.02);
    const std::size_t maxLag = std::size_t(s.rate / lowestHz), minLag = std::max<std::size_t>(2, std::size_t(s.rate / highestHz));
    std::vector<double> found;
    std::vector<double> d(maxLag + 2), raw(maxLag + 2);
    for (std::size_t start = 0; start + frame + maxLag + 1 < mono.size(); start += hop) {
        double energy = 0.0;
        for (std::size_t i = 0; i < frame; ++i) energy += mono[start + i] * mono[start + i];
        if (energy / double(frame) < 1e-8) continue;
        // Difference function and its cumulative mean normalisation.
        double running = 0.0;
        d[0] = 1.0;
        std::size_t best = 0;
        for (std::size_t lag = 1; lag <= maxLag + 1; ++lag) {
            double diff = 0.0;
            for (std::size_t i = 0; i < frame; ++i) {
                const double e = mono[start + i] - mono[start + i + lag];
                diff += e * e;
            }
            raw[lag] = diff;
            running += diff;
            d[lag] = running > 0.0 ? diff * double(lag) / running : 1.0;
        }
        for (std::size_t lag = minLag; lag <= maxLag; ++lag)
            if (d[lag] < 0.15 && d[lag] <= d[lag - 1] && d[lag] <= d[lag + 1]) {
                best = lag;
                break;
            }
        if (best == 0) continue;
        // The dip of the highest multiple of the period that fits, found by a parabola through the
        // raw difference: its error is spread over that many periods.
        const auto dipAt = [&](std::size_t lag) {
            const double a = raw[lag - 1], b = raw[lag], c = raw[lag + 1];
            const double denom = a - 2.0 * b + c;
            return double(lag) + (denom != 0.0 ? std::clamp(0.5 * (a - c) / denom, -0.5, 0.5) : 0.0);
        };
        const double period = dipAt(best);
        const auto multiple = std::max<std::size_t>(1, std::size_t(double(maxLag - 1) / period));
        std::size_t lag = std::min(maxLag, std::size_t(std::lround(period * double(multiple))));
        for (std::size_t k = lag > 2 ? lag - 2 : 1; k <= std::min(maxLag, lag + 2); ++k)
            if (raw[k] < raw[lag]) lag = k;
        found.push_back(s.rate * double(multiple) / dipAt(lag));
    }
    if (found.empty()) return 0.0;
    std::nth_element(found.begin(), found.begin() + std::ptrdiff_t(found.size() / 2), found.end());
    return found[found.size() / 2];
}

double centsFromNearestOctave(double measured, double expected) {
    if (!(measured > 0.0) || !(expected > 0.0)) return 0.0;
    double cents = 1200.0 * std::log2(measured / expected);
    cents -= 1200.0 * std::round(cents / 1200.0);
    return cents;
}

double rmsDb(const Stereo& s, double fromSeconds, double toSeconds) {
    const auto mono = monoSum(s, at(s, fromSeconds), at(s, toSeconds));
    if (mono.empty()) return -200.0;
    double sum = 0.0;
    for (double x : mono) sum += x * x;
    return toDb(std::sqrt(sum / double(mono.size())));
}

}  // namespace bank_audition
