#include "LoopbackServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "../ThreadTop.h"
#include "BinaryData.h"
#include "EditorTrace.h"
#include "JsonLimits.h"
#include "JsonText.h"
#include "LoopbackEndpoint.h"
#include "LoopbackRequest.h"
#include "PageStorage.h"

namespace velorin {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::string_view kEntryPrefix = "/.session/";
constexpr std::string_view kPagePrefix = "/.page/";
constexpr std::string_view kSocketName = "/.bridge";
// Where a session's page lives below its folder: two folders down, so that what the page reaches by
// climbing to its own root ("../../presets/factory-bank.mjs" from app.js) still lies in the folder
// its cookie is scoped to. A document's path is its address below the folder, with these two
// folders taken off where present.
constexpr std::string_view kPageHome = "/editor/page";
constexpr std::string_view kCookieName = "velorin";
constexpr std::size_t kTokenChars = 64;  // 256 bits: the entry and the cookie
constexpr std::size_t kKeyChars = 32;    // 128 bits: the folder a session's documents are served beneath
// A patch file body fits many times over, and so does the largest browser store a page can move.
constexpr std::size_t kMaxPageMessage = 16u << 20;
constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr const char* kThreadName = "the editor's page server";
constexpr auto kAcceptPause = std::chrono::milliseconds(200);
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

std::string randomHex(std::size_t chars) {
    std::random_device device;  // the system's entropy source
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    while (out.size() < chars) {
        const auto word = std::uint32_t(device());
        for (int nibble = 0; nibble < 8 && out.size() < chars; ++nibble) out += hex[(word >> (4 * nibble)) & 15u];
    }
    return out;
}

std::string_view text(beast::string_view s) { return {s.data(), s.size()}; }

// Takes as long for every wrong token of the right length.
bool sameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= unsigned(std::uint8_t(a[i]) ^ std::uint8_t(b[i]));
    return diff == 0;
}

// Whether any cookie of that name in a Cookie header ("a=1; b=2") holds the token. Another server
// of this host may have set one of the same name for a wider path; the browser sends both.
bool cookieHolds(std::string_view header, std::string_view name, std::string_view token) {
    bool found = false;
    while (!header.empty()) {
        const auto end = header.find(';');
        auto pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            found = sameToken(pair.substr(name.size() + 1), token) || found;
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return found;
}

// Every answer: never cached (the page's script, style sheet and bank then say otherwise), no
// referrer, no sniffing, never framed by another page.
template <typename Body>
void secure(http::response<Body>& res) {
    res.set(http::field::cache_control, "no-store");
    res.set("Referrer-Policy", "no-referrer");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Content-Security-Policy", "frame-ancestors 'none'");
    res.set("X-Frame-Options", "DENY");
}

// A strong validator of a document's bytes: FNV-1a over the whole body, quoted.
std::string entityTag(const std::string& body) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : body) h = (h ^ c) * 1099511628211ull;
    char out[24];
    std::snprintf(out, sizeof out, "\"%016llx\"", static_cast<unsigned long long>(h));
    return out;
}

// What the page has stored, with the storage's limits and state (PageStorage::boot), as a data
// block the bridge reads (never run as script). JSON holds "<" only inside its strings, where
// "\u003c" says the same and cannot end the block.
std::string storedBlock(const juce::String& boot) {
    const auto json = boot.replace("<", "\\u003c").toStdString();
    return "<script type=\"application/json\" id=\"velorin-stored\">" + json + "</script>";
}

// The stored entries and the bridge go first into the head (after the doctype, so the page keeps
// its standards mode).
std::string withBridge(std::string html, const juce::String& stored) {
    const auto script = storedBlock(stored) + "<script>" + LoopbackServer::bridgeScript() + "</script>";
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

std::string jsonText(const juce::var& v) { return velorin::json_text::oneLine(v).toStdString(); }

}  // namespace

struct LoopbackServer::Impl {
    using State = SessionState;
    struct PageSocket;
    struct HttpSession;

