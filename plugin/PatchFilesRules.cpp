/*
 * Judges and converts the data that enters or leaves the patch library: ids, names, labels,
 * sidecar entries, version numbers and JSON text. Checks that return a text give the first broken
 * rule, and an empty text means accepted. Ids, favourite keys and factory ids all end in
 * isValidId(), after any "factory:" prefix is cut off. No call leaves state behind for the next.
 */
#include "PatchFilesRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "JsonLimits.h"
#include "JsonText.h"

namespace patch_files_detail {

int toInt32(const juce::var& v) {
    if (v.isDouble()) {
        // Converting an out-of-range double to int is undefined, so it is clamped first: 3e9 gives
        // 2147483647. NaN and the infinities give 0.
        const double d = static_cast<double>(v);
        if (!std::isfinite(d)) return 0;
        constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
        return static_cast<int>(juce::jlimit(lo, hi, d));
    }
    return static_cast<int>(v);
}

// Tab and line feed count as control characters; everything from 0x80 up passes.
bool isControlCharacter(juce::juce_wchar c) { return c < 0x20 || c == 0x7f; }

bool hasControlCharacter(const juce::String& s) {
    for (auto p = s.getCharPointer(); !p.isEmpty();)
        if (isControlCharacter(p.getAndAdvance())) return true;
    return false;
}

juce::String oneLineJson(const juce::var& v) { return velorin::json_text::oneLine(v); }

juce::String multiLineJson(const juce::var& v) { return velorin::json_text::multiLine(v); }

std::string fileBytes(const juce::String& formattedJson) {
    // Strings are escaped by the formatter, so every "\r\n" left in the text is a line end.
    return formattedJson.replace("\r\n", "\n").toStdString();
}

namespace {

// Keeps what is written up to a limit and only counts the rest.
class CappedOutput final : public juce::OutputStream {
public:
    explicit CappedOutput(juce::int64 limit) : limit_(limit) {}
    // Reports success even past the limit, so the formatter sees no failure; the caller must ask
    // over() afterwards.
    bool write(const void* data, size_t n) override {
        if (fits(n)) text_.append(static_cast<const char*>(data), n);
        return true;
    }
    bool writeRepeatedByte(juce::uint8 byte, size_t n) override {
        if (fits(n)) text_.append(n, static_cast<char>(byte));
        return true;
    }
    void flush() override {}
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return written_; }
    bool over() const { return written_ > limit_; }
    std::string& text() { return text_; }

private:
    // The count grows even for dropped pieces, so nothing is appended after a gap. With limit 10,
    // writes of 8, 5 and 1 bytes keep the first 8 and count 14.
    bool fits(size_t n) {
        written_ += static_cast<juce::int64>(n);
        return written_ <= limit_;
    }
    const juce::int64 limit_;
    juce::int64 written_ = 0;
    std::string text_;
};

}  // namespace

// The limit applies to the text with "\r\n" line ends, before the carriage returns go: 100 bytes
// with 10 line ends need a limit of 100, though 90 are returned. The size is checked again after
// makeStrict has worked on the text.
std::optional<std::string> fileBytesWithin(const juce::var& v, juce::int64 maxBytes) {
    CappedOutput out(maxBytes);
    juce::JSON::writeToStream(out, v, false);
    if (out.over()) return std::nullopt;
    // Strings are escaped by the formatter, so every carriage return left is part of a line end.
    auto& text = out.text();
    velorin::json_text::makeStrict(text);
    if (static_cast<juce::int64>(text.size()) > maxBytes) return std::nullopt;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    // text is a reference into out, so without the move the whole text would be copied.
    return std::move(text);
}

bool parseJson(const juce::String& text, juce::var& result, juce::String& error) {
    return velorin::json_limits::parse(text, result, error);
}

juce::String fnv1aHex(const juce::String& text) {
    std::uint32_t h = 0x811c9dc5u;
    for (const char* p = text.toRawUTF8(); *p != 0; ++p) {
        // Without the cast, a signed char from 0x80 up would be sign-extended and alter the upper
        // 24 bits too.
        h ^= static_cast<std::uint8_t>(*p);
        h *= 0x01000193u;
    }
    // Widened as unsigned, so the value is never negative. Padding restores leading zeros: 0x1a2b
    // becomes "00001a2b".
    return juce::String::toHexString(static_cast<juce::int64>(h)).paddedLeft('0', 8);
}

