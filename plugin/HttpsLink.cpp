/*
 * Turns text into an https link that can be opened, or refuses it. httpsLink first bars bytes
 * outside printable ASCII, then cuts out the authority, the host and port up to the first "/", "?"
 * or "#", and has isAuthority judge it through isHostName and isOwnMachine. The rest of the link
 * is rebuilt one character at a time. No name is resolved here: a host counts as this machine by
 * its spelling, its address or the names MachineNames knows.
 */
#include "HttpsLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "MachineNames.h"

namespace velorin_update {

namespace {

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Labels of letters, digits and "-" joined by single dots.
bool isHostName(std::string_view h) {
    if (h.empty()) return false;
    std::size_t label = 0;
    for (const char c : h) {
        if (c == '.') {
            // A dot with no label before it: a leading dot, or the second of two as in "a..b".
            if (label == 0) return false;
            label = 0;
        } else if (isAlnum(c) || c == '-') {
            ++label;
        } else {
            return false;
        }
    }
    return label > 0;
}

// Whether a host names the player's own machine: a name the machine takes for itself
// (MachineNames.h), an IPv4 address of 127.0.0.0/8 or 0.0.0.0/8 in any form a browser reads
// (127.1, 2130706433, 0x7f000001), and the IPv6 loopback and unspecified addresses, IPv4 ones
// within included. A host that ends in a number but is no address a browser reads counts too: no
// browser would open it.
bool isOwnMachine(std::string_view host) {
    std::string lower(host);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (!lower.empty() && lower.front() == '[') {
        in6_addr v6{};
        // isAuthority passes the brackets along, and they are cut off here. Bracketed text that is
        // no IPv6 address, such as "[1:2]", counts as this machine and so is refused.
        if (::inet_pton(AF_INET6, lower.substr(1, lower.size() - 2).c_str(), &v6) != 1) return true;
        if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
        if (!IN6_IS_ADDR_V4MAPPED(&v6) && !IN6_IS_ADDR_V4COMPAT(&v6)) return false;
        return v6.s6_addr[12] == 127 || v6.s6_addr[12] == 0;
    }
    if (velorin::machine_names::namesThisMachine(lower)) return true;
    // Without a dot rfind gives npos, and npos + 1 wraps to 0, so the whole host is its own last
    // label.
    const auto last = std::string_view(lower).substr(lower.rfind('.') + 1);
    const bool endsInNumber = last.find_first_not_of("0123456789") == std::string_view::npos ||
                              (last.rfind("0x", 0) == 0 && last.find_first_not_of("0123456789abcdef", 2) == std::string_view::npos);
    if (!endsInNumber) return false;
    in_addr v4{};
    // inet_aton reads the short, octal and hexadecimal forms that inet_pton refuses: 2130706433 is
    // 0x7f000001, whose top byte is 127.
    if (::inet_aton(lower.c_str(), &v4) == 0) return true;
    const auto first = std::uint8_t(ntohl(v4.s_addr) >> 24);
    return first == 127 || first == 0;
}

bool isAuthority(std::string_view a) {
    if (a.empty()) return false;
    std::string_view host = a, port;
    if (a.front() == '[') {
        const auto close = a.find(']');
        // The shortest address is "[::]", with its closing bracket at index 3.
        if (close == std::string_view::npos || close < 3) return false;
        for (const char c : a.substr(1, close - 1))
            if (!isHex(c) && c != ':' && c != '.') return false;
        host = {};
        if (close + 1 < a.size()) {
            if (a[close + 1] != ':') return false;
            port = a.substr(close + 2);
            if (port.empty()) return false;
        }
    } else if (const auto colon = a.find(':'); colon != std::string_view::npos) {
        host = a.substr(0, colon);
        port = a.substr(colon + 1);
        if (port.empty()) return false;
    }
    // User information fails here, as the "@" of "user@host" fits no host name; "user:pw@host"
    // fails below, where "pw@host" is no port.
    if (a.front() != '[' && !isHostName(host)) return false;
    if (isOwnMachine(a.front() == '[' ? a.substr(0, a.find(']') + 1) : host)) return false;
    // Checked before the digits are added up, so number stays at or below 99999 and cannot
    // overflow.
    if (port.size() > 5) return false;
    long number = 0;
    for (const char c : port) {
        if (!isDigit(c)) return false;
        number = number * 10 + (c - '0');
    }
    return port.empty() || (number >= 1 && number <= 65535);
}

}  // namespace

std::optional<juce::String> httpsLink(const juce::String& text) {
    const std::string s = text.toStdString();
    for (const char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return std::nullopt;
    constexpr std::string_view scheme = "https://";
    if (s.size() <= scheme.size() || !text.startsWithIgnoreCase(juce::String(scheme.data()))) return std::nullopt;

    const auto authorityEnd = s.find_first_of("/?#", scheme.size());
    const auto authority = std::string_view(s).substr(scheme.size(), authorityEnd == std::string::npos
                                                                          ? std::string::npos
                                                                          : authorityEnd - scheme.size());
    if (!isAuthority(authority)) return std::nullopt;

    std::string out = s.substr(0, scheme.size() + authority.size());
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = out.size(); i < s.size(); ++i) {
        const char c = s[i];
        if (isAlnum(c) || std::string_view("-._~/?#:@&+,;=").find(c) != std::string_view::npos) {
            out += c;
        } else if (std::string_view("$'()*!").find(c) != std::string_view::npos) {
            // The two halves of the byte become its digits: "'" is 0x27 and comes out as "%27".
            out += '%';
            out += hex[(static_cast<unsigned char>(c) >> 4) & 15];
            out += hex[static_cast<unsigned char>(c) & 15];
        } else if (c == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
            // An escape already present is copied whole, so "%2f" stays "%2f" and its "%" is not
            // encoded again.
            out.append(s, i, 3);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return juce::String(out);
}

}  // namespace velorin_update
