#pragma once
// Hands a link to the system's browser without a shell in between.

#include <juce_core/juce_core.h>

namespace velorin {

// Opens a link that passed velorin_update::httpsLink. On Linux the desktop's opener, "xdg-open"
// found on PATH, is started by fork and exec with the link as its one argument (JUCE's own
// launcher there runs the link through /bin/sh); elsewhere JUCE's launcher, which uses no shell.
// False when the opener could not be started.
bool openInBrowser(const juce::String& link);

}  // namespace velorin
