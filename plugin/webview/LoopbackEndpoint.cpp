/*
 * Draws random loopback endpoints and tries to listen at each in turn until one holds, first
 * widening the choice of port, or falling back to the default address, as failures require.
 */
#include "LoopbackEndpoint.h"

#include <boost/asio/error.hpp>

#include <cstdint>
#include <random>

namespace velorin::loopback_endpoint {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

bool listenAt(tcp::acceptor& acceptor, const tcp::endpoint& at, boost::system::error_code& ec) {
    acceptor.open(at.protocol(), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) return true;
    // Closed again so that the next attempt can open it; ec keeps the reason for the failure.
    boost::system::error_code ignored;
    acceptor.close(ignored);
    return false;
}

}  // namespace

tcp::endpoint draw() {
    std::random_device device;  // the system's entropy source
    const auto host = std::uint32_t(device()), port = std::uint32_t(device());
    // A low byte of 0 gives 1, 253 gives 254 and 255 wraps to 2, so the last part is never 0 or
    // 255.
    const std::uint32_t address = (127u << 24) | (host & 0x00ffff00u) | (1u + (host & 0xffu) % 254u);
    return {net::ip::address_v4(address), std::uint16_t(kFirstPort + port % (kLastPort - kFirstPort + 1))};
}

Listening listen(tcp::acceptor& acceptor, boost::system::error_code& error) {
    bool onlyDefault = false;
    for (int attempt = 0; attempt < kAttempts + kAnyPortAttempts; ++attempt) {
        const bool anyPort = attempt >= kAttempts;
        auto at = draw();
        if (onlyDefault) at.address(net::ip::address_v4::loopback());
        if (anyPort) at.port(0);
        if (listenAt(acceptor, at, error))
            return onlyDefault ? Listening::defaultAddress : anyPort ? Listening::anyPort : Listening::drawn;
        // Holds for the remaining attempts, whose ports are still drawn.
        if (error == boost::system::errc::address_not_available) onlyDefault = true;
    }
    return Listening::failed;
}

}  // namespace velorin::loopback_endpoint
