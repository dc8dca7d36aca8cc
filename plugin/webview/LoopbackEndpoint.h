#pragma once
// Where the pages' server listens: an address of the loopback block (127.a.b.c) and a port, both
// drawn from the system's entropy source for each process. A page's origin is its host and port, and
// the browser keeps service workers, storage and cookies by origin (cookies by host alone). Drawn
// so, no other program on this machine can predict the editor's origin or hold it in wait (Linux
// hands out the ports of bind(0) in an order another program steers by holding the others), and
// nothing another page left in the player's browser applies to the editor's page.

#include <boost/asio/ip/tcp.hpp>

namespace velorin::loopback_endpoint {

// The dynamic range, where services never listen at a fixed number of their own.
inline constexpr unsigned kFirstPort = 49152;
inline constexpr unsigned kLastPort = 65535;
// Draws before giving up: each is taken only by chance.
inline constexpr int kAttempts = 64;
// Then drawn addresses at any port the system gives: another program may hold the whole range.
inline constexpr int kAnyPortAttempts = 4;

// 127.a.b.c with c from 1 to 254, and a port of the dynamic range.
boost::asio::ip::tcp::endpoint draw();

enum class Listening {
    drawn,          // at a drawn address and port
    anyPort,        // at a drawn address and a port the system gave: every port drawn was taken
    defaultAddress, // at 127.0.0.1: the system has no other loopback address
    failed,
};

// Opens, binds and listens at a drawn endpoint, drawing again while the one drawn is taken, then at
// any port of a drawn address. A system that answers that it has no such address (macOS, unless
// told otherwise) gets 127.0.0.1 instead. error: why the last try failed.
Listening listen(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& error);

}  // namespace velorin::loopback_endpoint
