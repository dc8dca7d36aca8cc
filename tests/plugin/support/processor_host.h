#pragma once
// A small host for the processor tests: parameters by id, blocks with MIDI at exact positions,
// saved-state blobs, and a stand-in MTS-ESP master.

#include <array>
#include <vector>

#include "PluginProcessor.h"

namespace velorin::test {

// An MTS-ESP client whose master the test switches on and off and retunes.
class FakeMtsMaster final : public MtsEspClient {
public:
    void* registerClient() override {
        ++registered;
        return this;
    }
    void deregisterClient(void* client) override { deregistered += client == this ? 1 : 100; }
    bool hasMaster(void*) override {
        ++polls;
        return present;
    }
    double noteToFrequency(void*, int note, int) override { return hz[std::size_t(note & 127)]; }

    int registered = 0, deregistered = 0, polls = 0;
    bool present = false;
    std::array<double, 128> hz{};
};

// Sets a host parameter to a raw (not normalised) value, as a host's automation would.
void setParam(VelorinAudioProcessor& p, const char* id, float value);
float param(VelorinAudioProcessor& p, const char* id);
int paramIndex(const char* id);

struct Event {
    int position;
    std::vector<std::uint8_t> bytes;
};

// Runs one block of `n` samples with the events; returns the output channels.
std::vector<std::vector<float>> runBlock(VelorinAudioProcessor& p, int n, const std::vector<Event>& events = {},
                                         int channels = 2);

// Renders `total` samples in blocks of `block`, the events given at absolute sample positions;
// returns the first output channel.
std::vector<float> renderInBlocks(VelorinAudioProcessor& p, int total, int block, const std::vector<Event>& events);

// A state blob holding `xml` in the binary container.
juce::MemoryBlock blobOf(const juce::XmlElement& xml);
juce::MemoryBlock blobOf(const juce::String& xmlText);
// The saved state: everything a restore can change, as one comparable blob.
juce::MemoryBlock stateOf(VelorinAudioProcessor& p);

}  // namespace velorin::test
