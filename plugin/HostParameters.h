#pragma once
// The host parameters, built from the engine's registry JSON: one per registry entry, in registry
// order, so host parameter i is engine parameter i. Two hand-kept id lists pick the toggles and
// the plain integers; an entry with choices becomes a choice, any other a linear float. A registry
// that disagrees with these rules is a broken build: one line on stderr, then abort. The entries
// are read once per process; each processor makes its own parameters from them.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace velorin {

using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

bool isBoolParamId(const juce::String& id);
bool isPlainIntParamId(const juce::String& id);

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const juce::String& id, const juce::String& name, float min,
                                                          float max, float def, const juce::String& unit,
                                                          const juce::StringArray& choices);

// One registry entry, as makeParameter takes it.
struct HostParameterSpec {
    juce::String id, name, unit;
    float min = 0.0f, max = 0.0f, def = 0.0f;
    juce::StringArray choices;
};
using HostParameterSpecs = std::vector<HostParameterSpec>;

// One description per entry of the parsed registry array, in order; none when it is not an array.
HostParameterSpecs hostParameterSpecsFromRegistry(const juce::var& registry);

// The specs of the shared registry: built on the first call, on whichever thread makes it, and
// read-only after, so every processor of the process reads the same ones.
const HostParameterSpecs& sharedHostParameterSpecs();

// Builds one parameter per description, then aborts unless there were `expectedCount`.
ParameterLayout parameterLayoutFromSpecs(const HostParameterSpecs& specs, int expectedCount);

// The same from registry text.
ParameterLayout parameterLayoutFromRegistry(const char* registryJson, int expectedCount);

}  // namespace velorin
