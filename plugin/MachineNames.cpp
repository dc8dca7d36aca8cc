/*
 * Tells whether a host leads back to this machine, in two ways. namesThisMachine goes by names
 * alone: the localhost names, the machine's own name and the hosts file. resolvesElsewhere looks
 * the host up through a Resolver and passes it only if isLocalAddress holds for none of the
 * addresses found. The resolver is systemResolve unless a ScopedResolver has put another in its
 * place; that slot and the list of abandoned lookups are process-wide, each with its own mutex. A
 * lookup that fails or times out counts against the host.
 */
#include "MachineNames.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

namespace velorin::machine_names {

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
    // The added dot keeps the match to whole labels: "a.localhost" counts, "mylocalhost" does not.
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
    // The last byte of the buffer stays zero, so a name cut short still ends. On failure the name
    // is empty, and the overload above then skips that comparison.
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    std::ifstream file("/etc/hosts");
    std::string hosts;
    char chunk[65536];
    while (hosts.size() < kMaxHostsBytes && file.read(chunk, sizeof chunk).gcount() > 0) hosts.append(chunk, std::size_t(file.gcount()));
    return namesThisMachine(host, hosts, name);
}

namespace {

bool isLocalV4(std::uint32_t hostOrder) {
    const auto first = std::uint8_t(hostOrder >> 24), second = std::uint8_t(hostOrder >> 16);
    return first == 127 || first == 0 || (first == 169 && second == 254);
}

}  // namespace

bool isLocalAddress(std::string_view text) {
    const std::string address(text.substr(0, text.find('%')));  // the zone names an interface, not a host
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return isLocalV4(ntohl(v4.s_addr));
    in6_addr v6{};
    // Text that is no address counts as local, so resolvesElsewhere refuses the host.
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return true;
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6)) return true;
    if (!IN6_IS_ADDR_V4MAPPED(&v6) && !IN6_IS_ADDR_V4COMPAT(&v6)) return false;
    const auto* b = v6.s6_addr;
    return isLocalV4(std::uint32_t(b[12]) << 24 | std::uint32_t(b[13]) << 16 | std::uint32_t(b[14]) << 8 | b[15]);
}

namespace {

// A lookup the system runs on threads of its own (glibc's asynchronous getaddrinfo), so that one
// that takes too long can be left behind without a thread of ours waiting on it.
struct Lookup {
    std::string name;
    addrinfo hints{};
    gaicb request{};
    // Points into this same object, so a Lookup must stay where it was made; systemResolve holds
    // it by unique_ptr and moves only the pointer.
    gaicb* list[1] = {&request};
    ~Lookup() {
        if (request.ar_result != nullptr) ::freeaddrinfo(request.ar_result);
    }
};

// Lookups abandoned while the system still ran them: their memory is the system's until it is done.
std::mutex abandonedLock;
std::vector<std::unique_ptr<Lookup>>& abandoned() {
    static std::vector<std::unique_ptr<Lookup>> lookups;
    return lookups;
}

void reapAbandoned() {
    const std::lock_guard lock(abandonedLock);
    auto& lookups = abandoned();
    // Erasing an entry frees its addresses through ~Lookup. This runs at the start of each
    // systemResolve, so a finished lookup stays until the next one begins.
    std::erase_if(lookups, [](const std::unique_ptr<Lookup>& l) { return ::gai_error(&l->request) != EAI_INPROGRESS; });
}

}  // namespace

// No value means the lookup could not start or ran out of time; an empty list means it ended
// without a usable address.
std::optional<std::vector<std::string>> systemResolve(const std::string& host, std::chrono::milliseconds limit) {
    reapAbandoned();
    auto lookup = std::make_unique<Lookup>();
    lookup->name = host;
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    if (::getaddrinfo_a(GAI_NOWAIT, lookup->list, 1, nullptr) != 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = EAI_INPROGRESS;
    while ((status = ::gai_error(&lookup->request)) == EAI_INPROGRESS) {
        // gai_suspend may return early, on a signal for one, so the time left is worked out afresh
        // each turn. 1500 ms left becomes 1 s and 500000000 ns.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{time_t(ns / 1000000000), long(ns % 1000000000)};
        const gaicb* const waiting[1] = {&lookup->request};
        ::gai_suspend(waiting, 1, &wait);
    }
    if (status == EAI_INPROGRESS) {
        // A request the system is already working on cannot be cancelled and may still write to
        // this memory, so the Lookup is parked until reapAbandoned finds it done.
        if (::gai_cancel(&lookup->request) != EAI_CANCELED) {
            const std::lock_guard lock(abandonedLock);
            abandoned().push_back(std::move(lookup));
        }
        return std::nullopt;
    }
    if (status != 0) return std::vector<std::string>{};
    std::vector<std::string> addresses;
    for (auto* a = lookup->request.ar_result; a != nullptr; a = a->ai_next) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) addresses.emplace_back(text);
    }
    return addresses;
}

bool resolvesElsewhere(const std::string& hostText, const Resolver& resolve, std::chrono::milliseconds limit) {
    auto host = hostText;
    // The system's lookup takes "::1", not the bracketed form a URL holds.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || !resolve) return false;
    const auto addresses = resolve(host, limit);
    if (!addresses || addresses->empty()) return false;
    // One local address among several is enough to refuse, as the browser may pick that one.
    for (const auto& a : *addresses)
        if (isLocalAddress(a)) return false;
    return true;
}

namespace {

std::mutex resolverLock;
Resolver& installed() {
    static Resolver resolver;
    return resolver;
}

}  // namespace

Resolver linkResolver() {
    const std::lock_guard lock(resolverLock);
    // Returns a copy, so the lookup itself runs with the lock released. An empty slot stands for
    // systemResolve.
    return installed() ? installed() : Resolver(systemResolve);
}

ScopedResolver::ScopedResolver(Resolver resolve) {
    const std::lock_guard lock(resolverLock);
    // The resolver replaced is kept for the destructor to put back, so nested scopes must end in
    // reverse order.
    previous_ = std::exchange(installed(), std::move(resolve));
}

ScopedResolver::~ScopedResolver() {
    const std::lock_guard lock(resolverLock);
    installed() = std::move(previous_);
}

}  // namespace velorin::machine_names
