/*
 * Turns a host's byte block into an XML tree, or null. readStateXml checks the header, bounds the
 * text, tests its encoding and has Scanner walk it; juce::parseXML sees only text that passed all
 * of these. Scanner makes one forward pass without recursion: its helpers share the cursor p_,
 * nesting is a mere counter, and the first failed step ends the scan.
 */
#include "StateXml.h"

#include <cstdint>
#include <cstring>

namespace velorin {

namespace {

constexpr std::uint32_t kMagic = 0x21324356;  // "VC2!" read as a little-endian uint32

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes above 127 are not name characters, so a non-ASCII name is refused, while attribute values
// may hold such text.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

// The text needs no terminating zero: each read is preceded by a check against end_.
class Scanner {
public:
    Scanner(const char* text, std::size_t length) : p_(text), end_(text + length) {}

    bool plainDocument() {
        skipSpace();
        if (startsWith("<?xml")) {
            if (!skipPast("?>")) return false;
            skipSpace();
        }
        // Stray text before the first element is refused.
        if (p_ == end_ || *p_ != '<') return false;
        int depth = 0;
        do {
            if (!markup(depth)) return false;
            // An empty first element gets here too, as it leaves the depth at 0.
            if (depth == 0) return true;  // the first element is complete; the parser reads no further
            while (p_ != end_ && *p_ != '<') ++p_;  // text between elements
        } while (p_ != end_);
        return false;  // unclosed elements
    }

private:
    // One tag at p_, which points at '<'.
    bool markup(int& depth) {
        ++p_;
        // One test turns away comments, CDATA, document types and processing instructions, which
        // all begin with one of these two characters.
        if (p_ == end_ || *p_ == '!' || *p_ == '?') return false;
        if (*p_ == '/') {
            // A closing tag with nothing open fails. Its name is not compared with the opening
            // one; only nesting is counted.
            if (depth == 0 || !skipPast(">")) return false;
            --depth;
            return true;
        }
        if (!name()) return false;
        for (;;) {
            skipSpace();
            if (p_ == end_) return false;
            // Opens and closes at once, so the depth does not change.
            if (*p_ == '/') {  // an empty element
                ++p_;
                if (p_ == end_ || *p_ != '>') return false;
                ++p_;
                return true;
            }
            if (*p_ == '>') {
                ++p_;
                // The 32nd open element passes, the 33rd fails.
                return ++depth <= kMaxStateDepth;
            }
            if (!name()) return false;
            skipSpace();
            if (p_ == end_ || *p_++ != '=') return false;
            skipSpace();
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
            // Only the same quote character ends the value, so angle brackets and the other quote
            // inside it are not taken for markup.
            const char quote = *p_++;
            while (p_ != end_ && *p_ != quote) ++p_;
            if (p_ == end_) return false;
            ++p_;
        }
    }

    bool name() {
        const char* start = p_;
        while (p_ != end_ && isNameChar(*p_)) ++p_;
        return p_ != start;
    }
    void skipSpace() {
        while (p_ != end_ && isSpace(*p_)) ++p_;
    }
    bool startsWith(const char* s) const {
        const std::size_t n = std::strlen(s);
        return std::size_t(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
    }
    // On failure the cursor has already moved, so callers must give up, not retry.
    bool skipPast(const char* s) {
        const std::size_t n = std::strlen(s);
        for (; std::size_t(end_ - p_) >= n; ++p_)
            if (std::memcmp(p_, s, n) == 0) {
                p_ += n;
                return true;
            }
        return false;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

bool isPlainXml(const char* text, std::size_t length) { return Scanner(text, length).plainDocument(); }

std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes) {
    // Eight header bytes and at least one of text; this also keeps the subtraction below from
    // wrapping.
    if (data == nullptr || sizeInBytes < 9) return nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Assembled byte by byte, so neither the machine's byte order nor the block's alignment
    // matters.
    auto le32 = [](const std::uint8_t* b) {
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    };
    if (le32(bytes) != kMagic) return nullptr;
    const std::uint32_t declared = le32(bytes + 4);
    if (declared < 1) return nullptr;
    // The declared length may exceed what was handed over: 500 declared in a 108-byte block reads
    // 100.
    std::size_t length = std::min<std::size_t>(declared, std::size_t(sizeInBytes) - 8);
    const char* text = reinterpret_cast<const char*>(bytes + 8);
    // Text ends at the first zero byte, even if the declared length counts further.
    if (const void* zero = std::memchr(text, 0, length)) length = std::size_t(static_cast<const char*>(zero) - text);
    // Cheapest test first; the scan relies on a non-empty, bounded text.
    if (length == 0 || !juce::CharPointer_UTF8::isValidString(text, int(length)) || !isPlainXml(text, length)) return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text, int(length)));
}

}  // namespace velorin
