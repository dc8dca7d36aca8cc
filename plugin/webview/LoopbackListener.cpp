#include "LoopbackListener.h"

#include <boost/asio/error.hpp>

#include <chrono>
#include <stdexcept>

#include "EditorTrace.h"
#include "LoopbackEndpoint.h"

namespace velorin::loopback {

namespace {

constexpr auto kAcceptPause = std::chrono::milliseconds(200);

}  // namespace

Listener::Listener(boost::asio::io_context& io) : acceptor_(io), pause_(io) {
    // An origin drawn anew for each process (LoopbackEndpoint.h): the page keeps nothing in the
    // browser's storage of its origin (PageStorage.h), so nothing ties it to one.
    boost::system::error_code error;
    const auto listening = loopback_endpoint::listen(acceptor_, error);
    if (listening == loopback_endpoint::Listening::failed)
        throw std::runtime_error("no port of this machine's loopback address could be had for its page (" + error.message() +
                                 "): other programs hold every one it tried");
    if (listening == loopback_endpoint::Listening::defaultAddress)
        editorTrace("the page's server listens on 127.0.0.1: this system has no other loopback address", true);
    if (listening == loopback_endpoint::Listening::anyPort)
        editorTrace("the page's server listens at a port the system gave: other programs hold every one it drew", true);
    const auto endpoint = acceptor_.local_endpoint();
    address_ = endpoint.address().to_string();
    port_ = endpoint.port();
    host_ = address_ + ":" + std::to_string(port_);
    origin_ = "http://" + host_;
}

void Listener::start(Accepted accepted) {
    accepted_ = std::move(accepted);
    accept();
}

void Listener::close() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    pause_.cancel();
}

void Listener::accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
        if (ec == boost::asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, most likely: wait for some to close instead of trying at once.
            pause_.expires_after(kAcceptPause);
            pause_.async_wait([this](boost::system::error_code waited) {
                if (!waited) accept();
            });
            return;
        }
        // Each answer and push leaves as soon as it is written: with Nagle's rule, the tail of a large
        // message (the ready call, a document) waited for the browser's delayed acknowledgement.
        boost::system::error_code nodelay;
        socket.set_option(boost::asio::ip::tcp::no_delay(true), nodelay);
        accepted_(std::move(socket));
        accept();
    });
}

}  // namespace velorin::loopback