    Impl() : acceptor(io), acceptPause(io) {
        // An origin drawn anew for each process (LoopbackEndpoint.h): the page keeps nothing in the
        // browser's storage of its origin (PageStorage.h), so nothing ties it to one.
        const auto listening = loopback_endpoint::listen(acceptor);
        if (listening == loopback_endpoint::Listening::failed) throw std::runtime_error("no loopback address to listen at");
        if (listening == loopback_endpoint::Listening::defaultAddress)
            editorTrace("the page's server listens on 127.0.0.1: this system has no other loopback address", true);
        const auto endpoint = acceptor.local_endpoint();
        address = endpoint.address().to_string();
        port = endpoint.port();
        host = address + ":" + std::to_string(port);
        origin = "http://" + host;
    }

    // Handlers capture the server by pointer: it owns the context and joins its thread first.
    void start() {
        accept();
        // A handler that throws is written to the error stream; the server carries on with the rest.
        thread = std::thread([this] {
            while (!caughtAtTop(kThreadName, [this] { io.run(); })) {
            }
        });
    }

    void stop() {
        storage.stopAnswering();  // its answers go through the context
        runAndWait([this] {
            beast::error_code ignored;
            acceptor.close(ignored);
            acceptPause.cancel();
        });
        io.stop();
        if (thread.joinable()) thread.join();
    }

    // Runs f on the server's thread and returns when it has run.
    template <typename F>
    void runAndWait(F f) {
        if (std::this_thread::get_id() == thread.get_id()) return f();
        std::promise<void> done;
        net::post(io, [&] {
            caughtAtTop(kThreadName, f);
            done.set_value();
        });
        done.get_future().wait();
    }

    void accept();

    struct Route {
        // Icon: the browser's own request for the site's icon, which the page has none of.
        enum Kind { Refused, Entry, Page, Icon } kind = Refused;
        std::shared_ptr<State> session;
        std::string path;  // below the session's folder, starting with "/"
    };

    // The session a request belongs to and how far it may go: the checks every request passes,
    // the socket's handshake included. cookies and overlong: what its fields could not hold
    // (LoopbackRequest.h).
    Route route(const http::request<http::empty_body>& req, std::string_view cookies, bool overlong) const;
    http::response<http::string_body> answer(const http::request<http::empty_body>& req, const Route& to);
    // The socket must come from a session's page: a request with no origin is not one.
    bool opensSocket(const http::request<http::empty_body>& req, const Route& to) const;

    // From a page socket: answers are settled here, everything else goes to the session's handler.
    void received(PageSocket& from, const std::string& text);
    // A change to the page's storage, answered {"kind":"stored","seq":n} once it is on disk, with
    // "error" when it is not kept and "notice" for what the player must be told.
    void store(PageSocket& from, const juce::var& message);

    void attach(const std::shared_ptr<PageSocket>& socket);
    void detach(PageSocket& socket);

    // Destroyed after the context (declared before it), so that handlers the context destroys
    // still find them.
    PageStorage storage;
    std::vector<std::shared_ptr<State>> sessions;  // server thread only
    int connections = 0;                           // HTTP connections and page sockets open
    std::list<HttpSession*> withoutToken;          // connections yet to show a token, oldest first

    net::io_context io{1};
    tcp::acceptor acceptor;
    net::steady_timer acceptPause;
    std::thread thread;
    int port = 0;
    std::string address, host, origin;  // "127.a.b.c", address + ":" + port, "http://" + host
};

// One view's session. Its handler is called only while the session is open (server thread).
struct LoopbackServer::SessionState {
    explicit SessionState(Handler& h) : handler(h), token(randomHex(kTokenChars)), key(randomHex(kKeyChars)) {}
    Handler& handler;
    const std::string token;  // the entry's secret and the cookie's value
    const std::string key;    // the folder's secret
    // Server thread only.
    std::shared_ptr<Impl::PageSocket> page;
    bool closed = false;
};

struct LoopbackServer::Impl::PageSocket : std::enable_shared_from_this<PageSocket> {
    using Clock = std::chrono::steady_clock;

    PageSocket(Impl& s, std::shared_ptr<State> owner, tcp::socket socket)
        : server(s), session(std::move(owner)), ws(std::move(socket)), grace(s.io), stall(s.io) {
        ++server.connections;
    }
    ~PageSocket() { releaseSlot(); }

