/*
 * Measures renders in the frequency domain. One windowed FFT loop, frames, feeds two paths:
 * averagedSpectrum keeps linear power in fine bins for the centroid and note presence, while
 * bandFrames keeps weighted dB levels by frame, band and channel for the two comparisons. Renders
 * to be compared need the same rate and timing, since bins and cells are matched purely by index
 * and whatever one has beyond the other is ignored.
 */
#include "audition_spectra.h"

#include "fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace bank_audition {

namespace {

constexpr double kBandFloorDb = -50.0;
constexpr double kChangeFloorDb = -50.0;

// A-weighting in dB at f: the ear's sensitivity at moderate levels, so that a band counts as it is
// heard (the lows much less, 1 to 5 kHz a little more).
double aWeightingDb(double f) {
    // Needs f above 0, where the logarithm would diverge; bandFrames passes band centres, which
    // lie above 40 Hz. The added 2 dB brings the curve to about 0 dB at 1 kHz.
    const double f2 = f * f;
    const double ra = 12194.0 * 12194.0 * f2 * f2 /
                      ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 12194.0 * 12194.0));
    return 20.0 * std::log10(ra) + 2.0;
}
constexpr std::size_t kBandFrame = 4096;

// Power spectra of the Hann-windowed frames starting at `from`, every `hop` samples, while a whole
// frame fits before `to`: of the mono sum (channel -1), the left (0) or the right (1).
template <typename Each>
void frames(const Stereo& s, std::size_t from, std::size_t to, std::size_t size, std::size_t hop, Each each, int channel = -1) {
    // Cutting at the shorter channel keeps reads in bounds and gives both channels the same number
    // of frames, which bandFrames relies on. A stretch shorter than one frame makes no call at
    // all.
    to = std::min({to, s.left.size(), s.right.size()});
    std::vector<double> window(size);
    for (std::size_t i = 0; i < size; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(size));
    std::vector<std::complex<double>> buffer(size);
    std::vector<double> power(size / 2 + 1);
    for (std::size_t start = from; start + size <= to; start += hop) {
        for (std::size_t i = 0; i < size; ++i) {
            // A single NaN or infinity would spread through the FFT to the whole frame, so such
            // samples count as 0.
            const double l = std::isfinite(s.left[start + i]) ? s.left[start + i] : 0.0;
            const double r = std::isfinite(s.right[start + i]) ? s.right[start + i] : 0.0;
            buffer[i] = (channel < 0 ? 0.5 * (l + r) : channel == 0 ? l : r) * window[i];
        }
        vn::fft(buffer);
        // The input is real, so bins above size / 2 mirror those below and are left out. The
        // vector is reused for the next frame, so a callback must add or copy what it needs before
        // it returns.
        for (std::size_t b = 0; b < power.size(); ++b) power[b] = std::norm(buffer[b]);
        each(power);
    }
}

double toDb(double power) {
    return power > 1e-30 ? 10.0 * std::log10(power) : -300.0;
}

}  // namespace

std::vector<double> averagedSpectrum(const Stereo& s, double fromSeconds, double toSeconds, std::size_t size) {
    std::vector<double> sum(size / 2 + 1, 0.0);
    std::size_t count = 0;
    frames(s, at(s, fromSeconds), at(s, toSeconds), size, size / 2, [&](const std::vector<double>& p) {
        for (std::size_t b = 0; b < sum.size(); ++b) sum[b] += p[b];
        ++count;
    });
    // With no whole frame the sum stays all zeros, which spectralCentroidHz reports as 0 Hz.
    if (count > 0)
        for (double& v : sum) v /= double(count);
    return sum;
}

