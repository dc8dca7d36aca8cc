#include "JsonLimits.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velorin::json_limits {

namespace {

const juce::String kTooDeep = "nested deeper than " + juce::String(kMaxDepth) + " levels";
const juce::String kTooManyKeys = "more than " + juce::String(kMaxDistinctKeys) + " distinct keys";
const juce::String kObjectsTooLarge = "objects with too many keys";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Counts one more key of an object that already holds `before`; false once a limit is passed.
template <typename Key, typename Set>
bool addKey(std::int64_t& before, std::int64_t& work, Set& distinct, Key key, juce::String& error) {
    work += before++;
    if (work > kMaxKeyWork) {
        error = kObjectsTooLarge;
        return false;
    }
    distinct.insert(key);
    if (distinct.size() > static_cast<std::size_t>(kMaxDistinctKeys)) {
        error = kTooManyKeys;
        return false;
    }
    return true;
}

// The value of the four hexadecimal digits of a "\uXXXX" escape at `at`, or -1.
int escapedUnit(std::string_view t, std::size_t at) {
    if (t.compare(at, 2, "\\u") != 0 || at + 6 > t.size()) return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = t[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool isLowSurrogate(int unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// Whether the text holds an escape JUCE's parser reads wrongly: "\u0000" or a high surrogate.
bool hasMisreadEscape(std::string_view t) {
    for (auto at = t.find("\\u"); at != std::string_view::npos; at = t.find("\\u", at + 2)) {
        const int unit = escapedUnit(t, at);
        if (unit == 0 || isHighSurrogate(unit)) return true;
    }
    return false;
}

// The text with what JUCE's parser reads wrongly rewritten inside strings. "\u0000" becomes
// "\u001a" (its strings cannot hold NUL). An escaped surrogate pair, which is what JUCE's own
// writer makes of a character beyond 16 bits, becomes that character in UTF-8: read as escapes, it
// would be two characters of half a character each. A lone surrogate stays as it is.
std::string withReadableEscapes(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    char quote = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (quote == 0) {
            if (c == '"' || c == '\'') quote = c;
            out += c;
        } else if (c == '\\' && i + 1 < t.size()) {
            const int unit = escapedUnit(t, i);
            const int next = isHighSurrogate(unit) ? escapedUnit(t, i + 6) : -1;
            if (unit == 0) {
                out += "\\u001a";
                i += 5;
            } else if (isLowSurrogate(next)) {
                const auto character = juce::juce_wchar(0x10000 + ((unit - 0xd800) << 10) + (next - 0xdc00));
                out += juce::String::charToString(character).toStdString();
                i += 11;
            } else {
                out += c;
                out += t[++i];
            }
        } else {
            if (c == quote) quote = 0;
            out += c;
        }
    }
    return out;
}

}  // namespace

juce::String textError(std::string_view t) {
    struct Level {
        bool object;
        std::int64_t keys;
    };
    std::vector<Level> levels;
    std::unordered_set<std::string_view> distinct;
    std::int64_t work = 0;
    juce::String error;
    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n;) {
        const char c = t[i];
        if (c == '"' || c == '\'') {  // the parser also reads single-quoted strings
            const std::size_t start = ++i;
            while (i < n && t[i] != c) i += t[i] == '\\' ? 2 : 1;
            const auto text = t.substr(start, std::min(i, n) - start);
            ++i;
            std::size_t next = i;
            while (next < n && isSpace(t[next])) ++next;
            // Only a double-quoted string directly inside an object and before a colon is a key.
            const bool key = c == '"' && next < n && t[next] == ':' && !levels.empty() && levels.back().object;
            if (key && !addKey(levels.back().keys, work, distinct, text, error)) return error;
            continue;
        }
        if (c == '{' || c == '[') {
            if (levels.size() == static_cast<std::size_t>(kMaxDepth)) return kTooDeep;
            levels.push_back({c == '{', 0});
        } else if ((c == '}' || c == ']') && !levels.empty()) {
            levels.pop_back();
        }
        ++i;
    }
    return {};
}

juce::String valueError(const juce::var& value) {
    std::vector<std::pair<const juce::var*, int>> pending{{&value, 1}};
    std::unordered_set<const void*> distinct;  // pooled identifiers share their text
    std::int64_t work = 0;
    juce::String error;
    while (!pending.empty()) {
        const auto [v, depth] = pending.back();
        pending.pop_back();
        const auto descend = [&](const juce::var& child) {
            if (child.getDynamicObject() == nullptr && child.getArray() == nullptr) return true;
            if (depth == kMaxDepth) return false;
            pending.emplace_back(&child, depth + 1);
            return true;
        };
        if (auto* object = v->getDynamicObject()) {
            std::int64_t keys = 0;
            for (const auto& property : object->getProperties()) {
                if (!addKey(keys, work, distinct, property.name.getCharPointer().getAddress(), error)) return error;
                if (!descend(property.value)) return kTooDeep;
            }
        } else if (auto* array = v->getArray()) {
            for (const auto& element : *array)
                if (!descend(element)) return kTooDeep;
        }
    }
    return {};
}

bool parseUtf8(std::string_view utf8, juce::var& result, juce::String& error) {
    error = textError(utf8);
    if (error.isNotEmpty()) return false;
    const auto parsed = !hasMisreadEscape(utf8)
                            ? juce::JSON::parse(juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size())), result)
                            : juce::JSON::parse(juce::String::fromUTF8(withReadableEscapes(utf8).c_str()), result);
    if (parsed.failed()) {
        error = parsed.getErrorMessage();
        return false;
    }
    return true;
}

bool parse(const juce::String& text, juce::var& result, juce::String& error) {
    return parseUtf8(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()), result, error);
}

}  // namespace velorin::json_limits
