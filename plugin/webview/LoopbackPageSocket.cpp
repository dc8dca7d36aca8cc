#include "LoopbackPageSocket.h"

namespace velorin {

using namespace loopback;

namespace {

// A patch file body fits many times over, and so does the largest browser store a page can move.
constexpr std::size_t kMaxPageMessage = 16u << 20;
// A page socket the server closes (a newer window took its place, the editor closed) gets this long
// to answer the close before its connection is cut.
constexpr auto kCloseGrace = std::chrono::seconds(2);
// A page that stops reading: its display frames supersede each other, its parameter pushes wait for
// its answers (the editor's), and beyond that what waits for it is bounded. It is cut off when more
// than kBehindBytes have waited kBehindTime without it taking a message, or at once beyond
// kMaxQueuedBytes (well above the largest burst a reading page gets: one patch list).
constexpr std::size_t kBehindBytes = 4u << 20;
constexpr auto kBehindTime = std::chrono::seconds(5);
constexpr std::size_t kMaxQueuedBytes = 64u << 20;

}  // namespace

LoopbackServer::Impl::PageSocket::PageSocket(Impl& s, tcp::socket socket)
    : server(s), ws(std::move(socket)), grace(s.io), stall(s.io), deadline(s.io) {
    server.connections.opened(*this);
}

LoopbackServer::Impl::PageSocket::~PageSocket() {
    releaseSlot();
    server.connections.proven(*this);
}

void LoopbackServer::Impl::PageSocket::accept(const Request& req) {
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // The live displays' frames are long runs of decimal numbers, tens of kilobytes ten times a
    // second; compressed (when the page's browser offers it) they take about a seventh of the bytes.
    // The fastest level keeps the cost on this thread small, and the context carried from
    // message to message is what makes consecutive frames cheap.
    websocket::permessage_deflate deflate;
    deflate.server_enable = true;
    deflate.compLevel = 1;
    ws.set_option(deflate);
    ws.read_message_max(kMaxPageMessage);
    // A page that has not proved itself in time is not one.
    deadline.expires_after(std::chrono::milliseconds(kTokenDeadlineMs));
    deadline.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec && self->session == nullptr) self->cut();
    });
    ws.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->read();
    });
}

void LoopbackServer::Impl::PageSocket::read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->server.pages.detach(*self);
        const auto text = beast::buffers_to_string(self->buffer.data());
        self->buffer.consume(self->buffer.size());
        self->server.pages.received(*self, text);
        self->read();
    });
}

void LoopbackServer::Impl::PageSocket::send(std::string text, std::string_view stream) {
    if (closing) return;
    if (!stream.empty()) {
        for (auto it = outbox.begin() + (writing ? 1 : 0); it != outbox.end(); ++it) {
            if (it->stream != stream) continue;
            queuedBytes = queuedBytes - it->text.size() + text.size();
            it->text = std::move(text);
            return;
        }
    }
    if (outbox.empty()) progressAt = Clock::now();
    queuedBytes += text.size();
    outbox.push_back({std::move(text), std::string(stream)});
    if (queuedBytes > kMaxQueuedBytes) return cut();
    if (queuedBytes > kBehindBytes) watchStall();
    if (!writing) write();
}

void LoopbackServer::Impl::PageSocket::write() {
    writing = true;
    ws.text(true);
    ws.async_write(net::buffer(outbox.front().text), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing = false;
        if (ec) return self->server.pages.detach(*self);
        self->queuedBytes -= self->outbox.front().text.size();
        self->outbox.pop_front();
        self->progressAt = Clock::now();
        if (!self->outbox.empty()) self->write();
        else if (self->closing) self->sendClose();
    });
}

void LoopbackServer::Impl::PageSocket::watchStall() {
    if (stallWatched) return;
    stallWatched = true;
    stall.expires_at(progressAt + kBehindTime);
    stall.async_wait([self = shared_from_this()](beast::error_code ec) {
        self->stallWatched = false;
        if (ec || self->closing || self->queuedBytes <= kBehindBytes) return;
        if (Clock::now() - self->progressAt >= kBehindTime) return self->cut();
        self->watchStall();
    });
}

void LoopbackServer::Impl::PageSocket::close(websocket::close_reason reason) {
    if (closing) return;
    closing = true;
    closeReason = std::move(reason);
    dropWaiting();
    // On its way out: it no longer counts against the connection limit.
    releaseSlot();
    grace.expires_after(kCloseGrace);
    grace.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->cut();
    });
    if (!writing) sendClose();
}

void LoopbackServer::Impl::PageSocket::sendClose() {
    ws.async_close(closeReason, [self = shared_from_this()](beast::error_code) { self->grace.cancel(); });
}

void LoopbackServer::Impl::PageSocket::cut() {
    closing = true;
    dropWaiting();
    releaseSlot();
    grace.cancel();
    stall.cancel();
    deadline.cancel();
    beast::error_code ignored;
    ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
    ws.next_layer().socket().close(ignored);
}

void LoopbackServer::Impl::PageSocket::dropWaiting() {
    const auto keep = outbox.begin() + (writing && !outbox.empty() ? 1 : 0);
    for (auto it = keep; it != outbox.end(); ++it) queuedBytes -= it->text.size();
    outbox.erase(keep, outbox.end());
}

void LoopbackServer::Impl::PageSocket::releaseSlot() {
    if (!counted) return;
    counted = false;
    server.connections.released();
}

}  // namespace velorin
