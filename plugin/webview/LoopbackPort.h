#pragma once
// The port the pages' server listens at, remembered per user in a small file of the user's
// configuration folder, so that the pages' origin (and the browser storage kept under it) outlives
// one opening of the editor and one run of the host.

#include <juce_core/juce_core.h>

namespace velorin::loopback_port {

// "Velorin/editor-port" in the user's configuration folder: $XDG_CONFIG_HOME when it names an
// absolute folder, else ~/.config; on other systems the user's application data folder.
juce::File file();

// The port the file names, or 0 when it names none that may be used: a missing, unreadable or
// oversized file, anything but a regular file (a link is not followed), text other than one
// number in 1024..65535.
int read(const juce::File& f);

// Replaces the file's content with the port through a temporary file renamed over it (a link at
// its name is replaced, never followed), creating its folder, readable by the user only, first.
bool write(const juce::File& f, int port);

}  // namespace velorin::loopback_port
