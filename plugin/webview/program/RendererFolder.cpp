/*
 * Tests the folder, then the module in it, then the folder's other entries; the first failure ends
 * the check and its reason is returned.
 */
#include "RendererFolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace velorin::webview_program {

namespace {

// Why a folder or file may not be used: another user's, or writable by others.
std::string ownershipRefusal(const std::string& path, const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return path + " belongs to another user";
    // Mode 0755 passes; 0775 is refused for its group write bit, whichever group that is.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write to " + path;
    return {};
}

}  // namespace

std::string rendererFolderRefusal(const std::string& folder) {
    struct stat st {};
    // lstat describes a link itself, not its target, so a link fails the type test below.
    if (::lstat(folder.c_str(), &st) != 0) return folder + " is missing";
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (auto why = ownershipRefusal(folder, st); !why.empty()) return why;
    const auto module = folder + "/" + kRendererModule;
    if (::lstat(module.c_str(), &st) != 0) return module + " is missing";
    if (!S_ISREG(st.st_mode)) return module + " is not a file";
    if (auto why = ownershipRefusal(module, st); !why.empty()) return why;
    DIR* entries = ::opendir(folder.c_str());
    if (entries == nullptr) return folder + " cannot be read";
    std::string other;
    while (const dirent* e = ::readdir(entries)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 || std::strcmp(e->d_name, kRendererModule) == 0)
            continue;
        // Copied out, because the entry's storage is no longer valid once the folder is closed.
        other = e->d_name;
        break;
    }
    ::closedir(entries);
    if (!other.empty()) return folder + " holds " + other + " beside the module";
    return {};
}

}  // namespace velorin::webview_program
