#include "LoopbackServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <random>
#include <set>
#include <thread>

#include "BinaryData.h"

namespace velorin {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr auto kSocketPath = "/.bridge";
constexpr auto kEntryPrefix = "/.session/";
constexpr std::size_t kMaxPageMessage = 16u << 20;  // a patch file body fits many times over
constexpr auto kIdleTimeout = std::chrono::seconds(30);

std::string randomToken() {
    std::random_device device;  // the system's entropy source
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        const auto word = std::uint32_t(device());
        for (int nibble = 0; nibble < 8; ++nibble) token += hex[(word >> (4 * nibble)) & 15u];
    }
    return token;
}

std::string_view text(beast::string_view s) { return {s.data(), s.size()}; }

// Takes as long for every wrong token of the right length.
bool sameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= unsigned(std::uint8_t(a[i]) ^ std::uint8_t(b[i]));
    return diff == 0;
}

// The value of one cookie in a Cookie header ("a=1; b=2"), if present.
std::optional<std::string_view> cookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto end = header.find(';');
        auto pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The bridge goes first into the head (after the doctype, so the page keeps its standards mode).
std::string withBridge(std::string html) {
    const auto script = "<script>" + LoopbackServer::bridgeScript() + "</script>";
    std::string lower(html.size(), '\0');
    std::transform(html.begin(), html.end(), lower.begin(), [](char c) { return char(std::tolower(std::uint8_t(c))); });
    std::size_t at = 0;
    if (const auto head = lower.find("<head"); head != std::string::npos && lower.find('>', head) != std::string::npos)
        at = lower.find('>', head) + 1;
    else if (lower.rfind("<!doctype", 0) == 0 && lower.find('>') != std::string::npos)
        at = lower.find('>') + 1;
    html.insert(at, script);
    return html;
}

}  // namespace

struct LoopbackServer::Impl {
    struct PageSocket;
    struct HttpSession;

    explicit Impl(Handler& h) : handler(h), acceptor(io), token(randomToken()) {
        const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
        acceptor.open(endpoint.protocol());
        acceptor.bind(endpoint);
        acceptor.listen();
        port = acceptor.local_endpoint().port();
        host = "127.0.0.1:" + std::to_string(port);
        origin = "http://" + host;
        cookieName = "velorin-" + std::to_string(port);
    }

    // Handlers capture the server by pointer: it owns the context and joins its thread first.
    void start() {
        accept();
        thread = std::thread([this] { io.run(); });
    }

    void stop() {
        io.stop();
        if (thread.joinable()) thread.join();
    }

    void accept();

    enum class Access { Refused, Entry, Allowed };

    // The checks every request passes, the socket's handshake included.
    Access access(const http::request<http::empty_body>& req) const {
        if (req[http::field::host] != host) return Access::Refused;  // also what a rebound name would send
        const auto from = req[http::field::origin];
        if (!from.empty() && from != origin) return Access::Refused;
        const auto target = text(req.target());
        if (target.rfind(kEntryPrefix, 0) == 0) {
            const auto rest = target.substr(std::char_traits<char>::length(kEntryPrefix));
            // The rest is the page's path: one slash, never "//", which would name another host.
            const bool pagePath = rest.size() > token.size() && rest[token.size()] == '/' &&
                                  rest.substr(token.size()).rfind("//", 0) != 0;
            return pagePath && sameToken(rest.substr(0, token.size()), token) ? Access::Entry : Access::Refused;
        }
        const auto presented = cookieValue(text(req[http::field::cookie]), cookieName);
        return presented && sameToken(*presented, token) ? Access::Allowed : Access::Refused;
    }

    http::response<http::string_body> answer(const http::request<http::empty_body>& req) const {
        http::response<http::string_body> res;
        res.version(req.version());
        res.keep_alive(req.keep_alive());
        res.set(http::field::cache_control, "no-store");
        res.set("Referrer-Policy", "no-referrer");
        res.set("X-Content-Type-Options", "nosniff");
        const auto status = [&res](http::status s) {
            res.result(s);
            res.set(http::field::content_type, "text/plain; charset=utf-8");
            res.body() = std::string(http::obsolete_reason(s)) + "\n";
            res.prepare_payload();
            return res;
        };
        if (req.method() != http::verb::get) return status(http::status::method_not_allowed);
        const auto access = this->access(req);
        if (access == Access::Refused) return status(http::status::forbidden);
        const auto target = std::string(req.target());
        if (access == Access::Entry) {
            res.set(http::field::set_cookie, cookieName + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
            res.set(http::field::location, target.substr(std::char_traits<char>::length(kEntryPrefix) + token.size()));
            return status(http::status::see_other);
        }
        auto doc = handler.document(target);
        if (!doc) return status(http::status::not_found);
        res.result(http::status::ok);
        res.set(http::field::content_type, doc->mimeType);
        res.body() = doc->mimeType.rfind("text/html", 0) == 0 ? withBridge(std::move(doc->body)) : std::move(doc->body);
        res.prepare_payload();
        return res;
    }

    bool opensSocket(const http::request<http::empty_body>& req) const {
        // The socket must come from the page: a request with no origin is not one.
        return req.target() == kSocketPath && req[http::field::origin] == origin && access(req) == Access::Allowed;
    }

    // From the page's socket: answers are settled here, everything else goes to the handler.
    void received(PageSocket& from, const std::string& text);

    void attach(const std::shared_ptr<PageSocket>& socket);
    void detach(PageSocket& socket);

    Handler& handler;
    net::io_context io{1};
    tcp::acceptor acceptor;
    std::thread thread;
    const std::string token;
    int port = 0;
    std::string host, origin, cookieName;
    std::shared_ptr<PageSocket> page;  // server thread only
};

struct LoopbackServer::Impl::PageSocket : std::enable_shared_from_this<PageSocket> {
    PageSocket(Impl& s, tcp::socket socket) : server(s), ws(std::move(socket)) {}

