#pragma once
// The files the command line names to read: a MIDI file, a state, a patch.

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace velorin_render {

// The file `path` names (relative to the working folder), or nothing with the tool's one-line
// error ("cannot read <what> '<path>': ...") where it is missing, a folder, or not a regular file
// (a device, a FIFO, a socket), found without opening it.
std::optional<juce::File> existingInputFile(const std::string& path, const std::string& what, std::string& error);

}  // namespace velorin_render
