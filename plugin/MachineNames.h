#pragma once
// The host names this machine takes for itself without asking anyone: "localhost" and the names
// below it and below "localhost.localdomain", the machine's own host name, and every name its hosts
// file gives a loopback or unspecified address. A link to one of them leads back to the player's
// own machine, whatever the name looks like.

#include <string>
#include <string_view>

namespace velorin_update {

// Whether `host` (any letter case) is such a name, by the given hosts file text and host name.
bool namesThisMachine(std::string_view host, std::string_view hostsFile, std::string_view machineName);

// The same, by this machine's own /etc/hosts and host name as they are now.
bool namesThisMachine(std::string_view host);

}  // namespace velorin_update