    void accept(const http::request<http::empty_body>& req) {
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws.read_message_max(kMaxPageMessage);
        ws.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->server.attach(self);
            self->read();
        });
    }

    void read() {
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->server.detach(*self);
            const auto text = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
            self->server.received(*self, text);
            self->read();
        });
    }

    void send(std::string text) {
        outbox.push_back(std::move(text));
        if (outbox.size() == 1) write();
    }

    void write() {
        ws.text(true);
        ws.async_write(net::buffer(outbox.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->server.detach(*self);
            self->outbox.pop_front();
            if (!self->outbox.empty()) self->write();
        });
    }

    void close() {
        ws.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
    }

    Impl& server;
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::deque<std::string> outbox;
    std::set<std::int64_t> pending;  // evaluations sent here and not yet answered
    bool detached = false;
};

struct LoopbackServer::Impl::HttpSession : std::enable_shared_from_this<HttpSession> {
    HttpSession(Impl& s, tcp::socket socket) : server(s), stream(std::move(socket)) {}

    void read() {
        parser.emplace();
        parser->header_limit(16 * 1024);
        parser->body_limit(0);  // a GET carries no body
        stream.expires_after(kIdleTimeout);
        http::async_read(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->shutdown();
            auto req = self->parser->release();
            if (websocket::is_upgrade(req)) {
                if (!self->server.opensSocket(req)) return self->refuse(req);
                return self->openPageSocket(req);
            }
            self->respond(self->server.answer(req));
        });
    }

    void openPageSocket(const http::request<http::empty_body>& req) {
        stream.expires_never();
        std::make_shared<PageSocket>(server, stream.release_socket())->accept(req);
    }

    void refuse(const http::request<http::empty_body>& req) {
        http::response<http::string_body> res{http::status::forbidden, req.version()};
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "Forbidden\n";
        res.keep_alive(false);
        res.prepare_payload();
        respond(std::move(res));
    }

    void respond(http::response<http::string_body> res) {
        response = std::move(res);
        http::async_write(stream, response, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec || !self->response.keep_alive()) return self->shutdown();
            self->read();
        });
    }

    void shutdown() {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    }

    Impl& server;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::empty_body>> parser;
    http::response<http::string_body> response;
};

void LoopbackServer::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (!ec) std::make_shared<HttpSession>(*this, std::move(socket))->read();
        accept();
    });
}

void LoopbackServer::Impl::received(PageSocket& from, const std::string& text) {
    const auto message = juce::JSON::parse(juce::String::fromUTF8(text.data(), int(text.size())));
    if (message["kind"].toString() == "result") {
        const auto id = static_cast<juce::int64>(message["id"]);
        if (from.pending.erase(id) == 0) return;  // never asked, or answered already
        if (message.hasProperty("error")) {
            const auto error = message["error"].toString();
            handler.evaluated(id, {}, &error);
        } else {
            handler.evaluated(id, message["value"], nullptr);
        }
        return;
    }
    if (message.isObject()) handler.pageMessage(message);
}

void LoopbackServer::Impl::attach(const std::shared_ptr<PageSocket>& socket) {
    if (page != nullptr) {
        auto older = page;
        detach(*older);
        older->close();
    }
    page = socket;
}

void LoopbackServer::Impl::detach(PageSocket& socket) {
    if (socket.detached) return;
    socket.detached = true;
    if (page.get() == &socket) page.reset();
    const juce::String gone("the page is gone");
    for (const auto id : std::exchange(socket.pending, {})) handler.evaluated(id, {}, &gone);
}

LoopbackServer::LoopbackServer(Handler& handler) : impl_(std::make_unique<Impl>(handler)) { impl_->start(); }

LoopbackServer::~LoopbackServer() { impl_->stop(); }

int LoopbackServer::port() const noexcept { return impl_->port; }

juce::String LoopbackServer::origin() const { return impl_->origin; }

juce::String LoopbackServer::entryAddress(const juce::String& path) const {
    return juce::String(impl_->origin + kEntryPrefix + impl_->token) + (path.startsWithChar('/') ? path : "/" + path);
}

void LoopbackServer::evaluate(std::int64_t id, const juce::String& script) {
    auto message = std::make_unique<juce::DynamicObject>();
    message->setProperty("kind", "eval");
    message->setProperty("id", juce::int64(id));
    message->setProperty("script", script);
    auto text = juce::JSON::toString(juce::var(message.release()), true).toStdString();
    net::post(impl_->io, [impl = impl_.get(), id, text = std::move(text)]() mutable {
        if (impl->page == nullptr) {
            if (id != 0) {
                const juce::String none("no page");
                impl->handler.evaluated(id, {}, &none);
            }
            return;
        }
        if (id != 0) impl->page->pending.insert(id);
        impl->page->send(std::move(text));
    });
}

void LoopbackServer::dropPage() {
    net::post(impl_->io, [impl = impl_.get()] {
        if (impl->page == nullptr) return;
        auto page = impl->page;
        impl->detach(*page);
        page->close();
    });
}

const std::string& LoopbackServer::bridgeScript() {
    static const std::string script(BinaryData::bridge_js, std::size_t(BinaryData::bridge_jsSize));
    return script;
}

}  // namespace velorin
