/*
 * Draws random hexadecimal secrets, compares them without stopping at the first difference, finds
 * them in a Cookie header, and signs messages with a key. cookieHolds leaves each comparison to
 * sameToken, and proofOf builds HMAC from two SHA-256 passes. The functions keep no state between
 * calls.
 */
#include "LoopbackSecrets.h"

#include <juce_cryptography/juce_cryptography.h>

#include <array>
#include <cstdint>
#include <random>

namespace velorin::loopback {

std::string randomHex(std::size_t chars) {
    std::random_device device;  // the system's entropy source
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    while (out.size() < chars) {
        // Each 32-bit word yields up to eight digits, lowest four bits first; for 12 chars the
        // second word gives four and the rest of it is dropped.
        const auto word = std::uint32_t(device());
        for (int nibble = 0; nibble < 8 && out.size() < chars; ++nibble) out += hex[(word >> (4 * nibble)) & 15u];
    }
    return out;
}

bool sameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned diff = 0;
    // Differences are gathered rather than returned at once, so the time doesn't show where the
    // first one lies.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= unsigned(std::uint8_t(a[i]) ^ std::uint8_t(b[i]));
    return diff == 0;
}

bool cookieHolds(std::string_view header, std::string_view name, std::string_view token) {
    // A match doesn't end the loop, and a later cookie of the same name with another value can't
    // undo it.
    bool found = false;
    while (!header.empty()) {
        const auto end = header.find(';');
        auto pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            found = sameToken(pair.substr(name.size() + 1), token) || found;
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return found;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

std::string proofOf(std::string_view keyHex, std::string_view message) {
    // The key (at most SHA-256's block of 64 bytes) padded with zeros, then masked for each pass.
    std::array<std::uint8_t, 64> inner{}, outer{};
    // Two digits make one byte, so "0a1" fills a single byte with 10 and its odd last digit is
    // ignored.
    for (std::size_t i = 0; i < inner.size() && 2 * i + 1 < keyHex.size(); ++i)
        inner[i] = std::uint8_t(hexValue(keyHex[2 * i]) * 16 + hexValue(keyHex[2 * i + 1]));
    outer = inner;
    for (auto& b : inner) b ^= 0x36u;
    for (auto& b : outer) b ^= 0x5cu;
    juce::MemoryBlock first(inner.data(), inner.size());
    first.append(message.data(), message.size());
    // The second pass hashes the 32 raw bytes of this digest, not its hexadecimal text.
    const auto digest = juce::SHA256(first).getRawData();
    juce::MemoryBlock second(outer.data(), outer.size());
    second.append(digest.getData(), digest.getSize());
    return juce::SHA256(second).toHexString().toStdString();
}

}  // namespace velorin::loopback
