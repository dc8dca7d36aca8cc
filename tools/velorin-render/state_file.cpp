#include "state_file.h"

#include <filesystem>
#include <optional>

#include "PluginProcessor.h"
#include "input_file.h"
#include "output_target.h"

namespace velorin_render {

namespace {

// Far above any state this plug-in writes (about 60 KB), far below a worry about memory.
constexpr juce::int64 kLargestState = 64 * 1024 * 1024;

}  // namespace

bool loadStateFile(const std::string& path, VelorinAudioProcessor& processor, std::string& error) {
    const std::optional<juce::File> found = existingInputFile(path, "state", error);
    if (!found) return false;
    const juce::File& file = *found;
    if (file.getSize() > kLargestState) {
        error = "'" + path + "' is not a saved Velorin state (it is far too large)";
        return false;
    }
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data)) {
        error = "cannot read state '" + path + "'";
        return false;
    }
    if (!processor.restoreState(data.getData(), static_cast<int>(data.getSize()))) {
        error = "'" + path + "' is not a saved Velorin state";
        return false;
    }
    return true;
}

bool saveStateFile(const std::string& path, VelorinAudioProcessor& processor, std::string& error) {
    std::filesystem::path resolved;
    if (!resolveOutputTarget(path, resolved, error, "state")) return false;
    const juce::File target(juce::String(resolved.string()));
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    juce::TemporaryFile temp(target, juce::TemporaryFile::useHiddenFile);
    if (!temp.getFile().replaceWithData(state.getData(), state.getSize()) || !temp.overwriteTargetFileWithTemporary()) {
        error = "cannot write state '" + path + "': the file could not be written";
        return false;
    }
    return true;
}

}  // namespace velorin_render