double spectralCentroidHz(const std::vector<double>& spectrum, double rate) {
    if (spectrum.size() < 2) return 0.0;
    // Recovers the frame size from the bin count: 4097 bins at 48 kHz mean 8192 samples and about
    // 5.9 Hz per bin, so bins 0 to 3 fall under the 20 Hz limit.
    const double binHz = rate / (2.0 * double(spectrum.size() - 1));
    double weighted = 0.0, total = 0.0;
    for (std::size_t b = 0; b < spectrum.size(); ++b) {
        const double f = double(b) * binHz;
        if (f < 20.0 || !std::isfinite(spectrum[b])) continue;
        weighted += f * spectrum[b];
        total += spectrum[b];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

double notePresenceDb(const std::vector<double>& chord, const std::vector<std::vector<double>>& alone, std::size_t k) {
    if (k >= alone.size()) return std::numeric_limits<double>::quiet_NaN();
    const auto& own = alone[k];
    const double loudest = own.empty() ? 0.0 : *std::max_element(own.begin(), own.end());
    double inChord = 0.0, byItself = 0.0;
    for (std::size_t b = 0; b < own.size() && b < chord.size(); ++b) {
        if (!(own[b] > loudest * 1e-3)) continue;
        double others = 0.0;
        for (std::size_t j = 0; j < alone.size(); ++j)
            if (j != k && b < alone[j].size()) others += alone[j][b];
        // The other notes are summed first, which is stricter than testing them one by one: three
        // at 0.04 make 0.12, so an own power of 1 fails against 1.2. Harmonics shared at similar
        // strength drop out this way.
        if (!(own[b] > 10.0 * others)) continue;
        inChord += chord[b];
        byItself += own[b];
    }
    if (!(byItself > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return toDb(inChord) - toDb(byItself);
}

BandFrames bandFrames(const Stereo& s, double fromSeconds, double toSeconds) {
    BandFrames out;
    out.rate = s.rate;
    out.hop = kBandFrame / 2;
    // Sixth-octave bands from 40 Hz; each bin goes to the band its centre lies in.
    const double binHz = s.rate / double(kBandFrame);
    std::vector<int> bandOf(kBandFrame / 2 + 1, -1);
    std::vector<double> weight;
    int bands = 0;
    for (double lo = 40.0; lo < 16000.0; lo *= std::pow(2.0, 1.0 / 6.0)) {
        const double hi = lo * std::pow(2.0, 1.0 / 6.0);
        bool any = false;
        for (std::size_t b = 1; b < bandOf.size(); ++b)
            if (double(b) * binHz >= lo && double(b) * binHz < hi) {
                bandOf[b] = bands;
                any = true;
            }
        // At 48 kHz the bins are about 11.7 Hz apart, so the first band, 40 to 44.9 Hz, falls
        // between bins at 35.2 and 46.9 Hz and gets no index. Numbering just the filled bands
        // keeps bandOf and weight aligned.
        if (any) {
            weight.push_back(aWeightingDb(std::sqrt(lo * hi)));
            ++bands;
        }
    }
    for (int channel = 0; channel < 2; ++channel) {
        std::size_t row = 0;
        frames(
            s, at(s, fromSeconds), at(s, toSeconds), kBandFrame, out.hop,
            [&](const std::vector<double>& p) {
                std::vector<double> band(std::size_t(bands), 0.0);
                for (std::size_t b = 0; b < p.size(); ++b)
                    if (bandOf[b] >= 0) band[std::size_t(bandOf[b])] += p[b];
                // The left pass creates the rows and the right pass appends to them, so channel 0
                // has to run first.
                if (channel == 0) out.db.emplace_back();
                for (std::size_t j = 0; j < band.size(); ++j) out.db[row].push_back(toDb(band[j]) + weight[j]);
                ++row;
            },
            channel);
    }
    return out;
}

double bandDistanceDb(const BandFrames& a, const BandFrames& b, bool levelFree) {
    const std::size_t n = std::min(a.db.size(), b.db.size());
    if (n == 0) return 0.0;
    const auto loudest = [n](const BandFrames& f) {
        double m = -300.0;
        for (std::size_t i = 0; i < n; ++i)
            for (double v : f.db[i]) m = std::max(m, v);
        return m;
    };
    // Each render's mean level over its own filled cells, when level does not count.
    const auto meanLevel = [n](const BandFrames& f, double floor) {
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (double v : f.db[i])
                if (v > floor) {
                    sum += v;
                    ++count;
                }
        return count ? sum / double(count) : 0.0;
    };
    const double maxA = loudest(a), maxB = loudest(b);
    // Each mean uses its render's own floor, so loudness does not change which cells it covers. If
    // b is a copy of a raised by 6 dB, shiftB is 6 higher and the distance is 0.
    const double shiftA = levelFree ? meanLevel(a, maxA + kBandFloorDb) : 0.0;
    const double shiftB = levelFree ? meanLevel(b, maxB + kBandFloorDb) : 0.0;
    const double floor = std::max(maxA - shiftA, maxB - shiftB) + kBandFloorDb;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t bands = std::min(a.db[i].size(), b.db[i].size());
        for (std::size_t j = 0; j < bands; ++j) {
            // Clamping limits what faint cells add: with the floor at -60, levels of -40 and -90
            // differ by 20, not 50. Cells where both sit on the floor are skipped so that shared
            // silence does not dilute the mean.
            const double x = std::max(a.db[i][j] - shiftA, floor), y = std::max(b.db[i][j] - shiftB, floor);
            if (x <= floor && y <= floor) continue;
            sum += std::abs(x - y);
            ++count;
        }
    }
    return count ? sum / double(count) : 0.0;
}

double bandChangeDb(const BandFrames& a, const BandFrames& b) {
    const std::size_t n = std::min(a.db.size(), b.db.size());
    double loudest = -300.0;
    for (std::size_t i = 0; i < n; ++i) {
        for (double v : a.db[i]) loudest = std::max(loudest, v);
        for (double v : b.db[i]) loudest = std::max(loudest, v);
    }
    const double floor = loudest + kChangeFloorDb;
    std::vector<double> changes;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t bands = std::min(a.db[i].size(), b.db[i].size());
        for (std::size_t j = 0; j < bands; ++j) {
            const double x = std::max(a.db[i][j], floor), y = std::max(b.db[i][j], floor);
            if (x > floor || y > floor) changes.push_back(std::abs(x - y));
        }
    }
    if (changes.empty()) return 0.0;
    // Of 100 changes this is index 90, which leaves ten from there up. The index stays inside a
    // non-empty list, and nth_element puts just that element in its sorted place, the only one
    // read.
    const auto tenth = changes.begin() + std::ptrdiff_t(changes.size() * 9 / 10);
    std::nth_element(changes.begin(), tenth, changes.end());
    return *tenth;
}

}  // namespace bank_audition