    void accept(const http::request<http::empty_body>& req) {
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

    // stream: the display stream the text is a frame of, or empty. A newer frame replaces one of
    // its stream still waiting, so a page that falls behind is sent the latest, not every one.
    void send(std::string text, std::string_view stream = {}) {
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

    void write() {
        writing = true;
        ws.text(true);
        ws.async_write(net::buffer(outbox.front().text), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->writing = false;
            if (ec) return self->server.detach(*self);
            self->queuedBytes -= self->outbox.front().text.size();
            self->outbox.pop_front();
            self->progressAt = Clock::now();
            if (!self->outbox.empty()) self->write();
            else if (self->closing) self->sendClose();
        });
    }

    // Checks, once kBehindTime has passed, whether a page this far behind took anything meanwhile.
    void watchStall() {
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

    // Closes once the message being written has gone; the page learns why from the close frame.
    // What else waits was meant for a page this one no longer is. A page that does not answer the
    // close within kCloseGrace is cut off.
    void close(websocket::close_reason reason) {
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

    void sendClose() {
        ws.async_close(closeReason, [self = shared_from_this()](beast::error_code) { self->grace.cancel(); });
    }

    // Ends the connection at once, without a close frame (the page is not reading); the pending
    // read ends with it, and with that the page.
    void cut() {
        closing = true;
        dropWaiting();
        releaseSlot();
        grace.cancel();
        stall.cancel();
        beast::error_code ignored;
        ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
        ws.next_layer().socket().close(ignored);
    }

    // Keeps only the message being written, whose buffer the write still uses.
    void dropWaiting() {
        const auto keep = outbox.begin() + (writing && !outbox.empty() ? 1 : 0);
        for (auto it = keep; it != outbox.end(); ++it) queuedBytes -= it->text.size();
        outbox.erase(keep, outbox.end());
    }

    void releaseSlot() {
        if (!counted) return;
        counted = false;
        --server.connections;
    }

    struct Queued {
        std::string text;
        std::string stream;
    };

    Impl& server;
    std::shared_ptr<State> session;
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::deque<Queued> outbox;   // the front is being written while `writing`
    std::size_t queuedBytes = 0;  // of the outbox's texts
    Clock::time_point progressAt;  // when the page last took a message, or the outbox began to fill
    net::steady_timer grace, stall;
    std::set<std::int64_t> pending;  // evaluations sent here and not yet answered
    bool writing = false;
    bool stallWatched = false;
    bool counted = true;  // holds one of the server's connections
    bool detached = false;
    bool closing = false;
    websocket::close_reason closeReason;
};

struct LoopbackServer::Impl::HttpSession : std::enable_shared_from_this<HttpSession> {
    HttpSession(Impl& s, tcp::socket socket) : server(s), stream(std::move(socket)) {
        ++server.connections;
        place = server.withoutToken.insert(server.withoutToken.end(), this);
    }
    ~HttpSession() {
        --server.connections;
        trusted();
    }

    // Leaves the list of connections without a token.
    void trusted() {
        if (place) server.withoutToken.erase(*std::exchange(place, std::nullopt));
    }

    // Closes the connection to make room; its pending read ends, and with it the session.
    void evict() {
        trusted();
        beast::error_code ignored;
        stream.socket().close(ignored);
    }

    void read() {
        parser.emplace();
        parser->header_limit(kMaxHeaderBytes);
        parser->body_limit(0);  // a GET carries no body
        // A connection that has shown no token gets a short while to do so.
        if (place)
            stream.expires_after(std::chrono::milliseconds(kTokenDeadlineMs));
        else
            stream.expires_after(kIdleTimeout);
        http::async_read(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec == http::error::header_limit) return self->refuseTooLarge();
            if (ec) return self->shutdown();
            auto& read = *self->parser;
            auto req = read.release();
            const auto to = self->server.route(req, read.cookies, read.overlong);
            if (to.session != nullptr) self->trusted();
            if (websocket::is_upgrade(req)) {
                if (!self->server.opensSocket(req, to)) return self->refuse(req);
                return self->openPageSocket(req, to.session);
            }
            self->respond(self->server.answer(req, to));
        });
    }

    void openPageSocket(const http::request<http::empty_body>& req, const std::shared_ptr<State>& session) {
        stream.expires_never();
        std::make_shared<PageSocket>(server, session, stream.release_socket())->accept(req);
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

    // Says in words why, since the browser shows it, and what to clear.
    void refuseTooLarge() {
        http::response<http::string_body> res{http::status::request_header_fields_too_large, 11};
        secure(res);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = headersTooLarge(server.address);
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

    // Reads what is left of the request until the browser closes its side, the time is up or too
    // much came; the connection then closes with nothing unread.
    void drain() {
        stream.async_read_some(net::buffer(scratch), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->drained += n;
            if (!ec && self->drained <= kMaxLingerBytes) self->drain();
        });
    }

    Impl& server;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<loopback_request::Parser> parser;
    http::response<http::string_body> response;
    std::optional<std::list<HttpSession*>::iterator> place;  // in withoutToken while there
    std::array<char, 16384> scratch;
    std::size_t drained = 0;
};

LoopbackServer::Impl::Route LoopbackServer::Impl::route(const http::request<http::empty_body>& req,
                                                      std::string_view cookies, bool overlong) const {
    if (overlong || req[http::field::host] != host) return {};  // also what a rebound name would send
    const auto from = req[http::field::origin];
    if (!from.empty() && from != origin) return {};
    const auto target = text(req.target());
    if (target == "/favicon.ico") return {Route::Icon, nullptr, {}};
    for (const bool entry : {true, false}) {
        const auto prefix = entry ? kEntryPrefix : kPagePrefix;
        const auto secretChars = entry ? kTokenChars : kKeyChars;
        if (target.rfind(prefix, 0) != 0) continue;
        const auto rest = target.substr(prefix.size());
        // The rest is the page's path: one slash, never "//", which would name another host.
        if (rest.size() <= secretChars || rest[secretChars] != '/' || rest.substr(secretChars).rfind("//", 0) == 0) return {};
        const auto secret = rest.substr(0, secretChars);
        for (const auto& s : sessions) {
            if (!sameToken(secret, entry ? s->token : s->key)) continue;
            if (!entry && !cookieHolds(cookies, kCookieName, s->token)) return {};
            auto path = rest.substr(secretChars);
            if (!entry && path.substr(0, kPageHome.size()) == kPageHome && path.substr(kPageHome.size(), 1) == "/")
                path.remove_prefix(kPageHome.size());
            return {entry ? Route::Entry : Route::Page, s, std::string(path)};
        }
        return {};
    }
    return {};
}

http::response<http::string_body> LoopbackServer::Impl::answer(const http::request<http::empty_body>& req,
                                                             const Route& to) {
    http::response<http::string_body> res;
    res.version(req.version());
    res.keep_alive(req.keep_alive() && to.kind != Route::Refused);
    secure(res);
    const auto status = [&res](http::status s) {
        res.result(s);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = std::string(http::obsolete_reason(s)) + "\n";
        res.prepare_payload();
        return res;
    };
    if (req.method() != http::verb::get) return status(http::status::method_not_allowed);
    if (to.kind == Route::Refused) return status(http::status::forbidden);
    if (to.kind == Route::Icon) {
        // Nothing, and said so without an error: no secret is needed for it, and nothing is shown.
        res.result(http::status::no_content);
        res.prepare_payload();
        return res;
    }
    const auto folder = std::string(kPagePrefix) + to.session->key;
    if (to.kind == Route::Entry) {
        res.set(http::field::set_cookie, std::string(kCookieName) + "=" + to.session->token + "; Path=" + folder +
                                             "/; HttpOnly; SameSite=Strict");
        res.set(http::field::location, folder + std::string(kPageHome) + to.path);
        return status(http::status::see_other);
    }
    auto doc = to.session->handler.document(to.path);
    if (!doc) return status(http::status::not_found);
    res.result(http::status::ok);
    res.set(http::field::content_type, doc->mimeType);
    const bool html = doc->mimeType.rfind("text/html", 0) == 0;
    if (html) {
        res.body() = withBridge(std::move(doc->body), storage.boot());
    } else {
        // Every other document (the script, the style sheet, the bank) may be kept, but is checked
        // on every load: a reload then costs a short answer instead of the body, and the browser
        // keeps its compiled script. The page itself stays uncached: it carries the stored entries.
        const auto tag = entityTag(doc->body);
        res.set(http::field::cache_control, "no-cache");
        res.set(http::field::etag, tag);
        if (req[http::field::if_none_match] == tag) {
            res.result(http::status::not_modified);
            return res;
        }
        res.body() = std::move(doc->body);
    }
    res.prepare_payload();
    return res;
}

bool LoopbackServer::Impl::opensSocket(const http::request<http::empty_body>& req, const Route& to) const {
    return to.kind == Route::Page && to.path == kSocketName && req[http::field::origin] == origin;
}

void LoopbackServer::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, most likely: wait for some to close instead of trying at once.
            acceptPause.expires_after(kAcceptPause);
            acceptPause.async_wait([this](beast::error_code waited) {
                if (!waited) accept();
            });
            return;
        }
        if (int(withoutToken.size()) >= kMaxWithoutToken) withoutToken.front()->evict();
        // Each answer and push leaves as soon as it is written: with Nagle's rule, the tail of a large
        // message (the ready call, a document) waited for the browser's delayed acknowledgement.
        beast::error_code nodelay;
        socket.set_option(tcp::no_delay(true), nodelay);
        if (connections < kMaxConnections) {
            std::make_shared<HttpSession>(*this, std::move(socket))->read();
        } else {
            beast::error_code ignored;
            socket.close(ignored);
        }
        accept();
    });
}

