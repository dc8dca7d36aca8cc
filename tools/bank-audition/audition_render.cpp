/*
 * Loads a preset into the plug-in's processor and renders a score of MIDI events through it,
 * giving stereo audio, CPU time, note frequencies and LFO rates. applyPreset releases the
 * processor, has loadPreset write parameters and routes, then prepares it; loadPreset alone
 * changes one that keeps running. play turns event times into sample positions, feeds them in
 * block by block and lets LfoClock read the engine after each block. Playing does not reset the
 * processor, so applyPreset must come first when a take should not inherit an earlier tail.
 */
#include "audition_render.h"

#include <algorithm>
#include <ctime>

#include "PluginProcessor.h"
#include "capi.h"

namespace bank_audition {

namespace {

// CPU time of the calling thread: the render speed of one take while other jobs run beside it.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Follows the LFO phases of the voice the engine displays, block by block: the modulation frame
// names that voice at [0], says at [1] whether it sounds and ends with its three LFO phases (0..1).
// A step counts only between two blocks of the same sounding voice.
class LfoClock {
public:
    void after(vn_handle engine, double seconds) {
        // A short reading or a silent voice drops the baseline, so the next sounding block only
        // stores its phases and no step spans the gap.
        if (vn_mod_snapshot(engine, frame_.data(), int(frame_.size())) != int(frame_.size()) || frame_[1] < 0.5f) {
            primed_ = false;
            return;
        }
        const float* phase = frame_.data() + frame_.size() - 3;
        if (primed_ && frame_[0] == voice_) {
            for (std::size_t k = 0; k < 3; ++k) {
                const double step = double(phase[k]) - last_[k];
                // A falling phase has wrapped: 0.9 to 0.1 gives -0.8, counted as 0.2 of a cycle.
                // This holds only while an LFO advances less than one cycle per block.
                advance_[k] += step < 0.0 ? step + 1.0 : step;
            }
            // Phases are read at block ends, so a step lasts as long as the newer block, even a
            // shortened last one.
            sounding_ += seconds;
        }
        std::copy(phase, phase + 3, last_.begin());
        voice_ = frame_[0];
        primed_ = true;
    }
    std::array<double, 3> ratesHz() const {
        std::array<double, 3> hz{};
        if (sounding_ > 0.0)
            for (std::size_t k = 0; k < 3; ++k) hz[k] = advance_[k] / sounding_;
        return hz;
    }

private:
    std::vector<float> frame_ = std::vector<float>(std::size_t(vn_mod_snapshot_size()));
    std::array<double, 3> last_{}, advance_{};
    double sounding_ = 0.0;
    float voice_ = -1.0f;
    bool primed_ = false;
};

}  // namespace

bool loadPreset(VelorinAudioProcessor& processor, const Preset& preset, std::string& error) {
    auto& tree = processor.parameterTree();
    // Defaults come first because the preset sets only the ids it lists; others would keep the
    // previous preset's values. getDefaultValue is already normalised, unlike the raw values
    // converted below.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p)) ranged->setValueNotifyingHost(ranged->getDefaultValue());
    for (int slot = 0; slot < 64; ++slot) processor.setModRouteFromUi(slot, velorin::RouteSlot{});
    for (const auto& [id, value] : preset.values) {
        auto* parameter = tree.getParameter(juce::String(id));
        if (parameter == nullptr) {
            // On this return the defaults and the values listed earlier stay applied, but none of
            // the preset's routes.
            error = "unknown parameter id '" + id + "'";
            return false;
        }
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(value)));
    }
    for (const Route& r : preset.routes) {
        // Slots count from 0 and depth ids from 1, so slot 0 takes its depth from mod1_depth.
        processor.setModRouteFromUi(r.slot, velorin::RouteSlot{true, r.source, r.destination});
        if (auto* depth = tree.getParameter("mod" + juce::String(r.slot + 1) + "_depth"))
            depth->setValueNotifyingHost(depth->convertTo0to1(static_cast<float>(r.depth)));
    }
    return true;
}

