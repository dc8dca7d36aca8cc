// Tunings from outside the host's parameters: texts the page hands over, parsed here on the
// message thread, and the table of an MTS-ESP master, polled on the audio thread.

#include "PluginProcessor.h"

#include <cmath>

namespace {

// The master is asked for its table on the first block and then every 16th.
constexpr int kMtsPollBlocks = 16;

}  // namespace

VelorinAudioProcessor::TuningLoadResult VelorinAudioProcessor::loadTuningTextFromUi(bool scala, const juce::String& text,
                                                                                  const juce::String& keyboardMap) {
    const TuningLoadResult refused{false, "12-TET"};
    if (text.isEmpty()) return refused;
    vn_handle scratch = vn_create_unprepared();
    if (scratch == nullptr) return refused;

    const int loaded = scala ? vn_load_scl(scratch, text.toRawUTF8(), int(text.getNumBytesAsUTF8()),
                                           keyboardMap.isEmpty() ? nullptr : keyboardMap.toRawUTF8(),
                                           keyboardMap.isEmpty() ? 0 : int(keyboardMap.getNumBytesAsUTF8()))
                             : vn_load_tun(scratch, text.toRawUTF8());
    TuningLoadResult result = refused;
    if (loaded != 0) {
        velorin::TuningHandOver::Table hz;
        for (int note = 0; note < 128; ++note) hz[std::size_t(note)] = vn_tuning_note_hz(scratch, note);
        uiTuning_.publish(hz);
        const char* name = vn_tuning_name(scratch);
        result = {true, name != nullptr ? juce::String(name) : juce::String()};
    }
    vn_destroy(scratch);
    return result;
}

void VelorinAudioProcessor::handOverUiTuning(vn_handle e) noexcept {
    const std::uint64_t seq = uiTuning_.sequence();
    if ((seq & 1) != 0 || seq == uiTuningApplied_) return;
    velorin::TuningHandOver::Table hz;
    // A write that overtook the copy, or a table the engine refuses, is tried again next block.
    if (uiTuning_.read(seq, hz) && vn_set_tuning_hz(e, hz.data(), int(hz.size())) != 0) uiTuningApplied_ = seq;
}

void VelorinAudioProcessor::pollMtsMaster(vn_handle e) noexcept {
    const std::int32_t countdown = mtsPollCountdown_;
    mtsPollCountdown_ = countdown - 1;
    if (countdown > 1) return;
    mtsPollCountdown_ = kMtsPollBlocks;

    if (!mts_.hasMaster(mtsClient_)) {
        if (mtsActive_) {
            mtsActive_ = false;
            vn_clear_tuning(e);
        }
        return;
    }
    std::array<double, 128> hz;
    bool changed = !mtsActive_;
    for (int note = 0; note < 128; ++note) {
        const double f = mts_.noteToFrequency(mtsClient_, note, -1);
        const double cached = mtsCache_[std::size_t(note)];
        changed = changed || f != cached || std::isnan(f) || std::isnan(cached);
        hz[std::size_t(note)] = f;
    }
    if (!changed) return;
    mtsCache_ = hz;
    mtsActive_ = true;
    vn_set_tuning_hz(e, hz.data(), int(hz.size()));
}
