#pragma once
// Hands a link to the system's browser without a shell in between.

#include <juce_core/juce_core.h>

namespace velorin {

// Opens a link that passed velorin_update::httpsLink. On Linux the desktop's opener, "xdg-open"
// found on PATH, is started by fork and exec with the link as its one argument (JUCE's own
// launcher there runs the link through /bin/sh); elsewhere JUCE's launcher, which uses no shell.
// False when the opener could not be started.
bool openInBrowser(const juce::String& link);

// How often links may be opened: a few at once, then one a second. A page asking for links by the
// hundred starts the desktop's browser a few times, not a hundred.
class LinkRate {
public:
    static constexpr double kBurst = 3.0;
    static constexpr double kPerSecond = 1.0;
    // Whether a link may be opened at `nowSeconds` (a steady clock), and if so counts it.
    bool take(double nowSeconds);

private:
    double tokens_ = kBurst;
    double last_ = 0.0;
    bool started_ = false;
};

// The one every editor of the process asks, on the message thread.
LinkRate& pageLinkRate();

}  // namespace velorin
