/*
 * Lists a folder until one renderD entry passes the access check; a folder that cannot be opened
 * counts as having none.
 */
#include "RenderNode.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>

namespace velorin::webview_program {

bool hasRenderNode(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
        // access() tests the real user and group, not the effective ones.
        if (::access((folder + "/" + entry->d_name).c_str(), R_OK | W_OK) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace velorin::webview_program
