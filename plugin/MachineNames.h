#pragma once
// Whether a link's host leads back to the player's own machine (or its local link), whatever the
// name looks like. Two checks: the names this machine takes for itself without asking anyone
// ("localhost" and the names below it and below "localhost.localdomain", the machine's own host
// name, and every name its hosts file gives a loopback or unspecified address), and where the
// name's resolver sends it (a public name may answer 127.0.0.1, as "127.0.0.1.nip.io" does).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::machine_names {

// Whether `host` (any letter case) is such a name, by the given hosts file text and host name.
bool namesThisMachine(std::string_view host, std::string_view hostsFile, std::string_view machineName);

// The same, by this machine's own /etc/hosts and host name as they are now.
bool namesThisMachine(std::string_view host);

// Whether an address (IPv4 or IPv6 as text, an IPv6 zone after "%" allowed) is loopback,
// unspecified or link-local, IPv4 ones within IPv6 (mapped or compatible) included. Text that is no
// address counts as local: it cannot be shown to lead elsewhere.
bool isLocalAddress(std::string_view address);

// A name's addresses as text, or none when it did not resolve within `limit`.
using Resolver = std::function<std::optional<std::vector<std::string>>(const std::string& host, std::chrono::milliseconds limit)>;

// The system's resolver, waited for up to `limit`; a lookup still running then is abandoned.
std::optional<std::vector<std::string>> systemResolve(const std::string& host, std::chrono::milliseconds limit);

// How long a link's name may take to resolve.
inline constexpr std::chrono::milliseconds kResolveLimit{2000};

// Whether `host` (a name, an IPv4 address, or an IPv6 one with or without its brackets) resolves in
// time to at least one address and to none that is local. It waits for the resolver: never call it
// on the message thread or a server's.
bool resolvesElsewhere(const std::string& host, const Resolver& resolve, std::chrono::milliseconds limit = kResolveLimit);

// The resolver links are checked with: the system's, or the one a ScopedResolver installed.
Resolver linkResolver();

// Installs a resolver for link checks while it lives (tests: no network, names of their own).
class ScopedResolver {
public:
    explicit ScopedResolver(Resolver resolve);
    ~ScopedResolver();
    ScopedResolver(const ScopedResolver&) = delete;
    ScopedResolver& operator=(const ScopedResolver&) = delete;

private:
    Resolver previous_;
};

}  // namespace velorin::machine_names
