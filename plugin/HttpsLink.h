#pragma once
// The one rule for a link the plug-in hands to the system's browser, whether the page asks to
// open it or a release document names it: a well-formed https address of plain ASCII.

#include <juce_core/juce_core.h>

#include <optional>

namespace velorin_update {

// The link as it may be opened, or none. Refused: anything but "https://" (any letter case) and a
// host name, IPv4 or bracketed IPv6 address with an optional port; a host on the player's own
// machine (localhost, the names the machine takes for itself, 127.0.0.0/8, 0.0.0.0/8, [::1], in any
// form a browser reads); user information
// before the host; control characters, white space and any character outside ASCII; characters a URL never
// holds unencoded (such as quotes, backslashes, braces and back-ticks) and a "%" without two
// hexadecimal digits. The URL characters that shells treat specially and URLs seldom need raw
// ($ ' ( ) * !) come back percent-encoded; everything else is kept as written.
std::optional<juce::String> httpsLink(const juce::String& text);

}  // namespace velorin_update
