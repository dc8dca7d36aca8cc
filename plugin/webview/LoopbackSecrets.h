#pragma once
// The secrets a page session is known by (LoopbackServer.h): drawn from the system's entropy
// source, written as lower-case hexadecimal, and compared in a time that does not tell how much of
// a guess was right.

#include <cstddef>
#include <string>
#include <string_view>

namespace velorin::loopback {

// chars hexadecimal digits, 4 bits each.
std::string randomHex(std::size_t chars);

// Takes as long for every wrong token of the right length.
bool sameToken(std::string_view a, std::string_view b);

// Whether any cookie of that name in a Cookie header ("a=1; b=2") holds the token. Another server
// of this host may have set one of the same name for a wider path; the browser sends both.
bool cookieHolds(std::string_view header, std::string_view name, std::string_view token);

// Proof of holding a key without giving it away: HMAC-SHA-256 of the message under the key (both
// as they are written, the key in hexadecimal), in lower-case hexadecimal. The page and the server
// each prove they hold their session's key by signing the other's fresh challenge, each under a
// word of its own, so that neither signature can stand for the other's.
std::string proofOf(std::string_view keyHex, std::string_view message);

}  // namespace velorin::loopback
