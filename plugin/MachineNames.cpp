#include "MachineNames.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>

namespace velorin_update {

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A loopback or unspecified address, IPv4 (127.0.0.0/8, 0.0.0.0/8) or IPv6 (::1, ::, and those
// IPv4 ones within).
bool isOwnAddress(const std::string& address) {
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        const auto first = std::uint8_t(ntohl(v4.s_addr) >> 24);
        return first == 127 || first == 0;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
    return (IN6_IS_ADDR_V4MAPPED(&v6) || IN6_IS_ADDR_V4COMPAT(&v6)) && (v6.s6_addr[12] == 127 || v6.s6_addr[12] == 0);
}

// Whether a line of the hosts file ("address name alias... # comment") gives the host an address of
// this machine's own.
bool hostsLineNames(std::string line, const std::string& host) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string address, name;
    if (!(words >> address) || !isOwnAddress(address)) return false;
    while (words >> name)
        if (lowerCase(name) == host) return true;
    return false;
}

}  // namespace

bool namesThisMachine(std::string_view hostText, std::string_view hostsFile, std::string_view machineName) {
    const auto host = lowerCase(hostText);
    if (host.empty()) return false;
    for (const std::string_view own : {"localhost", "localhost.localdomain"})
        if (host == own || endsWith(host, "." + std::string(own))) return true;
    if (!machineName.empty() && host == lowerCase(machineName)) return true;
    std::istringstream lines{std::string(hostsFile)};
    for (std::string line; std::getline(lines, line);)
        if (hostsLineNames(line, host)) return true;
    return false;
}

bool namesThisMachine(std::string_view host) {
    // Lists that block names by sending them to 0.0.0.0 make hosts files of megabytes; far beyond
    // that, the rest is not read.
    constexpr std::size_t kMaxHostsBytes = std::size_t(64) << 20;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    std::ifstream file("/etc/hosts");
    std::string hosts;
    char chunk[65536];
    while (hosts.size() < kMaxHostsBytes && file.read(chunk, sizeof chunk).gcount() > 0) hosts.append(chunk, std::size_t(file.gcount()));
    return namesThisMachine(host, hosts, name);
}

}  // namespace velorin_update
