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

}  // namespace velorin::loopback
