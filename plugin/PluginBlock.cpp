// One host block on the audio thread: bring the engine up to date, then render the stretches
// between the block's MIDI events. No lock, no allocation.

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace {

// The engine's note-on takes velocities 0..1.
constexpr float kVelocityScale = 1.0f / 127.0f;

// Latency of each rig effect that is switched on, in samples at the host rate.
constexpr int kStompLatency = 70;
constexpr int kAmpLatency = 81;
constexpr int kCabLatency = 128;
constexpr int kFatLatency = 31;

}  // namespace

void VelorinAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int outputs = std::min(getMainBusNumOutputChannels(), buffer.getNumChannels());
    vn_handle e = engine();
    if (n < 1 || e == nullptr) {
        for (int ch = 0; ch < outputs; ++ch) buffer.clear(ch, 0, std::max(n, 0));
        return;
    }

    pushRoutes(e);
    pushParameters(e);
    // The tunings go after the parameters: a table makes the engine's scale selection FILE, and a
    // new engine's first push of every parameter would otherwise select the host's scale over it.
    if (mtsClient_ != nullptr) pollMtsMaster(e);
    handOverUiTuning(e);
    updateReportedLatency();
    pushTempo(e);
    playUiNotes(e);

    int last = 0;
    for (const auto event : midi) {
        const int p = event.samplePosition;
        const int status = event.numBytes >= 2 ? event.data[0] : 0;
        // Notes, pressures, controllers and bends only; program changes, system and real-time
        // messages and running-status data neither reach the engine nor split the block.
        if (p < 0 || p > n || status < 0x80 || status > 0xEF || (status & 0xF0) == 0xC0) continue;
        if (last < p) {
            render(e, buffer, outputs, last, p);
            last = p;
        }
        handleMidi(e, event);
    }
    if (last < n) render(e, buffer, outputs, last, n);

    activeVoices_.store(vn_active_voices(e), std::memory_order_relaxed);
    refusedJacks_.store(vn_audio_patch_rejected(e), std::memory_order_relaxed);
}

void VelorinAudioProcessor::pushRoutes(vn_handle e) noexcept {
    if (!routesDirty_.exchange(false, std::memory_order_acq_rel)) return;
    for (int slot = 0; slot < velorin::RouteSlots::kCount; ++slot) {
        const velorin::RouteSlot r = routes_.get(slot);
        if (r.enabled) vn_set_mod_route(e, slot, r.source, r.destination);
        else vn_clear_mod_route(e, slot);
    }
}

void VelorinAudioProcessor::pushParameters(vn_handle e) noexcept {
    for (int i = 0; i < kParamCount; ++i) {
        const float v = paramSlots_[std::size_t(i)].read();
        float& sent = lastSentToEngine_[std::size_t(i)];
        if (v != sent || std::isnan(v) || std::isnan(sent)) {
            vn_set_param_deferred(e, i, v);
            sent = v;
        }
    }
}

void VelorinAudioProcessor::pushTempo(vn_handle e) noexcept {
    auto* head = getPlayHead();
    if (head == nullptr) return;
    const auto position = head->getPosition();
    if (!position.hasValue()) return;
    const auto bpm = position->getBpm();
    if (!bpm.hasValue()) return;
    if (*bpm != lastTempo_ || std::isnan(*bpm) || std::isnan(lastTempo_)) {
        vn_set_tempo(e, *bpm);
        lastTempo_ = *bpm;
    }
}

void VelorinAudioProcessor::playUiNotes(vn_handle e) noexcept {
    // The queue holds notes 0..127 only.
    uiNotes_.drain([&](const velorin::UiNote& note) {
        if (note.on) {
            vn_note_on_ch(e, note.note, 0, note.velocity);
            heldNotes_.set(velorin::HeldNoteMasks::kOnScreen, note.note);
            lastNote_.store(note.note, std::memory_order_relaxed);
        } else {
            vn_note_off_ch(e, note.note, 0);
            heldNotes_.clear(velorin::HeldNoteMasks::kOnScreen, note.note);
        }
    });
}

