#include "audition_modulation.h"

#include "audition_spectra.h"
#include "fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace bank_audition {

namespace {

// Tracks are read at 400 Hz, so the fastest change sought (60 Hz) is well under their Nyquist.
constexpr double kTrackRate = 400.0;
constexpr double kFastestHz = 60.0;
constexpr std::size_t kTrackSpectrum = 8192;  // 0.05 Hz a bin at 400 Hz

std::size_t powerOfTwoAtLeast(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The least-squares parabola through a track, taken out: an attack, a decay or a slow swell that
// spans the window is not a periodic change.
void removeTrend(std::vector<double>& track) {
    const double n = double(track.size()), mid = 0.5 * (n - 1.0);
    // Normal equations in x = i - mid (odd sums vanish): the mean and the x and x^2 terms.
    double s2 = 0.0, s4 = 0.0, y0 = 0.0, y1 = 0.0, y2 = 0.0;
    for (std::size_t i = 0; i < track.size(); ++i) {
        const double x = double(i) - mid, x2 = x * x;
        s2 += x2;
        s4 += x2 * x2;
        y0 += track[i];
        y1 += x * track[i];
        y2 += x2 * track[i];
    }
    const double det = n * s4 - s2 * s2;
    const double b = s2 > 0.0 ? y1 / s2 : 0.0;
    const double c = det != 0.0 ? (n * y2 - s2 * y0) / det : 0.0;
    const double a = (y0 - c * s2) / n;
    for (std::size_t i = 0; i < track.size(); ++i) {
        const double x = double(i) - mid;
        track[i] -= a + b * x + c * x * x;
    }
}

// The strongest sinusoid in a track read at kTrackRate between `slowestHz` and the fastest rate:
// its trend taken out, a Hann window, the strongest peak refined by a parabola through its
// neighbours.
// Depth is the sinusoid's amplitude (a Hann-windowed sinusoid of amplitude A peaks at A N / 4).
Modulation strongestPeriod(std::vector<double> track, double slowestHz) {
    const std::size_t n = track.size();
    if (n < 8) return {};
    removeTrend(track);
    std::vector<std::complex<double>> buffer(powerOfTwoAtLeast(std::max(n, kTrackSpectrum)));
    for (std::size_t i = 0; i < n; ++i) buffer[i] = (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1))) * track[i];
    vn::fft(buffer);
    const double binHz = kTrackRate / double(buffer.size());
    const auto first = std::max<std::size_t>(1, std::size_t(std::ceil(slowestHz / binHz))), last = std::size_t(kFastestHz / binHz);
    // The strongest peak: a bin at the floor whose lower neighbour is stronger is the skirt of
    // something slower, not a change of its own.
    std::size_t best = 0;
    for (std::size_t b = first; b <= last; ++b)
        if (std::abs(buffer[b]) >= std::abs(buffer[b - 1]) && std::abs(buffer[b]) >= std::abs(buffer[b + 1]) &&
            (best == 0 || std::abs(buffer[b]) > std::abs(buffer[best])))
            best = b;
    if (best == 0) return {};
    const double a = std::abs(buffer[best - 1]), c = std::abs(buffer[best]), d = std::abs(buffer[best + 1]);
    const double denom = a - 2.0 * c + d;
    const double shift = denom != 0.0 ? std::clamp(0.5 * (a - d) / denom, -0.5, 0.5) : 0.0;
    const double peak = c - 0.25 * (a - d) * shift;
    const double depth = 4.0 * peak / double(n);
    return depth > 0.0 ? Modulation{(double(best) + shift) * binHz, depth} : Modulation{};
}

// The sinusoid of `cyclesPerStep` in a track as a complex amplitude (cosine and sine parts), fitted
// by least squares together with a parabola (the track's trend), so that a slow drift across the
// window is not counted.
std::complex<double> fittedSinusoid(const std::vector<double>& track, double cyclesPerStep) {
    constexpr int kTerms = 5;
    const double n = double(track.size()), mid = 0.5 * (n - 1.0);
    std::array<std::array<double, kTerms + 1>, kTerms> m{};
    for (std::size_t i = 0; i < track.size(); ++i) {
        const double u = (double(i) - mid) / std::max(1.0, n), w = 2.0 * std::numbers::pi * cyclesPerStep * double(i);
        const std::array<double, kTerms> basis = {1.0, u, u * u, std::cos(w), std::sin(w)};
        for (int r = 0; r < kTerms; ++r) {
            for (int c = 0; c < kTerms; ++c) m[r][c] += basis[r] * basis[c];
            m[r][kTerms] += basis[r] * track[i];
        }
    }
    // Gaussian elimination with partial pivoting; a singular system (too short a track) fits nothing.
    for (int c = 0; c < kTerms; ++c) {
        int pivot = c;
        for (int r = c + 1; r < kTerms; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
        if (!(std::abs(m[pivot][c]) > 1e-12)) return {};
        std::swap(m[c], m[pivot]);
        for (int r = 0; r < kTerms; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (int k = c; k <= kTerms; ++k) m[r][k] -= f * m[c][k];
        }
    }
    return {m[3][kTerms] / m[3][3], m[4][kTerms] / m[4][4]};
}

}  // namespace

