#include "audition_render.h"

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

}  // namespace

bool applyPreset(VelorinAudioProcessor& processor, const Preset& preset, double rate, int block, std::string& error) {
    auto& tree = processor.parameterTree();
    processor.releaseResources();
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p)) ranged->setValueNotifyingHost(ranged->getDefaultValue());
    for (int slot = 0; slot < 64; ++slot) processor.setModRouteFromUi(slot, velorin::RouteSlot{});
    for (const auto& [id, value] : preset.values) {
        auto* parameter = tree.getParameter(juce::String(id));
        if (parameter == nullptr) {
            error = "unknown parameter id '" + id + "'";
            return false;
        }
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(value)));
    }
    for (const Route& r : preset.routes) {
        processor.setModRouteFromUi(r.slot, velorin::RouteSlot{true, r.source, r.destination});
        if (auto* depth = tree.getParameter("mod" + juce::String(r.slot + 1) + "_depth"))
            depth->setValueNotifyingHost(depth->convertTo0to1(static_cast<float>(r.depth)));
    }
    processor.setPlayConfigDetails(0, 2, rate, block);
    processor.prepareToPlay(rate, block);
    return true;
}

Take play(VelorinAudioProcessor& processor, const std::vector<int>& notes, double velocity, double hold, double tail,
          double rate, int block) {
    Take take;
    take.audio.rate = rate;
    const auto onAt = std::int64_t(0.01 * rate);
    const auto offAt = onAt + std::int64_t(hold * rate);
    const auto total = offAt + std::int64_t(tail * rate);
    const int midiVelocity = std::clamp(int(std::lround(velocity * 127.0)), 1, 127);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    take.audio.left.reserve(std::size_t(total));
    take.audio.right.reserve(std::size_t(total));
    const double started = threadCpuSeconds();
    for (std::int64_t from = 0; from < total; from += block) {
        const int n = int(std::min<std::int64_t>(block, total - from));
        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        midi.clear();
        for (int note : notes) {
            if (onAt >= from && onAt < from + n) midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(midiVelocity)), int(onAt - from));
            if (offAt >= from && offAt < from + n) midi.addEvent(juce::MidiMessage::noteOff(1, note), int(offAt - from));
        }
        processor.processBlock(buffer, midi);
        take.audio.left.insert(take.audio.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        take.audio.right.insert(take.audio.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + n);
        if (from == 0)
            for (int note : notes) take.expectedHz.push_back(vn_tuning_note_hz(processor.engine(), note));
    }
    take.cpuSeconds = threadCpuSeconds() - started;
    return take;
}

}  // namespace bank_audition
