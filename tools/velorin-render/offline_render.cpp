#include "offline_render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "PluginProcessor.h"
#include "closest_names.h"
#include "output_target.h"
#include "parameter_list.h"
#include "unfinished_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace velorin_render {

namespace {

// The automatic tail ends once the output has stayed below -90 dBFS this long, or at its bound.
constexpr double kQuietLevel = 3.1622777e-5;
constexpr double kQuietSeconds = 0.1;
constexpr double kLongestAutomaticTail = 30.0;
// A patch whose effects never fall silent (the ensemble's hiss and clock bleed) has a floor of its
// own, measured on a fresh engine with no note once it has settled. Its tail also ends once the
// output has stayed within 3 dB of that floor for a second: longer than the -90 dBFS rule, so
// that the floor between two echoes does not end a delay's tail.
constexpr double kFloorSettleSeconds = 0.5;
constexpr double kFloorSeconds = 1.0;
constexpr double kFloorMargin = 1.4125375;
constexpr double kAtFloorSeconds = 1.0;

// A render cut while sounding fades out over its last 10 ms instead of ending in a click.
constexpr double kFadeSeconds = 0.01;

// Plays the performance to the processor as a host does: each block's MIDI events at their sample
// positions, and the tempo of the last tempo event before the block through the play head.
class HostPlayer final : public juce::AudioPlayHead {
public:
    HostPlayer(VelorinAudioProcessor& processor, const Performance& performance, double rate, int block)
        : processor_(processor), events_(performance.events), rate_(rate), buffer_(2, block) {
        processor_.setPlayHead(this);
    }
    ~HostPlayer() override { processor_.setPlayHead(nullptr); }
    HostPlayer(const HostPlayer&) = delete;
    HostPlayer& operator=(const HostPlayer&) = delete;

    // Renders samples [from, from + n), n at most the block size; returns the two channels.
    std::array<float*, 2> render(std::int64_t from, int n) {
        for (; nextTempo_ < events_.size() && due(nextTempo_) <= from; ++nextTempo_) {
            const juce::MidiMessage& m = events_[nextTempo_].message;
            if (m.isTempoMetaEvent() && m.getTempoSecondsPerQuarterNote() > 0.0) bpm_ = 60.0 / m.getTempoSecondsPerQuarterNote();
        }
        midi_.clear();
        for (; next_ < events_.size() && due(next_) < from + n; ++next_) {
            const juce::MidiMessage& m = events_[next_].message;
            if (!m.isMetaEvent()) midi_.addEvent(m, static_cast<int>(std::max<std::int64_t>(0, due(next_) - from)));
        }
        position_ = from;
        juce::AudioBuffer<float> block(buffer_.getArrayOfWritePointers(), 2, n);
        processor_.processBlock(block, midi_);
        return {buffer_.getWritePointer(0), buffer_.getWritePointer(1)};
    }

    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setTimeInSamples(position_);
        info.setIsPlaying(true);
        if (bpm_ > 0.0) info.setBpm(bpm_);
        return info;
    }

private:
    std::int64_t due(std::size_t k) const { return std::llround(events_[k].seconds * rate_); }

    VelorinAudioProcessor& processor_;
    const std::vector<TimedEvent>& events_;
    double rate_;
    juce::AudioBuffer<float> buffer_;
    juce::MidiBuffer midi_;
    std::size_t next_ = 0, nextTempo_ = 0;
    std::int64_t position_ = 0;
    double bpm_ = 0.0;  // 0 until a tempo event
};

// The loudest sample of either channel that the patch gives with no note, on a fresh engine after
// it has settled. Leaves the processor without an engine, so the render starts from a fresh one.
float idleFloor(VelorinAudioProcessor& processor, double rate, int block) {
    processor.releaseResources();
    processor.prepareToPlay(rate, block);
    float floor = 0.0f;
    {
        const Performance nothing;
        HostPlayer player(processor, nothing, rate, block);
        const auto settle = std::llround(kFloorSettleSeconds * rate);
        const auto end = settle + std::llround(kFloorSeconds * rate);
        for (std::int64_t done = 0; done < end; done += block) {
            const int n = static_cast<int>(std::min<std::int64_t>(block, end - done));
            const auto [left, right] = player.render(done, n);
            for (int i = 0; i < n; ++i)
                if (done + i >= settle) floor = std::max({floor, std::fabs(left[i]), std::fabs(right[i])});
        }
    }
    processor.releaseResources();
    return floor;
}

// Where a render ends: at `end`, faded out over its last samples, or earlier once an automatic
// tail has stayed quiet long enough after the last event (below -90 dBFS, or at the patch's own
// floor, see idleFloor), but never before the file's End-of-Track.
class Ending {
public:
    Ending(const Performance& performance, const RenderOptions& options, float floor) {
        const double rate = options.sampleRate;
        const double length = performance.lengthSeconds;
        untilQuiet_ = !options.tailSeconds.has_value();
        const double tail = options.tailSeconds.value_or(std::min(kLongestAutomaticTail, options.maxLengthSeconds - length));
        least_ = static_cast<std::int64_t>(std::ceil(performance.endOfTrackSeconds * rate));
        end_ = std::max(static_cast<std::int64_t>(std::ceil((length + tail) * rate)), least_);
        lastEvent_ = std::llround(length * rate);
        quietNeeded_ = std::llround(kQuietSeconds * rate);
        floorLevel_ = floor * kFloorMargin;
        atFloorNeeded_ = floorLevel_ > kQuietLevel ? std::llround(kAtFloorSeconds * rate) : end_ + 1;
        fadeLength_ = std::min<std::int64_t>(end_, std::llround(kFadeSeconds * rate));
    }

