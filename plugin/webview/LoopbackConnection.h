#pragma once
// One HTTP connection of the pages' server (LoopbackServerImpl.h): it reads a request, has the
// server route and answer it, and reads the next, or hands its socket to a page socket. A
// connection that has shown no token gets a short while to do so, and is the first to be closed
// when too many have not. Server thread only.

#include <array>
#include <optional>

#include "LoopbackRequest.h"
#include "LoopbackServerImpl.h"

namespace velorin {

struct LoopbackServer::Impl::HttpSession : std::enable_shared_from_this<HttpSession>, loopback::Connections::Unproven {
    HttpSession(Impl& s, loopback::tcp::socket socket);
    ~HttpSession() override;

    // Closes the connection to make room; its pending read ends, and with it the session.
    void evict() override;
    void read();

private:
    // Hands the socket over to a page socket, whose page proves itself over it.
    void openPageSocket(const Request& req);
    void refuse(const Request& req);
    void respond(Response res);
    void shutdown();
    // A head that could not be read: says in words why, since the browser shows it, and what to clear.
    void refuseHead(loopback::http::status status, std::string words);
    // Reads what is left of the request until the browser closes its side, the time is up or too
    // much came; the connection then closes with nothing unread.
    void drain();

    Impl& server;
    loopback::beast::tcp_stream stream;
    loopback::beast::flat_buffer buffer;
    std::optional<loopback_request::Parser> parser;
    Response response;
    std::array<char, 16384> scratch;
    std::size_t drained = 0;
};

}  // namespace velorin
