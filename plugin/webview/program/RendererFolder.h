#pragma once
// Whether the folder of the module WebKit loads into the page's renderer may be used. WebKit loads
// every module in the folder it is given, into the process that runs the page: a folder another
// user could write to, or that holds anything but the one module the bundle ships, would let
// someone else's code run there. Such a folder is not used, and the page goes without the module.

#include <string>

#ifndef VELORIN_RENDERER_MODULE
#define VELORIN_RENDERER_MODULE "libvelorin-renderer-release.so"
#endif

namespace velorin::webview_program {

// The module's file name in the folder.
inline constexpr const char* kRendererModule = VELORIN_RENDERER_MODULE;

// Empty when `folder` may be given to WebKit: a folder (not a link) and, in it, the module alone,
// a file (not a link); each ours or the system's (root's), and writable by no one else. Otherwise why
// not, in words for the trace.
std::string rendererFolderRefusal(const std::string& folder);

}  // namespace velorin::webview_program
