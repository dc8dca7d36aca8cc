/*
 * Moves a plug-in state between a file and the processor. Loading narrows down in steps: the file
 * must exist, be of bounded size and be readable, and its format version is peeked from the raw
 * bytes before the processor is asked to restore it. Saving takes the state from the processor,
 * writes it to an unfinished file beside the target and renames that into place. Both return false
 * with a reason in `error`.
 */
#include "state_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "PluginProcessor.h"
#include "input_file.h"
#include "output_target.h"
#include "unfinished_file.h"

namespace velorin_render {

namespace {

// Far above any state this plug-in writes (about 60 KB), far below a worry about memory.
constexpr juce::int64 kLargestState = 64 * 1024 * 1024;

// The format version a state's root element names, read from the container's text without
// parsing it (a newer format may hold what this build's reader refuses); 0 when there is none.
int savedFormatVersion(const juce::MemoryBlock& data) {
    const auto* bytes = static_cast<const char*>(data.getData());
    // Eight bytes precede the text, so nine is the least size that leaves any of it to read.
    if (data.getSize() < 9 || std::memcmp(bytes, "VC2!", 4) != 0) return 0;
    // The root's start tag follows the declaration at once.
    const auto head = juce::String::fromUTF8(bytes + 8, static_cast<int>(std::min<std::size_t>(data.getSize() - 8, 512)));
    const int root = head.indexOfIgnoreCase("<VelorinState");
    if (root < 0) return 0;
    // Cut at the tag's end so a child element's attribute is never taken for the root's. With no
    // '>' in the 512 bytes the tag comes out empty and the result is 0.
    const juce::String tag = head.substring(root, head.indexOfChar(root, '>'));
    const int attribute = tag.indexOf("formatVersion=\"");
    // 15 is the length of `formatVersion="`; getIntValue stops at the closing quote, so
    // `formatVersion="3"` gives 3.
    return attribute < 0 ? 0 : tag.substring(attribute + 15).getIntValue();
}

bool writeInto(const UnfinishedFile& file, const juce::MemoryBlock& data) {
    // JUCE opens an existing file in place and appends, so the locked, still empty file is the one
    // filled.
    juce::FileOutputStream out(juce::File(juce::String(file.path().string())));
    // The stream buffers, so a full disk may show only after the flush; the status is read last.
    return out.openedOk() && out.write(data.getData(), data.getSize()) && (out.flush(), out.getStatus().wasOk());
}

}  // namespace

bool loadStateFile(const std::string& path, VelorinAudioProcessor& processor, std::string& error) {
    const std::optional<juce::File> found = existingInputFile(path, "state", error);
    if (!found) return false;
    const juce::File& file = *found;
    // Tested before loading, which also keeps the size within the int passed to restoreState.
    if (file.getSize() > kLargestState) {
        error = "'" + path + "' is not a saved Velorin state (it is far too large)";
        return false;
    }
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data)) {
        error = "cannot read state '" + path + "'";
        return false;
    }
    // A version of 0 means none was found; restoreState then decides.
    if (const int version = savedFormatVersion(data); version > VelorinAudioProcessor::kStateFormatVersion) {
        error = "'" + path + "' is a Velorin state of format " + std::to_string(version) + ", newer than this build reads (" +
                std::to_string(VelorinAudioProcessor::kStateFormatVersion) + ")";
        return false;
    }
    if (!processor.restoreState(data.getData(), static_cast<int>(data.getSize()))) {
        error = "'" + path + "' is not a saved Velorin state";
        return false;
    }
    return true;
}

bool saveStateFile(const std::string& path, VelorinAudioProcessor& processor, std::string& error,
                   std::vector<std::string>& removedLeftovers) {
    std::filesystem::path target;
    if (!resolveOutputTarget(path, target, error, "state")) return false;
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    UnfinishedFile unfinished(target);
    // Added before the checks below, as these files are gone even if the save fails.
    removedLeftovers.insert(removedLeftovers.end(), unfinished.removedLeftovers().begin(), unfinished.removedLeftovers().end());
    // Any failing step leaves the target as it was, and the destructor removes the unfinished
    // file.
    if (!unfinished.ok() || !writeInto(unfinished, state) || !unfinished.moveOntoTarget()) {
        error = "cannot write state '" + path + "': the file could not be written";
        return false;
    }
    return true;
}

}  // namespace velorin_render
