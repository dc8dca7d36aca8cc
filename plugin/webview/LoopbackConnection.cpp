#include "LoopbackConnection.h"

#include <chrono>

#include "LoopbackPageSocket.h"

namespace velorin {

using namespace loopback;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(30);
// A request's start line and headers, far more than the usual servers' 8 to 16 KiB: a browser sends
// every cookie of the host in one field (up to 180 of 4 KiB each), and any one field may be as long.
constexpr std::uint32_t kMaxHeaderBytes = 1u << 20;
// A request refused for its size is answered, then what is left of it is read and dropped for a
// while before the connection closes: closed with unread data, it would be reset, and the browser
// would show a bare error instead of the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kMaxLingerBytes = 8u << 20;

std::string headersTooLarge(const std::string& address) {
    return "Velorin's editor could not read this request: its headers are larger than 1 MiB.\n\n"
           "These are almost always cookies. Clear this browser's cookies and site data for " + address +
           ", then open the editor's address again.\n";
}

// Beast's parser joins a field folded over several lines (obsolete, and sent by no browser) in a
// buffer of 4 KiB, and stops with the same error as for a head beyond the limit when it is longer.
constexpr const char* kFoldedFieldTooLong =
    "Velorin's editor could not read this request: a header field folded over several lines is longer than 4 KiB.\n";

}  // namespace

LoopbackServer::Impl::HttpSession::HttpSession(Impl& s, tcp::socket socket) : server(s), stream(std::move(socket)) {
    server.connections.opened(*this);
}

LoopbackServer::Impl::HttpSession::~HttpSession() {
    server.connections.released();
    server.connections.proven(*this);
}

void LoopbackServer::Impl::HttpSession::evict() {
    beast::error_code ignored;
    stream.socket().close(ignored);
}

void LoopbackServer::Impl::HttpSession::read() {
    parser.emplace();
    parser->header_limit(kMaxHeaderBytes);
    parser->body_limit(0);  // a GET carries no body
    // A connection that has shown no token gets a short while to do so.
    if (unproven())
        stream.expires_after(std::chrono::milliseconds(kTokenDeadlineMs));
    else
        stream.expires_after(kIdleTimeout);
    http::async_read(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec == http::error::header_limit) {
            // Only a head that filled the buffer to the limit is too large; anything shorter was a
            // folded field.
            if (self->buffer.size() < kMaxHeaderBytes) return self->refuseHead(http::status::bad_request, kFoldedFieldTooLong);
            return self->refuseHead(http::status::request_header_fields_too_large, headersTooLarge(self->server.listener.address()));
        }
        if (ec) return self->shutdown();
        auto& read = *self->parser;
        auto req = read.release();
        const auto to = self->server.route(req, read.cookies, read.overlong);
        if (to.session != nullptr) self->server.connections.proven(*self);
        if (websocket::is_upgrade(req)) {
            if (!self->server.opensSocket(req, to)) return self->refuse(req);
            return self->openPageSocket(req);
        }
        self->respond(self->server.answer(req, to));
    });
}

void LoopbackServer::Impl::HttpSession::openPageSocket(const Request& req) {
    stream.expires_never();
    std::make_shared<PageSocket>(server, stream.release_socket())->accept(req);
}

void LoopbackServer::Impl::HttpSession::refuse(const Request& req) {
    Response res{http::status::forbidden, req.version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = "Forbidden\n";
    res.keep_alive(false);
    res.prepare_payload();
    respond(std::move(res));
}

void LoopbackServer::Impl::HttpSession::respond(Response res) {
    response = std::move(res);
    http::async_write(stream, response, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec || !self->response.keep_alive()) return self->shutdown();
        self->read();
    });
}

void LoopbackServer::Impl::HttpSession::shutdown() {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

void LoopbackServer::Impl::HttpSession::refuseHead(http::status status, std::string words) {
    Response res{status, 11};
    secure(res);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::move(words);
    res.keep_alive(false);
    res.prepare_payload();
    response = std::move(res);
    http::async_write(stream, response, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->shutdown();
        beast::error_code ignored;
        self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        self->stream.expires_after(kLingerTime);
        self->drain();
    });
}

void LoopbackServer::Impl::HttpSession::drain() {
    stream.async_read_some(net::buffer(scratch), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->drained += n;
        if (!ec && self->drained <= kMaxLingerBytes) self->drain();
    });
}

}  // namespace velorin
