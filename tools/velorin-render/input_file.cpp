#include "input_file.h"

namespace velorin_render {

std::optional<juce::File> existingInputFile(const std::string& path, const std::string& what, std::string& error) {
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    const std::string cannot = "cannot read " + what + " '" + path + "': ";
    if (file.isDirectory()) {
        error = cannot + "it is a folder";
        return std::nullopt;
    }
    if (!file.existsAsFile()) {
        error = cannot + "no such file";
        return std::nullopt;
    }
    return file;
}

}  // namespace velorin_render
