#pragma once
// Hands a link to the system's browser without a shell in between.

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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

// Opens links on a thread of its own once their host resolves, in time, to addresses none of which
// is this machine's or its local link's (machine_names::resolvesElsewhere, with linkResolver()): a
// name may look public and still lead back to the player's own machine, and the message thread
// never waits for a resolver. A few links wait their turn; more asked for meanwhile are dropped.
class CheckedLinkOpener {
public:
    using Open = std::function<void(const juce::String& link)>;
    static constexpr std::size_t kMaxWaiting = 4;

    // open: what a link that passed is handed to (the system's browser unless a test says otherwise).
    explicit CheckedLinkOpener(Open open = nullptr);
    // Waits for the link being checked, at most the resolver's limit; those waiting are dropped.
    ~CheckedLinkOpener();
    CheckedLinkOpener(const CheckedLinkOpener&) = delete;
    CheckedLinkOpener& operator=(const CheckedLinkOpener&) = delete;

    // Any thread: a link that passed velorin_update::httpsLink. False when it was dropped.
    bool open(const juce::String& link);

private:
    void run();
    const Open open_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<juce::String> waiting_;  // guarded by lock_
    bool stopping_ = false;             // guarded by lock_
    std::thread thread_;                // started by the first link
};

}  // namespace velorin