    std::int64_t end() const { return end_; }
    bool finished() const { return finished_; }

    // Shapes samples [from, from + n) and returns how many of them belong in the file.
    int shape(std::int64_t from, int n, float* left, float* right) {
        for (int i = 0; i < n; ++i) {
            const std::int64_t at = from + i;
            if (untilQuiet_ && at >= lastEvent_) {
                const double level = std::max(std::fabs(left[i]), std::fabs(right[i]));
                quietRun_ = level < kQuietLevel ? quietRun_ + 1 : 0;
                atFloorRun_ = level <= floorLevel_ ? atFloorRun_ + 1 : 0;
                finished_ = (quietRun_ >= quietNeeded_ || atFloorRun_ >= atFloorNeeded_) && at + 1 >= least_;
                if (finished_) return i + 1;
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
    bool untilQuiet_ = false, finished_ = false;
    double floorLevel_ = 0.0;
    std::int64_t end_ = 0, least_ = 0, lastEvent_ = 0, quietNeeded_ = 0, fadeLength_ = 0, quietRun_ = 0;
    std::int64_t atFloorNeeded_ = 0, atFloorRun_ = 0;
};

// Index of `label` among a choice parameter's labels: as written, else letter case aside; -1 when
// none.
int choiceIndex(const juce::AudioParameterChoice& choice, const juce::String& label) {
    const int exact = choice.choices.indexOf(label);
    return exact >= 0 ? exact : choice.choices.indexOf(label, true);
}

std::vector<std::string> parameterIds(VelorinAudioProcessor& processor) {
    std::vector<std::string> ids;
    for (const auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter)) ids.push_back(ranged->paramID.toStdString());
    return ids;
}

}  // namespace

bool applySettings(VelorinAudioProcessor& processor, const RenderOptions& options, std::string& error,
                   std::vector<std::string>& notes) {
    for (const auto& [id, text] : options.settings) {
        juce::RangedAudioParameter* parameter = processor.parameterTree().getParameter(juce::String(id));
        if (parameter == nullptr) {
            error = "unknown parameter id '" + id + "'" + didYouMean(closestNames(id, parameterIds(processor))) +
                    " (velorin-render --list-params lists them)";
            return false;
        }
        const auto& range = parameter->getNormalisableRange();
        double value = 0.0;
        if (parseNumber(text.c_str(), value)) {
            // Clamped here, as a double, so that a value beyond the float range lands on the
            // bound the note names.
            const double lo = range.start, hi = range.end;
            if (outsideRange(value, range.start, range.end)) notes.push_back(clampedNote(id, text, lo, hi));
            value = std::clamp(value, lo, hi);
        } else {
            const auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter);
            const int found = choice != nullptr ? choiceIndex(*choice, juce::String(text)) : -1;
            if (found < 0) {
                std::string accepted = "a number";
                if (choice != nullptr) {
                    accepted += " or one of";
                    for (const auto& label : choice->choices) accepted += " '" + label.toStdString() + "'";
                }
                error = "parameter '" + id + "' takes " + accepted + ", not '" + text + "'";
                return false;
            }
            value = found;
        }
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(value)));
    }
    return true;
}

bool renderToFile(VelorinAudioProcessor& processor, const Performance& performance, const RenderOptions& options,
                  const Progress& progress, RenderResult& result, std::string& error) {
    result = RenderResult{};
    const double rate = options.sampleRate;
    // With the automatic tail this is the least the render lasts.
    const double least = std::max(performance.lengthSeconds + options.tailSeconds.value_or(0.0), performance.endOfTrackSeconds);
    if (least > options.maxLengthSeconds) {
        char text[160];
        std::snprintf(text, sizeof text, "the render would last %.1f s, longer than the limit of %g s (--max-length SECONDS changes it)",
                      least, options.maxLengthSeconds);
        error = text;
        return false;
    }
    std::filesystem::path target;
    if (!resolveOutputTarget(options.outputPath, target, error)) return false;
    UnfinishedFile unfinished(target);
    result.removedLeftovers = unfinished.removedLeftovers();
    if (!unfinished.ok()) {
        error = "cannot write '" + options.outputPath + "': " + unfinished.error();
        return false;
    }
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(juce::File(juce::String(unfinished.path().string())));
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

    const int block = std::max(1, options.blockSize);
    const float floor = options.tailSeconds.has_value() ? 0.0f : idleFloor(processor, rate, block);
    processor.prepareToPlay(rate, block);
    HostPlayer player(processor, performance, rate, block);
    Ending ending(performance, options, floor);
    std::int64_t done = 0;
    while (done < ending.end() && !ending.finished()) {
        const int n = static_cast<int>(std::min<std::int64_t>(block, ending.end() - done));
        const auto [left, right] = player.render(done, n);
        const int keep = ending.shape(done, n, left, right);
        for (int i = 0; i < keep; ++i) {
            const float l = std::fabs(left[i]), r = std::fabs(right[i]);
            result.peak = std::max({result.peak, l, r});
            result.clipped += (l > 1.0f ? 1 : 0) + (r > 1.0f ? 1 : 0);
        }
        const float* channels[] = {left, right};
        if (!writer->writeFromFloatArrays(channels, 2, keep)) {
            error = "cannot write '" + options.outputPath + "': writing failed (disk full?)";
            return false;
        }
        done += keep;
        if (progress) progress(static_cast<double>(done) / static_cast<double>(ending.end()));
    }
    writer.reset();  // flushes and closes
    if (!unfinished.moveOntoTarget()) {
        error = "cannot write '" + options.outputPath + "': the finished file could not be moved into place";
        return false;
    }
    result.seconds = static_cast<double>(done) / rate;
    return true;
}

}  // namespace velorin_render
