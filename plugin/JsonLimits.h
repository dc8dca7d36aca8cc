#pragma once
// The limits on JSON that comes from outside the plug-in (the page's messages, patch files, the
// sidecar, the release document), checked in one pass over the text before JUCE's parser sees it.
// That parser recurses once per level of nesting; each key it adds searches the keys its object
// already holds; and every distinct key enters a process-wide sorted pool. Without limits a small
// hostile text exhausts a stack or costs minutes.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string_view>

namespace velorin::json_limits {

inline constexpr int kMaxDepth = 128;
// Distinct key texts in one document. The largest the page sends: a sidecar's 4096 favourites and
// as many acknowledgements, beside the registry's parameter ids.
inline constexpr int kMaxDistinctKeys = 16384;
// The comparisons adding every key costs: the sum, over every object, of the keys before each
// key. A migration of 330 patches of 900 values each fits; the worst text that fits parses in
// well under a second.
inline constexpr std::int64_t kMaxKeyWork = std::int64_t(1) << 28;

// Why the text must not be parsed; empty when it may be.
juce::String textError(std::string_view utf8);

// Why a value built in memory breaks the same rules; empty when it keeps them. Walks without
// recursion, so a value of any depth is measured safely.
juce::String valueError(const juce::var& value);

// Parses an object or array within the limits. A string's "\u0000" (JSON.stringify writes NUL so,
// and JUCE's strings cannot hold it) is read as U+001A, the substitute character: it stays a control
// character, refused wherever control characters are. An escaped surrogate pair (JUCE's writer puts
// every character beyond 16 bits so) is read as the one character it stands for. On failure error
// says why.
bool parse(const juce::String& text, juce::var& result, juce::String& error);
bool parseUtf8(std::string_view utf8, juce::var& result, juce::String& error);

}  // namespace velorin::json_limits