namespace {

bool isSlugChar(juce::juce_wchar c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Names that some systems reserve for devices in any folder.
bool isReservedDeviceName(const juce::String& s) {
    // Expects lower-case text, as slugFor() makes it.
    if (s == "con" || s == "prn" || s == "aux" || s == "nul") return true;
    return s.length() == 4 && (s.startsWith("com") || s.startsWith("lpt")) && s[3] >= '1' && s[3] <= '9';
}

}  // namespace

// A dash is only noted, then written before the next kept character, so none leads, trails or
// doubles: " Warm Pad #2!" gives "warm-pad-2". Different names can share a slug: "A b" and "a-B"
// both give "a-b".
juce::String slugFor(const juce::String& name) {
    juce::String slug;
    bool pendingDash = false;
    const auto lower = name.toLowerCase();
    for (auto p = lower.getCharPointer(); !p.isEmpty();) {
        const auto c = p.getAndAdvance();
        if (!isSlugChar(c)) {
            pendingDash = slug.isNotEmpty();
            continue;
        }
        if (pendingDash) slug << '-';
        pendingDash = false;
        slug << juce::String::charToString(c);
    }
    // The cut can fall just after a dash, which the loop then removes.
    slug = slug.substring(0, kMaxSlugChars);
    while (slug.endsWithChar('-')) slug = slug.dropLastCharacters(1);
    if (slug.isEmpty()) slug = "patch";
    if (isReservedDeviceName(slug)) slug = "patch-" + slug;
    return slug;
}

int bankVersionOf(const juce::var& bank) {
    if (!isJsonObject(bank)) return 0;
    // A key that is present wins whatever it holds: a null bankVersion reads as 0 and
    // schemaVersion is not tried.
    if (bank.hasProperty(key::bankVersion)) return toInt32(bank[key::bankVersion]);
    if (bank.hasProperty(key::schemaVersion)) return toInt32(bank[key::schemaVersion]);
    return 1;
}

// A colon is not allowed, so callers cut "factory:" off first. Dots alone are refused, since "."
// and ".." name folders in a path; "a.." passes.
bool isValidId(const juce::String& id) {
    const int n = id.length();
    if (n < 1 || n > kMaxIdChars) return false;
    bool allDots = true;
    for (auto p = id.getCharPointer(); !p.isEmpty();) {
        const auto c = p.getAndAdvance();
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '.' || c == '-';
        if (!allowed) return false;
        if (c != '.') allDots = false;
    }
    return !allDots;
}

juce::String labelError(const LabelRule& rule, const juce::var& value) {
    const juce::String k = rule.key;
    if (!value.isString()) return k + " must be a string";
    const auto s = value.toString();
    const int n = s.length();
    // A minimum of 0 lets an empty text through, so "teaches" may be empty while "bank" and
    // "category" may not.
    if (n < rule.minChars || n > rule.maxChars)
        return rule.minChars > 0 ? k + " must be 1 to " + juce::String(rule.maxChars) + " characters"
                                 : k + " must be at most " + juce::String(rule.maxChars) + " characters";
    if (hasControlCharacter(s)) return k + " contains a control character";
    if (k == "bank" && s.equalsIgnoreCase("My patches"))
        return "bank \"My patches\" is the default and is written by leaving the key out";
    return {};
}

juce::String factoryIdError(const juce::var& value) {
    if (!value.isString()) return "factoryId must be a string";
    const auto s = value.toString();
    // The prefix must stand exactly once: "factory:factory:x" fails on its second colon.
    if (!s.startsWith(kFactoryPrefix) || !isValidId(s.substring(kFactoryPrefix.length())))
        return "factoryId must be \"factory:\" followed by [A-Za-z0-9_.-]{1,64}";
    return {};
}

juce::String nameError(const juce::String& name) {
    // Counts characters, not UTF-8 bytes. The message spells the limit out, so it must change
    // together with kMaxNameChars.
    if (name.length() < 1 || name.length() > kMaxNameChars) return "name must be 1 to 120 characters";
    if (hasControlCharacter(name)) return "name contains a control character";
    return {};
}

bool isKeepableIdentity(const juce::String& id, const juce::String& name) {
    if (name.isNotEmpty() && nameError(name).isNotEmpty()) return false;
    // An empty id passes, but "factory:" alone does not, because nothing is left after the prefix.
    return id.isEmpty() || isValidId(id.startsWith(kFactoryPrefix) ? id.substring(kFactoryPrefix.length()) : id);
}

bool favKeyOk(const juce::String& key) {
    return isValidId(key.startsWith(kFactoryPrefix) ? key.substring(kFactoryPrefix.length()) : key);
}

bool favColorOk(const juce::var& value) {
    if (!value.isString()) return false;
    const auto s = value.toString();
    // The match is exact: "Gold" is refused, and the empty text is a valid value.
    for (const char* colour : {"", "gold", "red", "orange", "green", "blue", "purple"})
        if (s == colour) return true;
    return false;
}

bool ackHashOk(const juce::var& value) {
    if (!value.isString()) return false;
    const auto s = value.toString();
    // containsOnly also holds for an empty text, so the lower bound is needed.
    return s.length() >= 1 && s.length() <= kMaxAckHashChars && s.containsOnly("0123456789abcdefABCDEF");
}

juce::String bankEntryError(const juce::String& name, const juce::var& value) {
    // Keeps the message short however long the name is: 5000 characters are shown as 40 and "...".
    const auto shown = name.length() > kMaxBankNameChars ? name.substring(0, kMaxBankNameChars) + "..." : name;
    if (name.length() < 1 || name.length() > kMaxBankNameChars)
        return "banks: name must be 1 to 40 characters: " + shown;
    if (hasControlCharacter(name)) return "banks: control character in the name " + shown;
    if (name.equalsIgnoreCase("Factory") || name.equalsIgnoreCase("My patches"))
        return "banks: " + name + " is reserved";
    if (!isJsonObject(value)) return "banks: " + name + " must be an object";
    if (value.hasProperty(key::ships) && !value[key::ships].isBool())
        return "banks: ships for " + name + " must be true or false";
    return {};
}

// Builds a fresh object with "ships" alone, so other keys are dropped and a missing flag becomes
// false. The type of "ships" is not checked here; bankEntryError() does that.
juce::var bankFlags(const juce::var& value) {
    auto flags = newObject();
    const bool ships = isJsonObject(value) && value.hasProperty(key::ships) && static_cast<bool>(value[key::ships]);
    setKey(flags, key::ships, ships);
    return flags;
}

}  // namespace patch_files_detail
