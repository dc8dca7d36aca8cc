#pragma once
// The engine's parameter registry as JSON, parsed once per process from a throw-away engine and
// shared read-only by every instance (its host parameters) and every editor (the page's ready
// message). Void when no engine could be made.

#include <juce_core/juce_core.h>

namespace velorin {

// Parsed on the first call, on whichever thread makes it; never changed after.
const juce::var& sharedRegistry();

}  // namespace velorin
