#pragma once
// Patch bodies the page sends: the ordered checks before anything is written.

#include <juce_core/juce_core.h>

namespace patch_files_detail {

// On success body is the body to write. id is given back once the patch's id is a string, name once
// its name is.
bool validatePatch(const juce::var& patch, juce::var& body, juce::String& id, juce::String& name, juce::String& error);

}  // namespace patch_files_detail
