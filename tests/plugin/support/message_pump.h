#pragma once
// Runs the message thread's queue from a test that is itself on the message thread, until a
// condition holds or the time is up.

#include <juce_events/juce_events.h>

#include <functional>

namespace juce {
// JUCE's own single step of the message loop (what runDispatchLoop repeats).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace velorin::test {

inline bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32(timeoutMs);
    while (!done()) {
        if (juce::Time::getMillisecondCounter() > end) return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    }
    return true;
}

}  // namespace velorin::test
