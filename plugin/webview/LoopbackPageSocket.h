#pragma once
// One page socket of the pages' server (LoopbackServerImpl.h): a WebSocket that carries JSON text
// both ways, once its page has proved itself (within kTokenDeadlineMs, or it is cut off). A page
// that stops reading has its display frames replaced by newer ones while they wait, and is cut off
// once megabytes wait for it; a socket the server closes gets a moment to answer the close and is
// then cut off. Server thread only.

#include <chrono>
#include <deque>
#include <set>

#include "LoopbackServerImpl.h"

namespace velorin {

struct LoopbackServer::Impl::PageSocket : std::enable_shared_from_this<PageSocket>, loopback::Connections::Unproven {
    using Clock = std::chrono::steady_clock;

    PageSocket(Impl& s, loopback::tcp::socket socket);
    ~PageSocket() override;
    void evict() override { cut(); }

    // Completes the handshake of the request that asked for the socket, then reads.
    void accept(const Request& req);
    void read();
    // stream: the display stream the text is a frame of, or empty. A newer frame replaces one of
    // its stream still waiting, so a page that falls behind is sent the latest, not every one.
    void send(std::string text, std::string_view stream = {});
    // Closes once the message being written has gone; the page learns why from the close frame.
    // What else waits was meant for a page this one no longer is. A page that does not answer the
    // close within kCloseGrace is cut off.
    void close(loopback::websocket::close_reason reason);
    // Ends the connection at once, without a close frame (the page is not reading); the pending
    // read ends with it, and with that the page.
    void cut();

    struct Queued {
        std::string text;
        std::string stream;
    };

    Impl& server;
    std::shared_ptr<State> session;    // once its page has proved itself
    std::shared_ptr<State> candidate;  // the session its page named, until then
    std::string challenge;             // what its page is to sign, once it has named its session
    loopback::websocket::stream<loopback::beast::tcp_stream> ws;
    loopback::beast::flat_buffer buffer;
    std::deque<Queued> outbox;     // the front is being written while `writing`
    std::size_t queuedBytes = 0;   // of the outbox's texts
    Clock::time_point progressAt;  // when the page last took a message, or the outbox began to fill
    loopback::net::steady_timer grace, stall, deadline;
    std::set<std::int64_t> pending;  // evaluations sent here and not yet answered
    bool writing = false;
    bool stallWatched = false;
    bool counted = true;  // holds one of the server's connections
    bool detached = false;
    bool closing = false;
    loopback::websocket::close_reason closeReason;

private:
    void write();
    // Checks, once kBehindTime has passed, whether a page this far behind took anything meanwhile.
    void watchStall();
    void sendClose();
    // Keeps only the message being written, whose buffer the write still uses.
    void dropWaiting();
    void releaseSlot();
};

}  // namespace velorin