void LoopbackServer::Impl::received(PageSocket& from, const std::string& text) {
    juce::var message;
    juce::String error;
    if (!json_limits::parseUtf8(text, message, error) || message.getDynamicObject() == nullptr) {
        auto* refusal = new juce::DynamicObject();
        refusal->setProperty("kind", "refused");
        refusal->setProperty("reason", error.isNotEmpty() ? error : juce::String("not an object"));
        return from.send(jsonText(juce::var(refusal)));
    }
    const auto kind = message["kind"].toString();
    if (kind == "store") return store(from, message);
    if (kind == "result") {
        const auto id = static_cast<juce::int64>(message["id"]);
        if (from.pending.erase(id) == 0) return;  // never asked, or answered already
        if (message.hasProperty("error")) {
            const auto answerError = message["error"].toString();
            from.session->handler.evaluated(id, {}, &answerError);
        } else {
            from.session->handler.evaluated(id, message["value"], nullptr);
        }
        return;
    }
    if (from.detached) return;
    from.session->handler.pageMessage(message);
}

void LoopbackServer::Impl::store(PageSocket& from, const juce::var& message) {
    const auto seq = static_cast<juce::int64>(message["seq"]);
    const auto answerText = [seq](const PageStorage::Outcome& outcome) {
        auto* stored = new juce::DynamicObject();
        const juce::var storedVar(stored);
        stored->setProperty("kind", "stored");
        stored->setProperty("seq", seq);
        if (outcome.error.isNotEmpty()) stored->setProperty("error", outcome.error);
        if (outcome.notice.isNotEmpty()) stored->setProperty("notice", outcome.notice);
        return jsonText(storedVar);
    };
    // Answered on this thread, to the socket that asked, while it is open.
    auto done = [this, socket = std::weak_ptr<PageSocket>(from.shared_from_this()), answerText](const PageStorage::Outcome& outcome) {
        net::post(io, [socket, text = answerText(outcome)]() mutable {
            if (auto page = socket.lock()) page->send(std::move(text));
        });
    };
    // The page's storage is the process's, not one view's: any page of a session may write it.
    const auto key = message["key"].toString();
    const auto& value = message["value"];
    juce::String refusal = "a stored value is a text or null";
    if (value.isString())
        refusal = storage.set(key, value.toString(), std::move(done));
    else if (value.isVoid() && message.hasProperty("value"))
        refusal = storage.remove(key, std::move(done));
    if (refusal.isNotEmpty()) from.send(answerText({refusal, {}}));
}

