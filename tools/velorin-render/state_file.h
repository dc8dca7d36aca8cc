#pragma once
// Saved plug-in states as files: --state restores one before rendering, --save-state writes one.

#include <string>
#include <vector>

class VelorinAudioProcessor;

namespace velorin_render {

// Restores the state in `path` into the processor. Refuses an unreadable file, one larger than a
// state can be, one of a newer format than this build's, and one the processor does not take as a
// state, with a one-line reason.
bool loadStateFile(const std::string& path, VelorinAudioProcessor& processor, std::string& error);

// Writes the processor's state to `path` (see output_target.h); the file appears only when
// complete (unfinished_file.h: the names of a killed run's leftovers removed are added to
// `removedLeftovers`).
bool saveStateFile(const std::string& path, VelorinAudioProcessor& processor, std::string& error,
                   std::vector<std::string>& removedLeftovers);

}  // namespace velorin_render
