#pragma once
// JSON text as the plug-in writes it: JUCE's writer, with the one escape it writes that JSON has
// not. It writes BEL as "\a", which a strict parser (the page's JSON.parse among them) refuses;
// here it becomes "\u0007". Every other control character already leaves JUCE's writer as JSON's
// own short escape (\b \f \n \r \t) or as \u00XX.

#include <juce_core/juce_core.h>

#include <string>

namespace velorin::json_text {

// One line, as sent to the page.
juce::String oneLine(const juce::var& value);
// JUCE's multi-line form (its line ends are "\r\n").
juce::String multiLine(const juce::var& value);

// Mends JSON text that JUCE's writer produced. Outside strings that text holds no backslash, so
// each backslash starts an escape.
void makeStrict(std::string& juceJsonUtf8);

}  // namespace velorin::json_text