void LoopbackServer::Impl::attach(const std::shared_ptr<PageSocket>& socket) {
    auto& session = *socket->session;
    // Its handshake ran on past the session's end: nothing of it may reach the handler.
    if (session.closed) {
        socket->detached = true;
        return socket->close({websocket::close_code::going_away, "the editor was closed"});
    }
    if (session.page != nullptr) {
        auto older = session.page;
        detach(*older);
        older->close({static_cast<websocket::close_code>(kReplacedCode), kReplacedReason});
    }
    session.page = socket;
}

void LoopbackServer::Impl::detach(PageSocket& socket) {
    if (socket.detached) return;
    socket.detached = true;
    auto& session = *socket.session;
    const bool wasPage = session.page.get() == &socket;
    if (wasPage) session.page.reset();
    const juce::String gone("the page is gone");
    for (const auto id : std::exchange(socket.pending, {})) session.handler.evaluated(id, {}, &gone);
    if (wasPage && !session.closed) session.handler.pageClosed();
}

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) { impl_->start(); }

LoopbackServer::~LoopbackServer() { impl_->stop(); }

std::shared_ptr<LoopbackServer> LoopbackServer::shared() {
    static std::mutex mutex;
    static std::weak_ptr<LoopbackServer> current;
    const std::lock_guard lock(mutex);
    auto server = current.lock();
    if (server == nullptr) {
        server.reset(new LoopbackServer());
        current = server;
    }
    return server;
}

