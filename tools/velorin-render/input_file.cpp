/*
 * Checks with stat() that a path leads to a regular file before anything opens it, and turns each
 * refusal into a one-line error for the caller.
 */
#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace velorin_render {

std::optional<juce::File> existingInputFile(const std::string& path, const std::string& what, std::string& error) {
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    const std::string cannot = "cannot read " + what + " '" + path + "': ";
    struct stat info {};
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0) {
        // ENOTDIR means that a part of the path before the last is not a folder, so it reads as a
        // missing file too.
        error = cannot + (errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno));
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        error = cannot + "it is a folder";
        return std::nullopt;
    }
    // A device, a FIFO or a socket could block the read or never end it.
    if (!S_ISREG(info.st_mode)) {
        error = cannot + "it is not a regular file";
        return std::nullopt;
    }
    return file;
}

}  // namespace velorin_render
