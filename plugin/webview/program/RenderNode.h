#pragma once
// Whether the machine has a GPU the web engine can draw with: a DRM render node ("renderD...") in
// the folder that this process may open for reading and writing. Without one the engine draws on
// the CPU, and compositing the page's layers through a software OpenGL then costs several times
// what drawing the page straight into its window does.

#include <string>

namespace velorin::webview_program {

bool hasRenderNode(const std::string& folder = "/dev/dri");

}  // namespace velorin::webview_program
