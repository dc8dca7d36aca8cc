#pragma once
// What the plug-in and its web-view program (webview/program/) say to each other over one socket
// pair, one text line per message; the program's end stands on both its standard input and output.
// The program's only other link to the plug-in is the page's loopback session, which its browser
// opens like any other.
//
// Plug-in to program:
//   "open <address>"   load the page at this address (the session's entry, http://127.a.b.c:...)
//   end of input       close the window and end (the plug-in shut its end)
// Program to plug-in:
//   "window <id>"      the X11 window to embed (an XEmbed plug), once, before any load
//   "loaded"           a page load finished
//   "failed <why>"     it cannot show the page; it ends next
//
// The program is started as `<program> --parent <pid>`: it ends when that process does.

namespace velorin::webview_protocol {

inline constexpr const char* kOpen = "open ";
inline constexpr const char* kWindow = "window ";
inline constexpr const char* kLoaded = "loaded";
inline constexpr const char* kFailed = "failed ";
inline constexpr const char* kParentOption = "--parent";
// A line longer than this is dropped whole (an address is far shorter).
inline constexpr unsigned kMaxLine = 16384;
// The program's file name, beside the plug-in's binary in every bundle.
inline constexpr const char* kProgramName = "velorin-web-view";
// The folder beside it of the module it has WebKit load into the page's renderer.
inline constexpr const char* kRendererModules = "velorin-web-view-renderer";

}  // namespace velorin::webview_protocol
