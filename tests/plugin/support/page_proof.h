/*
 * Computes SHA-256 over a byte string held in memory and builds a keyed proof on it, returned as
 * 64 hexadecimal digits. The key is decoded into one 64-byte block, from which two differently
 * masked blocks are made. The first is hashed with the message, the second with the raw digest of
 * that. Nothing is kept between calls.
 */
#pragma once
// The page's side of its socket's proof (LoopbackSecrets.h), written apart from the plug-in's, as a
// browser's own HMAC-SHA-256 is: tests that act as the page prove themselves with it and check the
// server's proof by it. SHA-256 as FIPS 180-4 gives it, HMAC as RFC 2104 does.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velorin::test {

inline std::array<std::uint8_t, 32> sha256(const std::string& bytes) {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
        0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
        0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
        0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
        0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
        0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    auto message = bytes;
    // Taken before padding, because the trailer holds the length of the original message in bits.
    const std::uint64_t bits = std::uint64_t(bytes.size()) * 8;
    // Padding fills whole 64-byte blocks: 3 bytes become 4, then 56 with zeros, then 64 with the
    // length. A 56-byte message has no room left for the length and grows to 128.
    message += char(0x80);
    while (message.size() % 64 != 56) message += char(0);
    for (int i = 7; i >= 0; --i) message += char(bits >> (8 * i));
    // n must stay within 1 to 31, since shifting a 32-bit value by 32 is undefined.
    const auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::uint32_t w[64];
        // Words are read most significant byte first. The first byte skips the still unset w[t],
        // and the cast keeps bytes from 0x80 up from sign-extending over the others.
        for (int t = 0; t < 16; ++t)
            for (int b = 0; b < 4; ++b) w[t] = (b == 0 ? 0 : w[t] << 8) | std::uint8_t(message[block + std::size_t(4 * t + b)]);
        for (int t = 16; t < 64; ++t) {
            const auto s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const auto s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t v[8];
        for (int i = 0; i < 8; ++i) v[i] = h[i];
        for (int t = 0; t < 64; ++t) {
            const auto t1 = v[7] + (rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25)) + ((v[4] & v[5]) ^ (~v[4] & v[6])) + k[t] + w[t];
            const auto t2 = (rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22)) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
            // Both sums are formed before this shift, as they need the old values; afterwards v[4]
            // holds the former v[3], to which t1 is added.
            for (int i = 7; i > 0; --i) v[i] = v[i - 1];
            v[4] += t1;
            v[0] = t1 + t2;
        }
        for (int i = 0; i < 8; ++i) h[i] += v[i];
    }
    std::array<std::uint8_t, 32> digest{};
    // Byte 5, for example, is h[1] >> 16, the second highest byte of the second word.
    for (int i = 0; i < 32; ++i) digest[std::size_t(i)] = std::uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

// HMAC-SHA-256 of the message under a key given in hexadecimal (at most 64 bytes), in lower-case
// hexadecimal.
inline std::string pageProof(std::string_view keyHex, std::string_view message) {
    // Setting bit 0x20 folds upper case into lower, so 'A' and 'a' both give 10; the input must be
    // hexadecimal digits.
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string inner(64, '\0'), outer(64, '\0');
    // Bytes past the key's end stay zero, which is the padding HMAC asks for with short keys.
    for (std::size_t i = 0; 2 * i + 1 < keyHex.size() && i < 64; ++i) inner[i] = char(nibble(keyHex[2 * i]) * 16 + nibble(keyHex[2 * i + 1]));
    outer = inner;
    for (auto& c : inner) c = char(c ^ 0x36);
    for (auto& c : outer) c = char(c ^ 0x5c);
    const auto first = sha256(inner + std::string(message));
    // The inner digest goes in as its 32 raw bytes, not as hexadecimal text.
    const auto mac = sha256(outer + std::string(first.begin(), first.end()));
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const auto b : mac) out += {hex[b >> 4], hex[b & 15]};
    return out;
}

}  // namespace velorin::test
