#pragma once
// The host parameters, built from the engine's registry JSON: one per registry entry, in registry
// order, so host parameter i is engine parameter i. Two hand-kept id lists pick the toggles and
// the plain integers; an entry with choices becomes a choice, any other a linear float. A registry
// that disagrees with these rules is a broken build: one line on stderr, then abort.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velorin {

using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

bool isBoolParamId(const juce::String& id);
bool isPlainIntParamId(const juce::String& id);

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const juce::String& id, const juce::String& name, float min,
                                                          float max, float def, const juce::String& unit,
                                                          const juce::StringArray& choices);

// Builds one parameter per entry of the JSON array, then aborts unless there were `expectedCount`.
ParameterLayout parameterLayoutFromRegistry(const char* registryJson, int expectedCount);

}  // namespace velorin