Modulation levelModulation(const Stereo& s, double fromSeconds, double toSeconds, double slowestHz) {
    const std::size_t from = at(s, fromSeconds), to = std::min({at(s, toSeconds), s.left.size(), s.right.size()});
    const auto step = std::max<std::size_t>(1, std::size_t(std::lround(s.rate / kTrackRate)));
    Modulation strongest;
    for (const auto* ch : {&s.left, &s.right}) {
        // The power from the start of the take, so that the low-pass has settled by `from`.
        std::vector<double> power(to > from ? to : 0);
        for (std::size_t i = 0; i < power.size(); ++i) power[i] = double((*ch)[i]) * double((*ch)[i]);
        const auto smooth = lowPassed(power, kFastestHz, s.rate);
        std::vector<double> track;
        for (std::size_t i = from; i < smooth.size(); i += step) track.push_back(10.0 * std::log10(std::max(smooth[i], 1e-12)));
        Modulation m = strongestPeriod(std::move(track), slowestHz);
        m.depth *= 2.0;  // peak to peak
        if (m.depth > strongest.depth) strongest = m;
    }
    return strongest;
}

Modulation pitchModulation(const Stereo& s, double fromSeconds, double toSeconds, double fundamentalHz, double slowestHz) {
    const auto mono = monoSum(s, at(s, fromSeconds), at(s, toSeconds));
    if (mono.size() < 2 || !(fundamentalHz > 0.0)) return {};
    // The analytic signal of the band half an octave either side of the fundamental: the positive
    // frequencies of that band alone, back in time.
    std::vector<std::complex<double>> z(powerOfTwoAtLeast(mono.size()));
    std::copy(mono.begin(), mono.end(), z.begin());
    vn::fft(z);
    const double binHz = s.rate / double(z.size());
    for (std::size_t b = 0; b < z.size(); ++b) {
        const double f = double(b) * binHz;
        const bool inBand = b <= z.size() / 2 && f >= fundamentalHz * std::numbers::sqrt2 / 2.0 && f <= fundamentalHz * std::numbers::sqrt2;
        z[b] = inBand ? std::conj(z[b]) : 0.0;
    }
    vn::fft(z);  // the inverse up to conjugation and scale, which the phase steps below do not need
    for (auto& v : z) v = std::conj(v);
    // The frequency of each stretch of the track: the angle of the summed phase steps, so that
    // quiet moments weigh less, and each stretch's cents weighed by its power against the mean:
    // detuned voices beating swing the frequency most where they cancel, which is heard as a
    // beat, not as a vibrato. The first and last 50 ms, where the band's edges ring, are left out.
    const auto step = std::max<std::size_t>(1, std::size_t(std::lround(s.rate / kTrackRate)));
    const std::size_t edge = at(s, 0.05);
    std::vector<double> cents, power;
    for (std::size_t start = edge + 1; start + step + edge <= mono.size(); start += step) {
        std::complex<double> sum = 0.0;
        for (std::size_t i = start; i < start + step; ++i) sum += z[i] * std::conj(z[i - 1]);
        const double hz = std::arg(sum) * s.rate / (2.0 * std::numbers::pi);
        cents.push_back(hz > 0.0 ? 1200.0 * std::log2(hz / fundamentalHz) : 0.0);
        power.push_back(std::abs(sum));
    }
    double mean = 0.0;
    for (double p : power) mean += p / double(power.size());
    if (!(mean > 0.0)) return {};
    for (std::size_t i = 0; i < cents.size(); ++i) cents[i] *= power[i] / mean;
    return strongestPeriod(std::move(cents), slowestHz);
}

double shapeSwingDb(const Stereo& s, double fromSeconds, double toSeconds, double rateHz) {
    const BandFrames f = bandFrames(s, fromSeconds, toSeconds);
    if (f.db.size() < 8 || !(rateHz > 0.0)) return 0.0;
    const std::size_t bands = f.db.front().size() / 2;
    // Each channel's bands against that channel's own level, frame by frame; a band 60 dB under
    // its frame is not heard, however far it falls.
    std::vector<std::vector<double>> shape(f.db.size(), std::vector<double>(2 * bands));
    for (std::size_t i = 0; i < f.db.size(); ++i)
        for (std::size_t ch = 0; ch < 2; ++ch) {
            double power = 0.0;
            for (std::size_t b = 0; b < bands; ++b) power += std::pow(10.0, 0.1 * f.db[i][ch * bands + b]);
            const double level = 10.0 * std::log10(std::max(power, 1e-30));
            for (std::size_t b = 0; b < bands; ++b) shape[i][ch * bands + b] = std::max(f.db[i][ch * bands + b] - level, -60.0);
        }
    std::vector<double> mean(2 * bands, 0.0);
    for (const auto& row : shape)
        for (std::size_t b = 0; b < row.size(); ++b) mean[b] += row[b] / double(shape.size());
    const double loudest = *std::max_element(mean.begin(), mean.end());
    // The sinusoid at the rate in each band heard (none in the others).
    const double cyclesPerFrame = rateHz * double(f.hop) / f.rate;
    std::vector<std::complex<double>> z(mean.size());
    std::vector<double> track(shape.size());
    for (std::size_t b = 0; b < mean.size(); ++b) {
        if (mean[b] < loudest - 30.0) continue;
        for (std::size_t i = 0; i < shape.size(); ++i) track[i] = shape[i][b];
        z[b] = fittedSinusoid(track, cyclesPerFrame);
    }
    // A vowel or a filter moves neighbouring bands of both channels together; a chorus's combs and
    // the beating of voices move them every way. So the swing is that of the sinusoids of three
    // neighbouring bands in both channels averaged, where it is widest.
    double widest = 0.0;
    for (std::size_t b = 0; b < bands; ++b) {
        std::complex<double> sum = 0.0;
        const std::size_t first = b == 0 ? 0 : b - 1, last = std::min(bands - 1, b + 1);
        for (std::size_t k = first; k <= last; ++k) sum += z[k] + z[bands + k];
        widest = std::max(widest, 2.0 * std::abs(sum) / double(2 * (last - first + 1)));
    }
    return widest;
}

}  // namespace bank_audition