bool applyPreset(VelorinAudioProcessor& processor, const Preset& preset, double rate, int block, std::string& error) {
    processor.releaseResources();
    // After a failure the processor stays released and unprepared, so it must not be played.
    if (!loadPreset(processor, preset, error)) return false;
    processor.setPlayConfigDetails(0, 2, rate, block);
    processor.prepareToPlay(rate, block);
    return true;
}

std::vector<Event> chordScore(const std::vector<int>& notes, double velocity, double hold) {
    // The floor of 1 matters because MIDI reads a note-on of velocity 0 as a note-off; 0.8 becomes
    // 102.
    const int midiVelocity = std::clamp(int(std::lround(velocity * 127.0)), 1, 127);
    std::vector<Event> score;
    for (int note : notes) score.push_back({Event::NoteOn, 0.01, note, midiVelocity});
    for (int note : notes) score.push_back({Event::NoteOff, 0.01 + hold, note, 0});
    return score;
}

Take play(VelorinAudioProcessor& processor, const std::vector<int>& notes, double velocity, double hold, double tail,
          double rate, int block) {
    return play(processor, chordScore(notes, velocity, hold), 0.01 + hold + tail, rate, block);
}

Take play(VelorinAudioProcessor& processor, const std::vector<Event>& score, double seconds, double rate, int block) {
    Take take;
    take.audio.rate = rate;
    const auto total = std::int64_t(seconds * rate);
    // Each event at its sample, in score order within a sample.
    std::vector<std::pair<std::int64_t, juce::MidiMessage>> events;
    for (const Event& e : score) {
        const auto at = std::int64_t(std::llround(e.at * rate));
        switch (e.kind) {
            case Event::NoteOn: events.emplace_back(at, juce::MidiMessage::noteOn(1, e.number, juce::uint8(std::clamp(e.value, 1, 127)))); break;
            case Event::NoteOff: events.emplace_back(at, juce::MidiMessage::noteOff(1, e.number)); break;
            case Event::Controller: events.emplace_back(at, juce::MidiMessage::controllerEvent(1, e.number, e.value)); break;
            case Event::Pressure: events.emplace_back(at, juce::MidiMessage::channelPressureChange(1, e.value)); break;
        }
    }
    // The single cursor below needs ascending positions, and scores may be unordered: withControl
    // appends its pressure at 0.03 s behind the note-off.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    take.audio.left.reserve(std::size_t(std::max<std::int64_t>(total, 0)));
    take.audio.right.reserve(std::size_t(std::max<std::int64_t>(total, 0)));
    LfoClock lfos;
    const double started = threadCpuSeconds();
    std::size_t next = 0;
    for (std::int64_t from = 0; from < total; from += block) {
        // With 1000 samples and blocks of 512, the last block has 488.
        const int n = int(std::min<std::int64_t>(block, total - from));
        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        midi.clear();
        // Offsets count from the block's start: sample 480 in blocks of 256 falls at 224 of the
        // second. Negative times move to 0, and events at or past the total are not sent.
        for (; next < events.size() && events[next].first < from + n; ++next)
            midi.addEvent(events[next].second, int(std::max<std::int64_t>(0, events[next].first - from)));
        processor.processBlock(buffer, midi);
        lfos.after(processor.engine(), double(n) / rate);
        take.audio.left.insert(take.audio.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        take.audio.right.insert(take.audio.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + n);
        // One frequency per note-on in score order, repeats included, even for notes that start
        // later; a take without samples leaves the list empty.
        if (from == 0)
            for (const Event& e : score)
                if (e.kind == Event::NoteOn) take.expectedHz.push_back(vn_tuning_note_hz(processor.engine(), e.number));
    }
    take.cpuSeconds = threadCpuSeconds() - started;
    take.lfoHz = lfos.ratesHz();
    return take;
}

}  // namespace bank_audition
