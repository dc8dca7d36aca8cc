#pragma once
// The processor that the calling thread created last through the plug-in's entry
// (createPluginFilter). A format's own entry code asks JUCE's wrapper for an instance, then finds
// the wrapper's processor here (plugin/lv2/Lv2Entry.cpp).

#include <juce_audio_processors/juce_audio_processors.h>

namespace velorin {

void noteCreatedProcessor(juce::AudioProcessor& processor);
// The processor noted last on this thread, which is then forgotten; null when none was.
juce::AudioProcessor* takeCreatedProcessor();

}  // namespace velorin
