#pragma once
// Saved plug-in states as files: --state restores one before rendering, --save-state writes one.

#include <string>

class VelorinAudioProcessor;

namespace velorin_render {

// Restores the state in `path` into the processor. Refuses an unreadable file, one larger than a
// state can be, and one the processor does not take as a state, with a one-line reason.
bool loadStateFile(const std::string& path, VelorinAudioProcessor& processor, std::string& error);

// Writes the processor's state to `path` (see output_target.h); the file appears only when
// complete.
bool saveStateFile(const std::string& path, VelorinAudioProcessor& processor, std::string& error);

}  // namespace velorin_render
