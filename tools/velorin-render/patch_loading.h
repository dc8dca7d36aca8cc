#pragma once
// Factory patches by name and patch files saved by the editor, loaded into the processor as the
// editor loads them: read by the patch library's reader, migrated and expanded by the page's own
// code (patch_script.h), then every route slot and every value but the machine's own preferences
// written as the page writes them, and the patch's name kept for the saved state.

#include <string>
#include <vector>

class VelorinAudioProcessor;

namespace velorin_render {

// The factory patches, one line each: category and name, in the patch browser's order.
bool listFactoryPatches(std::string& listing, std::string& error);

// Loads the factory patch named `name` (letter case aside). False with a one-line reason; what the
// editor would only report (a setting that could not be carried over) goes to `notes`.
bool loadFactoryPatch(const std::string& name, VelorinAudioProcessor& processor, std::string& error,
                      std::vector<std::string>& notes);

// Loads the patch file at `path`, relative to the working folder.
bool loadPatchFile(const std::string& path, VelorinAudioProcessor& processor, std::string& error,
                   std::vector<std::string>& notes);

}  // namespace velorin_render