const std::string& LoopbackServer::address() const noexcept { return impl_->address; }

int LoopbackServer::port() const noexcept { return impl_->port; }

juce::String LoopbackServer::origin() const { return impl_->origin; }

std::unique_ptr<LoopbackServer::Session> LoopbackServer::open(std::shared_ptr<LoopbackServer> server, Handler& handler) {
    auto state = std::make_shared<SessionState>(handler);
    auto* impl = server->impl_.get();
    impl->runAndWait([impl, state] { impl->sessions.push_back(state); });
    return std::unique_ptr<Session>(new Session(std::move(server), std::move(state)));
}

LoopbackServer::Session::Session(std::shared_ptr<LoopbackServer> server, std::shared_ptr<SessionState> state)
    : server_(std::move(server)), state_(std::move(state)) {}

LoopbackServer::Session::~Session() {
    auto* impl = server_->impl_.get();
    impl->runAndWait([impl, state = state_] {
        state->closed = true;
        auto& sessions = impl->sessions;
        sessions.erase(std::remove(sessions.begin(), sessions.end(), state), sessions.end());
        if (auto page = state->page) {
            impl->detach(*page);
            page->close({websocket::close_code::going_away, "the editor was closed"});
        }
    });
}

juce::String LoopbackServer::Session::entryAddress(const juce::String& path) const {
    return juce::String(server_->impl_->origin + std::string(kEntryPrefix) + state_->token) +
           (path.startsWithChar('/') ? path : "/" + path);
}

void LoopbackServer::Session::evaluate(std::int64_t id, const juce::String& script, std::string_view stream) {
    auto message = std::make_unique<juce::DynamicObject>();
    message->setProperty("kind", "eval");
    message->setProperty("id", juce::int64(id));
    message->setProperty("script", script);
    auto text = jsonText(juce::var(message.release()));
    net::post(server_->impl_->io, [state = state_, id, text = std::move(text), stream = std::string(stream)]() mutable {
        if (state->closed) return;
        auto page = state->page;
        if (page == nullptr) {
            if (id != 0) {
                const juce::String none("no page");
                state->handler.evaluated(id, {}, &none);
            }
            return;
        }
        if (id != 0) page->pending.insert(id);
        page->send(std::move(text), stream);
    });
}

void LoopbackServer::Session::dropPage() {
    net::post(server_->impl_->io, [impl = server_->impl_.get(), state = state_] {
        auto page = state->page;
        if (page == nullptr) return;
        impl->detach(*page);
        page->close({websocket::close_code::going_away, "the editor closed the page"});
    });
}

const std::string& LoopbackServer::bridgeScript() {
    static const std::string script(BinaryData::bridge_js, std::size_t(BinaryData::bridge_jsSize));
    return script;
}

}  // namespace velorin
