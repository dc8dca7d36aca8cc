/*
 * Reduces a stereo recording to single figures: loudness, peaks, DC offset, pitch, and how levels
 * vary across a row of notes. Times in seconds become sample indices through at(), and the level
 * measures end in decibels with -200 standing for silence or an empty range. Both loudness
 * functions draw on the same K-weighted power, while pitch, RMS and the sub-audio peak start from
 * the mono sum. Filters are built afresh inside each call, so calls can come in any order; the one
 * thing kept between them is the constant interpolator table in truePeakDb().
 */
#include "audition_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace bank_audition {

namespace {

// The floor meets the formula: an amplitude of 1e-10 is exactly -200 dB, so there is no jump at
// the switch. A NaN fails the comparison and also gives -200.
double toDb(double amplitude) {
    return amplitude > 1e-10 ? 20.0 * std::log10(amplitude) : -200.0;
}

// One biquad in direct form I, doubles.
struct Biquad {
    // The coefficients are already divided by a0, which is why there is no a0 member; a1 and a2
    // are subtracted in tick().
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double tick(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older slot must be filled before the newer one is overwritten, or x2 would repeat
        // x1.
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
    // The tangent cancels the frequency warping of the bilinear transform, so the corner lands on
    // f0 at any rate, provided f0 is below half the rate.
    double k = std::tan(pi * f0 / rate);
    // vh is the linear gain at the top of the band, about 1.585 for 4 dB, and vb the gain term at
    // the corner, close to its square root. With these the shelf has gain 1 at DC and vh at the
    // Nyquist frequency.
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    Biquad shelf{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(pi * f0 / rate);
    a0 = 1.0 + k / q + k * k;
    // The numerator is not divided by a0, so the gain well above the corner is a0 itself, about
    // 1.005 at 48 kHz.
    Biquad highpass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    return {shelf, highpass};
}

// K-weighted power of both channels summed, per sample, up to `to`.
std::vector<double> kWeightedPower(const Stereo& s, std::size_t to) {
    const std::size_t n = std::min({to, s.left.size(), s.right.size()});
    std::vector<double> power(n, 0.0);
    for (const auto* ch : {&s.left, &s.right}) {
        // Each channel needs its own fresh pair, since a Biquad carries its past samples with it.
        auto k = kWeighting(s.rate);
        for (std::size_t i = 0; i < n; ++i) {
            // A single NaN or infinity would stay in the feedback terms and spoil every later
            // output, so it enters the filter as zero.
            const double x = std::isfinite((*ch)[i]) ? double((*ch)[i]) : 0.0;
            const double y = k[1].tick(k[0].tick(x));
            power[i] += y * y;
        }
    }
    return power;
}

// Takes a mean square, hence 10 rather than 20 times the logarithm. The lower bound keeps silence
// finite, at about -300.7, so gate comparisons still work.
double lufs(double meanSquare) {
    return -0.691 + 10.0 * std::log10(std::max(meanSquare, 1e-30));
}

// The 4x interpolator: a Kaiser-windowed sinc cut at the original Nyquist frequency, 16 taps per
// phase, each phase scaled to unit gain at DC.
constexpr int kOversample = 4, kTapsPerPhase = 16;
std::array<double, kOversample * kTapsPerPhase> interpolatorTaps() {
    // Power series for the modified Bessel function of order zero; the arguments here reach at
    // most 8, where the terms have died away long before the 49th.
    const auto besselI0 = [](double x) {
        double sum = 1.0, term = 1.0;
        for (int m = 1; m < 50; ++m) {
            term *= (x / (2.0 * m)) * (x / (2.0 * m));
            sum += term;
        }
        return sum;
    };
    constexpr int n = kOversample * kTapsPerPhase;
    // The centre is 31.5, between two taps, so no phase simply reproduces the input samples.
    constexpr double beta = 8.0, centre = (n - 1) / 2.0;
    std::array<double, n> h{};
    for (int i = 0; i < n; ++i) {
        const double t = (i - centre) / kOversample;
        const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        const double r = (i - centre) / centre;
        h[std::size_t(i)] = sinc * besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
    }
    // Phase p owns taps p, p + 4, up to p + 60. Scaling each by its own sum makes a constant input
    // come out equal in all four phases instead of rippling.
    for (int p = 0; p < kOversample; ++p) {
        double sum = 0.0;
        for (int k = 0; k < kTapsPerPhase; ++k) sum += h[std::size_t(k * kOversample + p)];
        for (int k = 0; k < kTapsPerPhase; ++k) h[std::size_t(k * kOversample + p)] /= sum;
    }
    return h;
}

}  // namespace

// The end is clamped to the shorter channel, and a start at or past it gives an empty vector.
// Halving the sum leaves identical channels at their own level, while opposite ones cancel.
std::vector<double> monoSum(const Stereo& s, std::size_t from, std::size_t to) {
    to = std::min({to, s.left.size(), s.right.size()});
    std::vector<double> m;
    m.reserve(to > from ? to - from : 0);
    for (std::size_t i = from; i < to; ++i) m.push_back(0.5 * (double(s.left[i]) + double(s.right[i])));
    return m;
}

// Rounding keeps a product that falls just under a whole number from losing a sample. Negative
// times become 0, but there is no upper limit, so callers clamp to the length themselves.
std::size_t at(const Stereo& s, double seconds) {
    return std::size_t(std::max(0.0, std::round(seconds * s.rate)));
}

double truePeakDb(const Stereo& s) {
    // Built once, on the first call; the taps do not depend on the sample rate.
    static const auto h = interpolatorTaps();
    double peak = 0.0;
    for (const auto* ch : {&s.left, &s.right}) {
        std::array<double, kTapsPerPhase> history{};
        for (float raw : *ch) {
            const double x = std::isfinite(raw) ? double(raw) : 0.0;
            // The raw sample is compared too, because none of the interpolated phases falls
            // exactly on it.
            peak = std::max(peak, std::abs(x));
            // Rotating through reverse iterators moves every entry one slot later, and the oldest
            // wraps round to slot 0, where the new sample replaces it.
            std::rotate(history.rbegin(), history.rbegin() + 1, history.rend());
            history[0] = x;
            for (int p = 0; p < kOversample; ++p) {
                double y = 0.0;
                for (int k = 0; k < kTapsPerPhase; ++k) y += history[std::size_t(k)] * h[std::size_t(k * kOversample + p)];
                peak = std::max(peak, std::abs(y));
            }
        }
    }
    return toDb(peak);
}

// The two sections make a fourth-order low-pass that is 3 dB down at hz, since the two Q values
// multiply to 0.7071. Gain at DC is 1, so a constant offset passes at full size. hz must lie below
// half the rate.
std::vector<double> lowPassed(const std::vector<double>& x, double hz, double rate) {
    // Two Butterworth sections (Q 0.5412 and 1.3066).
    const auto lowPass = [&](double q) {
        const double k = std::tan(std::numbers::pi * hz / rate), a0 = 1.0 + k / q + k * k;
        return Biquad{k * k / a0, 2.0 * k * k / a0, k * k / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    };
    Biquad first = lowPass(0.5411961001461969), second = lowPass(1.3065629648763766);
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = second.tick(first.tick(std::isfinite(x[i]) ? x[i] : 0.0));
    return y;
}

// Works on the mono sum, so offsets of opposite sign in the two channels cancel here, whereas
// offsetDb() looks at each channel separately.
double subAudioPeakDb(const Stereo& s) {
    double peak = 0.0;
    for (double y : lowPassed(monoSum(s, 0, s.left.size()), 10.0, s.rate)) peak = std::max(peak, std::abs(y));
    return toDb(peak);
}

double offsetDb(const Stereo& s, double fromSeconds, double toSeconds, double windowSeconds) {
    if (windowSeconds > 0.0 && toSeconds - fromSeconds > windowSeconds) {
        double widest = -200.0;
        // Windows overlap by half: a range of 0 to 1 s with a 0.5 s window starts at 0, 0.25 and
        // 0.5. The small slack keeps the last window when rounding puts its end a hair past the
        // range.
        for (double t = fromSeconds; t + windowSeconds <= toSeconds + 1e-9; t += 0.5 * windowSeconds)
            widest = std::max(widest, offsetDb(s, t, t + windowSeconds));
        return widest;
    }
    const std::size_t from = at(s, fromSeconds), to = std::min({at(s, toSeconds), s.left.size(), s.right.size()});
    // A single sample would make the divisor in the window formula zero.
    if (to <= from + 1) return -200.0;
    double offset = 0.0;
    for (const auto* ch : {&s.left, &s.right}) {
        double sum = 0.0, weights = 0.0;
        for (std::size_t i = from; i < to; ++i) {
            // The Hann window fades to zero at both ends, so a low tone cut off mid-cycle by the
            // range leaks far less into the mean than it would in a plain average.
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i - from) / double(to - from - 1));
            sum += w * (std::isfinite((*ch)[i]) ? double((*ch)[i]) : 0.0);
            weights += w;
        }
        // Dividing by the summed weights restores the true mean: a constant 0.01 reads -40 dB
        // whatever the length.
        offset = std::max(offset, std::abs(sum / weights));
    }
    return toDb(offset);
}

// Energy of a - b relative to the energy of a, over both channels and their shared length, so
// swapping the arguments can change the result. If b is a at 0.9 times the level, the result is
// -20 dB.
double differenceDb(const Stereo& a, const Stereo& b) {
    double reference = 0.0, difference = 0.0;
    const auto add = [&](const std::vector<float>& x, const std::vector<float>& y) {
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
            const double u = std::isfinite(x[i]) ? x[i] : 0.0, v = std::isfinite(y[i]) ? y[i] : 0.0;
            reference += u * u;
            difference += (u - v) * (u - v);
        }
    };
    add(a.left, b.left);
    add(a.right, b.right);
    if (!(difference > 0.0)) return -200.0;
    // 200 marks the case where a is silent but b is not, so no ratio exists.
    return reference > 0.0 ? 10.0 * std::log10(difference / reference) : 200.0;
}

