#pragma once
// Where a render's finished file goes.

#include <filesystem>
#include <string>

namespace velorin_render {

// Resolves `-o PATH` (relative to the working directory) to the regular file the render replaces
// or creates. A symbolic link is followed to the file it finally names, so the finished file is
// renamed into place there and the link stays. Refuses a folder, a device, a FIFO or a socket,
// and a path whose folder does not exist, with a one-line reason that names the file as `what`
// ("state '...'"; empty for the render's own file).
bool resolveOutputTarget(const std::string& path, std::filesystem::path& target, std::string& error,
                         const std::string& what = "");

}  // namespace velorin_render
