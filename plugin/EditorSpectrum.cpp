/*
 * Folds one transform per channel into a single set of band levels. The channels share the work
 * buffer, each overwriting the magnitudes of the one before after these have been merged into
 * levels by maximum, so the order of channels does not matter.
 */
#include "EditorSpectrum.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "EditorPushes.h"

namespace velorin::pushes {

void spectrumLevels(juce::dsp::FFT& fft, float* work, const float* const* scope, int channels, float* levels) {
    constexpr int kBins = kAnalysisWindow / 2 + 1;  // 1025 magnitudes, negative frequencies ignored
    // A symmetric window: both ends are 0. Its gain of one half puts a full-scale bin-centred sine at -6 dB.
    static const auto hann = [] {
        std::array<float, kAnalysisWindow> w{};
        for (int i = 0; i < kAnalysisWindow; ++i)
            w[std::size_t(i)] = 0.5f - 0.5f * std::cos(2.0f * juce::MathConstants<float>::pi * float(i) / float(kAnalysisWindow - 1));
        return w;
    }();
    std::fill(levels, levels + kSpectrumBins, -120.0f);
    for (int k = 0; k < channels; ++k) {
        for (int i = 0; i < kAnalysisWindow; ++i) work[i] = scope[k][i] * hann[std::size_t(i)];
        std::fill(work + kAnalysisWindow, work + 2 * kAnalysisWindow, 0.0f);
        fft.performFrequencyOnlyForwardTransform(work, true);
        for (int b = 0; b < kSpectrumBins; ++b) {
            // Band 0 takes bins 0 to 7 (1 * 1025 / 128 = 8) and band 127 takes bins 1016 to 1024.
            const int lo = b * kBins / kSpectrumBins;
            const int hi = std::min(std::max((b + 1) * kBins / kSpectrumBins, lo + 1), kBins);
            float peak = 0.0f;
            for (int i = lo; i < hi; ++i) peak = std::max(peak, work[i]);
            // The lower bound of 1e-6 gives the -120 dB floor and keeps log10 away from 0.
            levels[b] = std::max(levels[b], 20.0f * std::log10(std::max(0.000001f, peak / 1024.0f)));
        }
    }
}

}  // namespace velorin::pushes
