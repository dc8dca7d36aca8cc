#pragma once
// Where the pages' server listens, and its accept loop: an address and port drawn anew for each
// process (LoopbackEndpoint.h), and every connection accepted there handed on as it comes. Listens
// on construction; the loop runs on the thread that runs the context.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <string>

namespace velorin::loopback {

class Listener {
public:
    using Accepted = std::function<void(boost::asio::ip::tcp::socket)>;

    // Throws, saying why in words for the player, when it cannot listen.
    explicit Listener(boost::asio::io_context& io);

    // Accepts until closed, handing each connection to accepted (context's thread).
    void start(Accepted accepted);
    // Context's thread: stops accepting.
    void close();

    // "127.a.b.c", address + ":" + port, "http://" + host: fixed from construction, any thread.
    const std::string& address() const noexcept { return address_; }
    int port() const noexcept { return port_; }
    const std::string& host() const noexcept { return host_; }
    const std::string& origin() const noexcept { return origin_; }

private:
    void accept();

    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer pause_;
    Accepted accepted_;
    int port_ = 0;
    std::string address_, host_, origin_;
};

}  // namespace velorin::loopback
