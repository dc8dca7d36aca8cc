#include "JsonText.h"

namespace velorin::json_text {

void makeStrict(std::string& text) {
    // A text without "\a" holds no BEL; one with it may hold only an escaped backslash before an
    // "a", which the walk tells apart.
    if (text.find("\\a") == std::string::npos) return;
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] == 'a')
            out += "\\u0007";
        else
            out.append(text, i, 2);
        ++i;
    }
    text.swap(out);
}

namespace {

juce::String strict(const juce::String& juceJson) {
    if (!juceJson.contains("\\a")) return juceJson;
    auto text = juceJson.toStdString();
    makeStrict(text);
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

juce::String oneLine(const juce::var& value) { return strict(juce::JSON::toString(value, true)); }

juce::String multiLine(const juce::var& value) { return strict(juce::JSON::toString(value, false)); }

}  // namespace velorin::json_text