double loudnessOver(const Stereo& s, double fromSeconds, double toSeconds) {
    const std::size_t from = at(s, fromSeconds), to = at(s, toSeconds);
    // Filtering begins at sample 0 rather than at the range, so the filters have already settled
    // on the preceding audio when the averaging starts.
    const auto power = kWeightedPower(s, to);
    if (from >= power.size()) return -200.0;
    double sum = 0.0;
    for (std::size_t i = from; i < power.size(); ++i) sum += power[i];
    const double meanSquare = sum / double(power.size() - from);
    return meanSquare > 1e-20 ? lufs(meanSquare) : -200.0;
}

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

// The comparison is strict, so a sample at exactly full scale does not count. As in
// nonFiniteCount(), a moment affected in both channels counts twice.
std::size_t clippedCount(const Stereo& s) {
    std::size_t n = 0;
    for (const auto* ch : {&s.left, &s.right})
        n += std::size_t(std::count_if(ch->begin(), ch->end(), [](float x) { return std::isfinite(x) && std::abs(x) > 1.0f; }));
    return n;
}

// Gated loudness: 400 ms blocks every 100 ms, averaged after an absolute gate at -70 and then a
// gate 10 below that first average.
double integratedLoudness(const Stereo& s, double fromSeconds) {
    const std::size_t n = std::min(s.left.size(), s.right.size());
    const auto power = kWeightedPower(s, n);
    const std::size_t block = at(s, 0.4), hop = at(s, 0.1), from = at(s, fromSeconds);
    // At least one whole block must fit after the start, which also keeps the first sum inside the
    // power vector.
    if (block == 0 || n < from + block) return -200.0;
    std::vector<double> blocks;
    double sum = 0.0;
    for (std::size_t i = from; i < from + block; ++i) sum += power[i];
    for (std::size_t start = from;; start += hop) {
        blocks.push_back(sum / double(block));
        if (start + hop + block > n) break;
        // Slides the block by adding the samples that enter and subtracting those that leave. The
        // check above guarantees that the entering samples exist.
        for (std::size_t i = 0; i < hop; ++i) sum += power[start + block + i] - power[start + i];
    }
    // Averages power, not decibels. With one block at -20 and one at -50 the first pass gives
    // about -23, the second gate falls at -33, and only the -20 block remains.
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
    // Lags are periods in samples: at 48 kHz, 50 to 1000 Hz means 960 down to 48. The minimum of 2
    // keeps the neighbour below a candidate at lag 1 or more.
    const std::size_t maxLag = std::size_t(s.rate / lowestHz), minLag = std::max<std::size_t>(2, std::size_t(s.rate / highestHz));
    std::vector<double> found;
    // Two extra slots, because the minimum test and the parabola both read one lag past maxLag.
    std::vector<double> d(maxLag + 2), raw(maxLag + 2);
    for (std::size_t start = 0; start + frame + maxLag + 1 < mono.size(); start += hop) {
        double energy = 0.0;
        for (std::size_t i = 0; i < frame; ++i) energy += mono[start + i] * mono[start + i];
        // Frames with a mean square under 1e-8, or -80 dB, are too quiet to judge.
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
            // Dividing by the average difference so far makes the value independent of level. It
            // is 1 at lag 1 and falls near 0 only where the wave repeats, so one fixed threshold
            // suits loud and soft notes.
            d[lag] = running > 0.0 ? diff * double(lag) / running : 1.0;
        }
        // Takes the first dip rather than the deepest. A period of 100 samples also dips at 200
        // and 300, and picking one of those would report a pitch an octave or more too low.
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
        // For 440 Hz at 48 kHz with maxLag 960, the period is about 109.09, so eight periods fit
        // and the search starts at lag 873. An error there is divided by eight in the final
        // frequency.
        const auto multiple = std::max<std::size_t>(1, std::size_t(double(maxLag - 1) / period));
        std::size_t lag = std::min(maxLag, std::size_t(std::lround(period * double(multiple))));
        // Rounding and the error in the first estimate can miss the lowest point by a sample or
        // two. The upper bound moves with lag, so the search keeps following a dip that is still
        // falling.
        for (std::size_t k = lag > 2 ? lag - 2 : 1; k <= std::min(maxLag, lag + 2); ++k)
            if (raw[k] < raw[lag]) lag = k;
        found.push_back(s.rate * double(multiple) / dipAt(lag));
    }
    if (found.empty()) return 0.0;
    // The median keeps a few frames with a wrong octave from shifting the result; for an even
    // count it is the upper of the two middle values.
    std::nth_element(found.begin(), found.begin() + std::ptrdiff_t(found.size() / 2), found.end());
    return found[found.size() / 2];
}

