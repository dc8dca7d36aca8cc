#include "offline_render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "output_target.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace velorin_render {

namespace {

// The engine renders at most this many samples per call, as a host does between events.
constexpr int kMaxPiece = 4096;

// The automatic tail ends once the output has stayed below -90 dBFS this long, or at its bound.
constexpr double kQuietLevel = 3.1622777e-5;
constexpr double kQuietSeconds = 0.1;
constexpr double kLongestAutomaticTail = 30.0;

// A render cut while sounding fades out over its last 10 ms instead of ending in a click.
constexpr double kFadeSeconds = 0.01;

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

// Sends each event before the sample it is due at and renders the stretches between events.
class EventPlayer {
public:
    EventPlayer(vn_handle engine, const Performance& performance, double rate)
        : engine_(engine), events_(performance.events), rate_(rate) {}

    // Renders samples [from, from + n) into left and right.
    void render(std::int64_t from, int n, float* left, float* right) {
        int pos = 0;
        while (pos < n) {
            while (next_ < events_.size() && due(next_) <= from + pos) sendEvent(engine_, events_[next_++].message);
            int stop = n;
            if (next_ < events_.size()) stop = static_cast<int>(std::min<std::int64_t>(n, due(next_) - from));
            stop = std::min(stop, pos + kMaxPiece);
            vn_render_stereo(engine_, left + pos, right + pos, stop - pos);
            pos = stop;
        }
    }

private:
    std::int64_t due(std::size_t k) const { return std::llround(events_[k].seconds * rate_); }

    vn_handle engine_;
    const std::vector<TimedEvent>& events_;
    double rate_;
    std::size_t next_ = 0;
};

// Where a render ends: at `end`, faded out over its last samples, or earlier once an automatic
// tail has stayed quiet long enough after the last event.
class Ending {
public:
    Ending(const Performance& performance, const RenderOptions& options) {
        const double rate = options.sampleRate;
        const double length = performance.lengthSeconds;
        untilQuiet_ = !options.tailSeconds.has_value();
        const double tail = options.tailSeconds.value_or(std::min(kLongestAutomaticTail, options.maxLengthSeconds - length));
        end_ = static_cast<std::int64_t>(std::ceil((length + tail) * rate));
        lastEvent_ = std::llround(length * rate);
        quietNeeded_ = std::llround(kQuietSeconds * rate);
        fadeLength_ = std::min<std::int64_t>(end_, std::llround(kFadeSeconds * rate));
    }

    std::int64_t end() const { return end_; }
    bool quiet() const { return quietRun_ >= quietNeeded_; }

    // Shapes samples [from, from + n) and returns how many of them belong in the file.
    int shape(std::int64_t from, int n, float* left, float* right) {
        for (int i = 0; i < n; ++i) {
            const std::int64_t at = from + i;
            if (untilQuiet_ && at >= lastEvent_) {
                quietRun_ = std::max(std::fabs(left[i]), std::fabs(right[i])) < kQuietLevel ? quietRun_ + 1 : 0;
                if (quiet()) return i + 1;
            }
            if (at >= end_ - fadeLength_) {
                const auto gain = static_cast<float>(static_cast<double>(end_ - 1 - at) / static_cast<double>(fadeLength_));
                left[i] *= gain;
                right[i] *= gain;
            }
        }
        return n;
    }

private:
    bool untilQuiet_ = false;
    std::int64_t end_ = 0, lastEvent_ = 0, quietNeeded_ = 0, fadeLength_ = 0, quietRun_ = 0;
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
        double value = 0.0;
        if (parseNumber(text.c_str(), value)) {
            // Clamped here, as a double, so that a value beyond the float range lands on the
            // bound the note names.
            const double lo = row["min"], hi = row["max"];
            if (value < lo || value > hi)
                notes.push_back(id + "=" + text + " is outside " + juce::String(static_cast<float>(lo)).toStdString() +
                                ".." + juce::String(static_cast<float>(hi)).toStdString() + " and is clamped");
            value = std::clamp(value, lo, hi);
        } else {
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
            value = found;
        }
        vn_set_param(engine, index, static_cast<float>(value));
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
    // With the automatic tail this is the least the render lasts.
    const double least = performance.lengthSeconds + options.tailSeconds.value_or(0.0);
    if (least > options.maxLengthSeconds) {
        char text[160];
        std::snprintf(text, sizeof text, "the render would last %.1f s, longer than the limit of %g s (--max-length SECONDS changes it)",
                      least, options.maxLengthSeconds);
        error = text;
        return false;
    }
    std::filesystem::path resolved;
    if (!resolveOutputTarget(options.outputPath, resolved, error)) return false;
    const juce::File target(juce::String(resolved.string()));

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

    EventPlayer player(engine, performance, rate);
    Ending ending(performance, options);
    const int block = std::max(1, options.blockSize);
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    std::int64_t done = 0;
    while (done < ending.end() && !ending.quiet()) {
        const int n = static_cast<int>(std::min<std::int64_t>(block, ending.end() - done));
        player.render(done, n, left.data(), right.data());
        const int keep = ending.shape(done, n, left.data(), right.data());
        for (int i = 0; i < keep; ++i)
            result.peak = std::max({result.peak, std::fabs(left[std::size_t(i)]), std::fabs(right[std::size_t(i)])});
        const float* channels[] = {left.data(), right.data()};
        if (!writer->writeFromFloatArrays(channels, 2, keep)) {
            error = "cannot write '" + options.outputPath + "': writing failed (disk full?)";
            return false;
        }
        done += keep;
        if (progress) progress(static_cast<double>(done) / static_cast<double>(ending.end()));
    }
    writer.reset();  // flushes and closes
    if (!temp.overwriteTargetFileWithTemporary()) {
        error = "cannot write '" + options.outputPath + "': the finished file could not be moved into place";
        return false;
    }
    result.seconds = static_cast<double>(done) / rate;
    return true;
}

}  // namespace velorin_render