void VelorinAudioProcessor::handleMidi(vn_handle e, const juce::MidiMessageMetadata& event) noexcept {
    const int status = event.data[0];
    const int ch = status & 0x0F;
    // Data bytes carry 7 bits; a stray high bit must not reach a note number or a mask index.
    const int d1 = event.data[1] & 0x7F;
    const int d2 = event.numBytes >= 3 ? event.data[2] & 0x7F : 0;
    switch (status & 0xF0) {
        case 0x90:
            if (d2 > 0) {
                vn_note_on_ch(e, d1, ch, static_cast<float>(d2) * kVelocityScale);
                heldNotes_.set(ch, d1);
                lastNote_.store(d1, std::memory_order_relaxed);
                break;
            }
            [[fallthrough]];
        case 0x80:
            vn_note_off_ch(e, d1, ch);
            heldNotes_.clear(ch, d1);
            break;
        case 0xA0: vn_midi_poly_pressure(e, ch, d1, d2); break;
        case 0xB0: vn_midi_cc(e, ch, d1, d2); break;
        case 0xD0: vn_midi_channel_pressure(e, ch, d1); break;
        case 0xE0: vn_midi_pitch_bend(e, ch, d2 * 128 + d1); break;
        default: break;
    }
}

void VelorinAudioProcessor::render(vn_handle e, juce::AudioBuffer<float>& buffer, int outputs, int start, int end) noexcept {
    auto* sidechain = getBus(true, 0);
    const int k = sidechain != nullptr && sidechain->isEnabled() ? std::min(sidechain->getNumberOfChannels(), buffer.getNumChannels()) : 0;
    const bool stereo = outputs > 1;
    while (start < end) {
        const int len = std::min(end - start, kChunk);
        // The host buffer carries input and output in the same channels: read the side-chain
        // before any output of the chunk is written.
        const float* input = nullptr;
        if (k == 1) {
            std::copy_n(buffer.getReadPointer(0, start), len, sidechainScratch_.data());
            input = sidechainScratch_.data();
        } else if (k > 1) {
            const float* const* in = buffer.getArrayOfReadPointers();
            const float scale = 1.0f / static_cast<float>(k);
            for (int i = 0; i < len; ++i) {
                float sum = 0.0f;
                for (int ch = 0; ch < k; ++ch) sum += in[ch][start + i];
                sidechainScratch_[std::size_t(i)] = sum * scale;
            }
            input = sidechainScratch_.data();
        }

        if (stereo) {
            vn_render_io_stereo(e, input, renderScratchL_.data(), renderScratchR_.data(), len);
            buffer.copyFrom(0, start, renderScratchL_.data(), len);
            buffer.copyFrom(1, start, renderScratchR_.data(), len);
            for (int ch = 2; ch < outputs; ++ch) buffer.copyFrom(ch, start, renderScratchL_.data(), len);
            analysis_.write(renderScratchL_.data(), renderScratchR_.data(), len);
        } else {
            vn_render_io(e, input, renderScratchL_.data(), len);
            for (int ch = 0; ch < outputs; ++ch) buffer.copyFrom(ch, start, renderScratchL_.data(), len);
            analysis_.write(renderScratchL_.data(), nullptr, len);
        }
        start += len;
    }
}

void VelorinAudioProcessor::updateReportedLatency() {
    auto read = [this](LatencyParam p) {
        const int index = latencyParams_[std::size_t(p)];
        return index < 0 ? 0.0f : paramSlots_[std::size_t(index)].read();
    };
    int bus[2] = {0, 0};
    auto add = [&](LatencyParam busParam, bool on, int samples) {
        if (on) bus[read(busParam) >= 0.5f ? 1 : 0] += samples;
    };
    add(StompBus, read(StompOn) >= 0.5f && read(StompMix) > 0.0f, kStompLatency);
    add(AmpBus, read(AmpOn) >= 0.5f, kAmpLatency);
    add(CabBus, read(CabOn) >= 0.5f, kCabLatency);
    add(FatBus, read(FatOn) >= 0.5f && read(FatMode) == 3.0f && read(FatDrive) > 0.0f && read(RenderQuality) >= 1.0f, kFatLatency);
    setLatencySamples(std::max(bus[0], bus[1]));
}