// Folds the error into -600 to 600 cents, so octave mistakes vanish: 882 Hz against 440 Hz gives
// about 3.9. A measured 0, which fundamentalHz() returns when it finds no pitch, also gives 0, so
// check for it before calling.
double centsFromNearestOctave(double measured, double expected) {
    if (!(measured > 0.0) || !(expected > 0.0)) return 0.0;
    double cents = 1200.0 * std::log2(measured / expected);
    cents -= 1200.0 * std::round(cents / 1200.0);
    return cents;
}

// Notes must be in ascending order, since the spread loop stops at the first note more than 12
// above its start. For notes 48, 60, 72 at -20, -23, -26 dB the step is -3 from note 48, the slope
// -3 per octave and the spread 3.
void stepAndSlope(const std::vector<int>& notes, const std::vector<double>& levels, double& stepDb, int& stepFrom,
                  double& slopePerOctave, double& octaveSpreadDb) {
    // Set before anything can return, so short input leaves defined results; stepFrom stays -1
    // when no two neighbours differ.
    stepDb = 0.0;
    stepFrom = -1;
    slopePerOctave = 0.0;
    octaveSpreadDb = 0.0;
    const std::size_t n = std::min(notes.size(), levels.size());
    for (std::size_t i = 0; i < n; ++i) {
        double low = levels[i], high = levels[i];
        for (std::size_t j = i; j < n && notes[j] - notes[i] <= 12; ++j) {
            low = std::min(low, levels[j]);
            high = std::max(high, levels[j]);
        }
        octaveSpreadDb = std::max(octaveSpreadDb, high - low);
    }
    for (std::size_t i = 1; i < n; ++i)
        if (std::abs(levels[i] - levels[i - 1]) > std::abs(stepDb)) {
            stepDb = levels[i] - levels[i - 1];
            stepFrom = notes[i - 1];
        }
    if (n < 2) return;
    // Least-squares line through the levels, with notes divided by 12 so that the slope comes out
    // per octave. If all notes are equal, sxx is zero and the slope stays 0.
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += notes[i] / 12.0;
        my += levels[i];
    }
    mx /= double(n);
    my /= double(n);
    double sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = notes[i] / 12.0 - mx;
        sxy += dx * (levels[i] - my);
        sxx += dx * dx;
    }
    slopePerOctave = sxx > 0.0 ? sxy / sxx : 0.0;
}

// Unweighted level of the mono sum: a full-scale sine in both channels reads about -3 dB, and
// channels in opposite phase read as silence.
double rmsDb(const Stereo& s, double fromSeconds, double toSeconds) {
    const auto mono = monoSum(s, at(s, fromSeconds), at(s, toSeconds));
    if (mono.empty()) return -200.0;
    double sum = 0.0;
    for (double x : mono) sum += x * x;
    return toDb(std::sqrt(sum / double(mono.size())));
}

}  // namespace bank_audition
