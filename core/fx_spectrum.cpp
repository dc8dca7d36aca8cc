#include "fx_spectrum.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "wt_fft.h"

namespace vn {

namespace {

static_assert(kFxSpectrumSamples == wt::kFftSize);
constexpr int kBins = kFxSpectrumSamples / 2;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMagnitudeScale = 1.0 / 512.0;  // a full-scale sine's peak bin under the Hann window
constexpr float kFloorDb = -100.0f;

struct Tables {
    std::array<double, kFxSpectrumSamples> hann{};   // symmetric: denominator N - 1
    std::array<double, kFxSpectrumBands + 1> edgeHz{};  // 20 x 1000^(k / 32)
    Tables() {
        for (int n = 0; n < kFxSpectrumSamples; ++n)
            hann[static_cast<std::size_t>(n)] = 0.5 * (1.0 - std::cos(2.0 * kPi * n / (kFxSpectrumSamples - 1)));
        for (int k = 0; k <= kFxSpectrumBands; ++k)
            edgeHz[static_cast<std::size_t>(k)] = 20.0 * std::pow(1000.0, static_cast<double>(k) / kFxSpectrumBands);
    }
};
const Tables kTables;  // built when the program loads

}  // namespace

void fxSpectrum(const float* samples, float* out, float rate) {
    std::array<double, kFxSpectrumSamples> re{}, im{};
    for (std::size_t n = 0; n < re.size(); ++n) re[n] = samples[n] * kTables.hann[n];
    // A real signal's transform has the same magnitudes in either direction, so the wavetables'
    // inverse transform serves.
    wt::inverseFft(re.data(), im.data());

    const double binHz = static_cast<double>(rate) / kFxSpectrumSamples;
    for (int k = 0; k < kFxSpectrumBands; ++k) {
        const int lo = std::max(1, static_cast<int>(kTables.edgeHz[static_cast<std::size_t>(k)] / binHz));
        const int hi =
            std::min(kBins, std::max(lo + 1, static_cast<int>(kTables.edgeHz[static_cast<std::size_t>(k) + 1] / binHz)));
        double peak = 0.0;
        for (int b = lo; b < hi; ++b) {
            const auto i = static_cast<std::size_t>(b);
            peak = std::max(peak, std::sqrt(re[i] * re[i] + im[i] * im[i]) * kMagnitudeScale);
        }
        out[k] = peak > 1e-6 ? std::max(kFloorDb, static_cast<float>(20.0 * std::log10(peak))) : kFloorDb;
    }
}

}  // namespace vn
