#include "offline_render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace velorin_render {

namespace {

// The engine renders at most this many samples per call, as a host does between events.
constexpr int kMaxPiece = 4096;

bool parseNumber(const std::string& text, float& out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    out = static_cast<float>(v);
    return true;
}

// The unfinished file of the render in progress. An interrupted render (Ctrl-C, a closed
// terminal, a kill) removes it before the program ends, so nothing is left beside the output.
// Written by the main thread only while the handlers are not installed.
char gUnfinished[4096] = {};

extern "C" void removeUnfinishedAndStop(int signal) {
    ::unlink(gUnfinished);  // async-signal-safe, as are the two calls below
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class UnfinishedFileGuard {
public:
    explicit UnfinishedFileGuard(const juce::File& file) {
        const std::string path = file.getFullPathName().toStdString();
        if (path.size() >= sizeof(gUnfinished)) return;
        std::memcpy(gUnfinished, path.c_str(), path.size() + 1);
        for (std::size_t k = 0; k < kSignals.size(); ++k) previous_[k] = std::signal(kSignals[k], removeUnfinishedAndStop);
        armed_ = true;
    }
    ~UnfinishedFileGuard() {
        if (!armed_) return;
        for (std::size_t k = 0; k < kSignals.size(); ++k)
            std::signal(kSignals[k], previous_[k] == SIG_ERR ? SIG_DFL : previous_[k]);
        gUnfinished[0] = '\0';
    }
    UnfinishedFileGuard(const UnfinishedFileGuard&) = delete;
    UnfinishedFileGuard& operator=(const UnfinishedFileGuard&) = delete;

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<void (*)(int), 3> previous_{};
    bool armed_ = false;
};

}  // namespace

bool applySettings(vn_handle engine, const RenderOptions& options, std::string& error,
                   std::vector<std::string>& notes) {
    if (options.settings.empty()) return true;
    const juce::var registry = juce::JSON::parse(juce::String(vn_params_json(engine)));
    for (const auto& [id, text] : options.settings) {
        const int index = vn_param_index(engine, id.c_str());
        if (index < 0) {
            error = "unknown parameter id '" + id + "'";
            return false;
        }
        const juce::var& row = registry[index];
        float value = 0.0f;
        if (!parseNumber(text, value)) {
            const juce::var& choices = row["choices"];
            int found = -1;
            if (const auto* labels = choices.getArray())
                for (int k = 0; k < labels->size(); ++k)
                    if ((*labels)[k].toString().toStdString() == text) found = k;
            if (found < 0) {
                std::string accepted = "a number";
                if (const auto* labels = choices.getArray()) {
                    accepted += " or one of";
                    for (const auto& label : *labels) accepted += " '" + label.toString().toStdString() + "'";
                }
                error = "parameter '" + id + "' takes " + accepted + ", not '" + text + "'";
                return false;
            }
            value = static_cast<float>(found);
        }
        const float lo = static_cast<float>(static_cast<double>(row["min"]));
        const float hi = static_cast<float>(static_cast<double>(row["max"]));
        if (value < lo || value > hi)
            notes.push_back(id + "=" + text + " is outside " + juce::String(lo).toStdString() + ".." +
                            juce::String(hi).toStdString() + " and is clamped");
        vn_set_param(engine, index, value);
    }
    return true;
}

void sendEvent(vn_handle engine, const juce::MidiMessage& m) {
    const int channel = m.getChannel() - 1;  // 0..15; meta events report 0
    if (m.isNoteOn()) {
        vn_note_on_ch(engine, m.getNoteNumber(), channel, m.getFloatVelocity());
    } else if (m.isNoteOff()) {
        vn_note_off_ch(engine, m.getNoteNumber(), channel);
    } else if (m.isController()) {
        vn_midi_cc(engine, channel, m.getControllerNumber(), m.getControllerValue());
    } else if (m.isPitchWheel()) {
        vn_midi_pitch_bend(engine, channel, m.getPitchWheelValue());
    } else if (m.isChannelPressure()) {
        vn_midi_channel_pressure(engine, channel, m.getChannelPressureValue());
    } else if (m.isAftertouch()) {
        vn_midi_poly_pressure(engine, channel, m.getNoteNumber(), m.getAfterTouchValue());
    } else if (m.isTempoMetaEvent()) {
        const double secondsPerQuarter = m.getTempoSecondsPerQuarterNote();
        if (secondsPerQuarter > 0.0) vn_set_tempo(engine, 60.0 / secondsPerQuarter);
    }
}

bool renderToFile(vn_handle engine, const Performance& performance, const RenderOptions& options,
                  const Progress& progress, RenderResult& result, std::string& error) {
    result = RenderResult{};
    const double rate = options.sampleRate;
    const juce::File target = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(options.outputPath));
    if (target.isDirectory()) {
        error = "cannot write '" + options.outputPath + "': it is a folder";
        return false;
    }
    if (!target.getParentDirectory().isDirectory()) {
        error = "cannot write '" + options.outputPath + "': the folder does not exist";
        return false;
    }

    juce::TemporaryFile temp(target, juce::TemporaryFile::useHiddenFile);
    const UnfinishedFileGuard guard(temp.getFile());
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temp.getFile());
        if (!stream->openedOk()) {
            error = "cannot write '" + options.outputPath + "': " + stream->getStatus().getErrorMessage().toStdString();
            return false;
        }
        juce::WavAudioFormat wav;
        writer.reset(wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr) {
            error = "cannot write '" + options.outputPath + "': the WAV writer refused the format";
            return false;
        }
        stream.release();  // the writer owns it now
    }

    const auto total = static_cast<std::int64_t>(std::ceil((performance.lengthSeconds + options.tailSeconds) * rate));
    const int block = std::max(1, options.blockSize);
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    std::size_t next = 0;
    std::int64_t done = 0;
    while (done < total) {
        const int n = static_cast<int>(std::min<std::int64_t>(block, total - done));
        int pos = 0;
        while (pos < n) {
            // Events due at or before this sample go first; the stretch up to the next event follows.
            while (next < performance.events.size() &&
                   static_cast<std::int64_t>(std::llround(performance.events[next].seconds * rate)) <= done + pos)
                sendEvent(engine, performance.events[next++].message);
            int end = n;
            if (next < performance.events.size()) {
                const auto due = static_cast<std::int64_t>(std::llround(performance.events[next].seconds * rate));
                end = static_cast<int>(std::min<std::int64_t>(n, due - done));
            }
            end = std::min(end, pos + kMaxPiece);
            vn_render_stereo(engine, left.data() + pos, right.data() + pos, end - pos);
            pos = end;
        }
        for (int i = 0; i < n; ++i)
            result.peak = std::max({result.peak, std::fabs(left[std::size_t(i)]), std::fabs(right[std::size_t(i)])});
        const float* channels[] = {left.data(), right.data()};
        if (!writer->writeFromFloatArrays(channels, 2, n)) {
            error = "cannot write '" + options.outputPath + "': writing failed (disk full?)";
            return false;
        }
        done += n;
        if (progress) progress(static_cast<double>(done) / static_cast<double>(total));
    }
    writer.reset();  // flushes and closes
    if (!temp.overwriteTargetFileWithTemporary()) {
        error = "cannot write '" + options.outputPath + "': the finished file could not be moved into place";
        return false;
    }
    result.seconds = static_cast<double>(total) / rate;
    return true;
}

}  // namespace velorin_render
