// The editor's live display pushes: analysis (scope, spectrum, peaks), modulation, arpeggiator,
// effect meters and the filter response.

#include <algorithm>

#include "EditorPushes.h"
#include "EditorSpectrum.h"
#include "PageCalls.h"
#include "PluginEditor.h"

namespace pushes = velorin::pushes;

namespace {

// Longest frames accepted; a longer one is dropped whole, not cut. pushDisplayFrame's buffer holds
// kModLimit floats, so a limit passed to it must not exceed 512: the arpeggiator's 256 fits, while
// 2048 would not, and pushFxMeters has its own buffer.
constexpr int kModLimit = 512, kArpLimit = 256, kFxLimit = 2048;

}  // namespace

void VelorinAudioProcessorEditor::pushAnalysis() {
    const auto& ring = processor_.analysis();
    const int channels = std::clamp(ring.channels(), 0, 2);
    if (channels > 0) {
        // Read once, so both channels are copied up to the same position and stay aligned in time.
        const auto end = ring.written();
        bool quiet = true;
        for (int k = 0; k < channels; ++k) {
            ring.copy(k, end, scopeNow_[std::size_t(k)].data(), pushes::kAnalysisWindow);
            quiet = quiet && pushes::inaudible(scopeNow_[std::size_t(k)]);
        }
        // Silence is flattened only when every channel is inaudible; successive silent frames then
        // compare equal and fall under the idle rule.
        if (quiet)
            for (int k = 0; k < channels; ++k) scopeNow_[std::size_t(k)].fill(0.0f);
    }
    const int voices = processor_.activeVoices(), note = processor_.lastNote(), refused = processor_.refusedJacks();
    // The channel count is 0 to 2 here, so the -1 that handleUiEvent stores when the view switches
    // never matches and forces a send. Peaks and sample rate are not compared: a change in them
    // alone goes out with the next frame sent.
    bool unchanged = channels == lastScopeChannels_ && voices == lastVoices_ && note == lastSentNote_ &&
                     refused == lastAudioPatchRejected_;
    for (int k = 0; k < channels && unchanged; ++k)
        unchanged = pushes::sameText(scopeLast_[std::size_t(k)], scopeNow_[std::size_t(k)], pushes::kFrameDecimals);
    if (!pushes::idleRuleSends(unchanged, analysisIdleTicks_)) return;
    if (!unchanged) {
        for (int k = 0; k < channels; ++k) scopeLast_[std::size_t(k)] = scopeNow_[std::size_t(k)];
        lastScopeChannels_ = channels;
        lastVoices_ = voices;
        lastSentNote_ = note;
        lastAudioPatchRejected_ = refused;
    }

    pushes::AnalysisFrame frame;
    frame.channels = channels;
    for (int k = 0; k < channels; ++k) frame.scope[k] = scopeNow_[std::size_t(k)].data();
    std::array<float, pushes::kSpectrumBins> spectrum;
    if (spectrumView_) {
        // Runs after the idle rule has let the frame through, so withheld frames cost no
        // transform. The frame only points at this array and at scopeNow_, which must stay
        // untouched until analysisText has read them.
        pushes::spectrumLevels(fft_, fftBuffer_.data(), frame.scope, channels, spectrum.data());
        frame.spectrum = spectrum.data();
    }
    float peaks[4] = {};
    // Peaks are attached only when the engine exists and fills all four values.
    if (auto* engine = processor_.engine(); engine != nullptr && vn_output_peaks(engine, peaks, 4) == 4) frame.prePeak = peaks;
    frame.voices = voices;
    frame.lastNote = note;
    frame.audioPatchRejected = refused;
    frame.sampleRate = processor_.preparedRate();
    evaluate(juce::String(pushes::analysisText(frame)));
}

// A display frame read through the engine interface and sent under the idle rule.
template <typename Read, typename Text>
void VelorinAudioProcessorEditor::pushDisplayFrame(int n, int limit, Read read, std::vector<float>& last,
                                                   std::int32_t& idleTicks, Text text) {
    auto* engine = processor_.engine();
    if (n < 1 || n > limit || engine == nullptr) return;
    float frame[kModLimit];
    // A short read leaves both the remembered frame and the idle count as they were.
    if (read(engine, frame, n) != n) return;
    if (!pushes::idleRuleSends(pushes::sameText(last, {frame, std::size_t(n)}, pushes::kFrameDecimals), idleTicks)) return;
    last.assign(frame, frame + n);
    evaluate(juce::String(text(frame, n)));
}

void VelorinAudioProcessorEditor::pushModSnapshot() {
    pushDisplayFrame(vn_mod_snapshot_size(), kModLimit, vn_mod_snapshot, lastModFrame_, modIdleTicks_, pushes::modText);
}

void VelorinAudioProcessorEditor::pushArpState() {
    pushDisplayFrame(vn_arp_state_size(), kArpLimit, vn_arp_state, lastArpFrame_, arpIdleTicks_, pushes::arpText);
}

void VelorinAudioProcessorEditor::pushFxMeters() {
    const int n = vn_fx_meters_size();
    auto* engine = processor_.engine();
    if (n < 1 || n > kFxLimit || engine == nullptr) return;
    float frame[kFxLimit];
    if (vn_fx_meters(engine, frame, n) != n) return;
    // Until the page has acknowledged the description, no frame counts as unchanged, so each call
    // that reads a full frame sends it again.
    const bool unchanged = fxShapeDelivered_ && pushes::sameMeterText(lastFxFrame_, {frame, std::size_t(n)});
    if (!pushes::idleRuleSends(unchanged, fxIdleTicks_)) return;
    // An unchanged frame does not replace the remembered one, so slow drift is measured from the
    // last frame that counted as changed.
    if (!unchanged) lastFxFrame_.assign(frame, frame + n);
    if (!fxShapeDelivered_) {
        // Repeated on every odd tick until the page acknowledges one.
        webView_->evaluateJavascript(
            velorin::acknowledgedFxMetersCall(juce::JSON::toString(pushes::fxDescription(frame, n), true)),
            [this, life = std::weak_ptr<Life>(life_)](velorin::WebBrowserComponent::EvaluationResult r) {
                // The answer can arrive after the editor is gone, so life is tested before any
                // member is touched.
                if (!life.expired() && velorin::isAcknowledged(r)) fxShapeDelivered_ = true;
            });
        return;
    }
    evaluate(juce::String(pushes::fxFrameText(frame, n)));
}

void VelorinAudioProcessorEditor::pushFilterResponse(int slot) {
    // Page messages lead here without the timer's null check, and evaluate dereferences webView_
    // unchecked.
    if (webView_ == nullptr) return;
    const auto answer = pushes::filterResponseAnswer(processor_.engine(), slot);
    if (!answer.isVoid()) evaluate(velorin::guardedCall("filterResponse", juce::JSON::toString(answer, true)));
}
