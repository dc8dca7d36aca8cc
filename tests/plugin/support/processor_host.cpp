/*
 * Plays the host for a processor, directly on the caller's thread. Setting or reading a parameter
 * goes through the parameter tree and throws on an unknown id, so a misspelt one can't pass
 * unnoticed. Rendering cuts a timeline into blocks and hands each to processBlock with silent
 * input. Nothing here calls prepareToPlay, so that has to come before the first block.
 */
#include "processor_host.h"

#include <algorithm>
#include <stdexcept>

#include "capi.h"

namespace velorin::test {

void setParam(VelorinAudioProcessor& p, const char* id, float value) {
    auto* parameter = p.parameterTree().getParameter(id);
    if (parameter == nullptr) throw std::runtime_error(std::string("no parameter ") + id);
    // The notifying call takes 0 to 1, so the raw value is first mapped through the parameter's
    // own range.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

float param(VelorinAudioProcessor& p, const char* id) {
    auto* raw = p.parameterTree().getRawParameterValue(id);
    if (raw == nullptr) throw std::runtime_error(std::string("no parameter ") + id);
    return raw->load();
}

int paramIndex(const char* id) {
    // Made on the first call and kept until the process ends; it serves only these lookups.
    static vn_handle registry = vn_create(44100.0);
    return vn_param_index(registry, id);
}

std::vector<std::vector<float>> runBlock(VelorinAudioProcessor& p, int n, const std::vector<Event>& events, int channels) {
    // Input and output share one buffer, so it must hold all inputs even when fewer channels are
    // returned.
    juce::AudioBuffer<float> buffer(std::max(channels, p.getTotalNumInputChannels()), n);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const Event& e : events) midi.addEvent(e.bytes.data(), int(e.bytes.size()), e.position);
    p.processBlock(buffer, midi);
    std::vector<std::vector<float>> out;
    for (int ch = 0; ch < channels; ++ch) out.emplace_back(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + n);
    return out;
}

std::vector<float> renderInBlocks(VelorinAudioProcessor& p, int total, int block, const std::vector<Event>& events) {
    std::vector<float> out;
    out.reserve(std::size_t(total));
    for (int from = 0; from < total; from += block) {
        // With total 1000 and block 256 the last block has 232 samples; an event at 300 lands in
        // the second block at position 44.
        const int n = std::min(block, total - from);
        std::vector<Event> inBlock;
        for (const Event& e : events)
            if (e.position >= from && e.position < from + n) inBlock.push_back({e.position - from, e.bytes});
        const auto channels = runBlock(p, n, inBlock);
        out.insert(out.end(), channels[0].begin(), channels[0].end());
    }
    return out;
}

juce::MemoryBlock blobOf(const juce::XmlElement& xml) {
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

juce::MemoryBlock blobOf(const juce::String& xmlText) {
    const auto xml = juce::parseXML(xmlText);
    if (xml == nullptr) throw std::runtime_error("test XML does not parse");
    return blobOf(*xml);
}

juce::MemoryBlock stateOf(VelorinAudioProcessor& p) {
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

}  // namespace velorin::test
