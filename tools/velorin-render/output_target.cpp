#include "output_target.h"

namespace velorin_render {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

}  // namespace

bool resolveOutputTarget(const std::string& path, fs::path& target, std::string& error, const std::string& what) {
    const std::string cannot = "cannot write " + (what.empty() ? "" : what + " ") + "'" + path + "': ";
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    for (int links = 0; !ec; ++links) {
        const fs::file_status status = fs::symlink_status(p, ec);
        if (ec || status.type() == fs::file_type::not_found) break;
        if (fs::is_symlink(status)) {
            if (links == kMaxLinks) {
                error = cannot + "too many levels of symbolic links";
                return false;
            }
            const fs::path to = fs::read_symlink(p, ec);
            p = to.is_absolute() ? to : p.parent_path() / to;
            continue;
        }
        if (fs::is_directory(status)) {
            error = cannot + "it is a folder";
            return false;
        }
        if (!fs::is_regular_file(status)) {
            error = cannot + "it is not a regular file";
            return false;
        }
        break;
    }
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        error = cannot + ec.message();
        return false;
    }
    // The folder is resolved as the system resolves it, so ".." after a linked folder means what
    // it means to the kernel.
    const fs::path folder = fs::canonical(p.parent_path(), ec);
    if (ec || !fs::is_directory(folder)) {
        error = cannot + "the folder does not exist";
        return false;
    }
    target = folder / p.filename();
    return true;
}

}  // namespace velorin_render
