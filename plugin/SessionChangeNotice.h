#pragma once
// When to tell the host that the player changed the session in the editor. The host keeps one
// "changed since saved" mark, so one notice per burst of changes is enough: a patch load is
// hundreds of page messages that the page sends over a second or more, with pauses while it
// rebuilds its panel. The first change is told at the editor's next tick; the changes that follow
// ride on it until the session has been quiet for kQuietTicks ticks (about 2 s), or until the host
// has saved or restored the state, which clears its mark: then the next change is told again.

#include <atomic>
#include <cstdint>

namespace velorin {

class SessionChangeNotice {
public:
    static constexpr int kQuietTicks = 60;

    // Message thread: a change the host's saved state holds.
    void note() noexcept { ++changes_; }

    // Any thread (the host saves and restores from whichever it likes): the host's state and ours
    // agree again.
    void hostSynced() noexcept { synced_.store(true, std::memory_order_release); }

    // Message thread, once per editor tick: true when the host is to be told now.
    bool tellNow() noexcept {
        if (synced_.exchange(false, std::memory_order_acq_rel)) told_ = false;
        if (changes_ == seenAtLastTick_) {
            if (told_ && ++quietTicks_ >= kQuietTicks) told_ = false;
            return false;
        }
        seenAtLastTick_ = changes_;
        quietTicks_ = 0;
        if (told_) return false;
        told_ = true;
        return true;
    }

private:
    std::uint32_t changes_ = 0;         // message thread
    std::uint32_t seenAtLastTick_ = 0;  // message thread: changes_ as the previous tick found it
    int quietTicks_ = 0;                // message thread: ticks since then without a change
    bool told_ = false;                 // message thread: the host has heard of the burst going on
    // Written: the host's save and restore (any thread); exchanged: the editor's tick.
    std::atomic<bool> synced_{false};
};

}  // namespace velorin
