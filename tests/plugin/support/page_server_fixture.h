#pragma once
// The pages' loopback server driven by a client that acts as the browser: a view whose web-view
// back end is the server's, and what a browser does with it (enters its session, fetches its
// documents, opens its page's socket and proves the page). The server runs on its own thread.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "message_pump.h"
#include "page_proof.h"
#include "webview/LoopbackSecrets.h"
#include "webview/LoopbackWebBackend.h"

namespace velorin::test::page_server {


namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using velorin::WebBrowserComponent;
using velorin::test::pumpMessagesUntil;

inline constexpr const char* kPage = "<!DOCTYPE html><html><head><title>t</title></head><body></body></html>";

inline std::optional<WebBrowserComponent::Resource> provide(const juce::String& path) {
    auto make = [](const std::string& body, const char* mime) {
        WebBrowserComponent::Resource r;
        r.data.resize(body.size());
        std::memcpy(r.data.data(), body.data(), body.size());
        r.mimeType = mime;
        return r;
    };
    if (path == "/") return make(kPage, "text/html; charset=utf-8");
    if (path == "/app.js") return make("x();", "text/javascript; charset=utf-8");
    if (path == "/throws") throw std::runtime_error("a document that cannot be made");
    return std::nullopt;
}

struct Headers {
    Headers(const char* c = nullptr, const char* o = nullptr, std::string h = {}) : cookie(c), origin(o), host(std::move(h)) {}
    const char* cookie;
    const char* origin;
    std::string host;  // empty: the server's own
};

// A blocking client with a receive timeout, so a missing answer fails instead of hanging.
struct Connection {
    explicit Connection(const tcp::endpoint& server) : socket(io) {
        socket.connect(server);
        const timeval limit{5, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    net::io_context io;
    tcp::socket socket;
};

struct PageServer : ::testing::Test {
    struct View final : WebBrowserComponent {
        using WebBrowserComponent::WebBrowserComponent;
        void pageFinishedLoading(const juce::String& url) override { loads.push_back(url); }
        void pageClosed() override {
            if (closes != nullptr) ++*closes;
        }
        std::vector<juce::String> loads;
        int* closes = nullptr;  // outlives the view
    };

    velorin::LoopbackWebBackend* backend = nullptr;
    WebBrowserComponent::ScopedBackend scope{[this](WebBrowserComponent& owner) {
        auto b = std::make_unique<velorin::LoopbackWebBackend>(owner, false);
        backend = b.get();
        return std::unique_ptr<WebBrowserComponent::Backend>(std::move(b));
    }};
    std::vector<juce::var> events;
    int closes = 0;  // of the fixture's view's page
    std::unique_ptr<View> makeView(std::vector<juce::var>& heard, int* closeCount = nullptr) {
        auto v = std::make_unique<View>(WebBrowserComponent::Options{}
                                            .withNativeIntegrationEnabled()
                                            .withResourceProvider(provide)
                                            .withEventListener("velorin", [&heard](juce::var payload) { heard.push_back(payload); }));
        v->closes = closeCount;
        return v;
    }
    std::unique_ptr<View> view = makeView(events, &closes);

    int port() const { return backend->server().port(); }
    tcp::endpoint endpoint() const { return {net::ip::make_address_v4(backend->server().address()), std::uint16_t(port())}; }
    // The server's own host, as a browser names it.
    std::string host() const { return backend->server().address() + ":" + std::to_string(port()); }
    std::string origin() const { return backend->server().origin().toStdString(); }
    // A fresh entry token of the view's session, good for one use.
    std::string token() const { return tokenOf(backend->address()); }
    static std::string tokenOf(const juce::String& address) {  // origin + "/.session/" + token + "/"
        return address.fromFirstOccurrenceOf("/.session/", false, false).upToFirstOccurrenceOf("/", false, false).toStdString();
    }
    // What one entry into the view's session gave the browser: its cookie ("velorin=...") and the
    // folder the session's documents are served beneath ("/.page/<key>"; the entry sends the
    // browser to the page two folders further down). Entered once per view (a view made after
    // another went may take its place in memory, but not on its server too).
    struct Entered {
        std::string cookie, folder;
    };
    std::map<std::pair<const velorin::LoopbackWebBackend*, std::string>, Entered> entries;
    const Entered& entered() {
        auto& e = entries[{backend, origin()}];
        if (e.cookie.empty()) {
            const auto res = get("/.session/" + token() + "/", {});
            const std::string location(res[http::field::location]), setCookie(res[http::field::set_cookie]);
            e.folder = location.substr(0, location.size() - std::string("/editor/page/").size());
            e.cookie = setCookie.substr(0, setCookie.find(';'));
        }
        return e;
    }
    std::string cookie() { return entered().cookie; }
    std::string folder() { return entered().folder; }

    http::response<http::string_body> get(const std::string& target, const Headers& h, http::verb verb = http::verb::get) {
        Connection c(endpoint());
        http::request<http::empty_body> req{verb, target, 11};
        req.set(http::field::host, h.host.empty() ? host() : h.host);
        if (h.cookie) req.set(http::field::cookie, h.cookie);
        if (h.origin) req.set(http::field::origin, h.origin);
        http::write(c.socket, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(c.socket, buffer, res);
        return res;
    }

    // What a page's document gives its socket: the session's name and key.
    struct Secrets {
        std::string id, key;
    };
    Secrets secrets() {
        const auto page = get(folder() + "/", {cookie().c_str()}).body();
        const std::string block = "id=\"velorin-session\">";
        const auto from = page.find(block) + block.size();
        const auto json = juce::JSON::parse(juce::String(page.substr(from, page.find("</script>", from) - from)));
        return {json["id"].toString().toStdString(), json["key"].toString().toStdString()};
    }

    // A page's socket, as a browser on the page opens it: from the pages' origin, with whatever
    // cookies the browser holds for the path.
    struct Socket {
        Connection connection;
        websocket::stream<tcp::socket&> ws{connection.socket};
        beast::flat_buffer buffer;
        websocket::response_type accepted;
        Socket(const tcp::endpoint& server, const std::string& origin, const std::string& path = "/.bridge",
               bool offersDeflate = false, const std::string& cookie = {})
            : connection(server) {
            ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
                if (!origin.empty()) req.set(http::field::origin, origin);
                if (!cookie.empty()) req.set(http::field::cookie, cookie);
            }));
            if (offersDeflate) {
                websocket::permessage_deflate deflate;
                deflate.client_enable = true;
                ws.set_option(deflate);
            }
            ws.read_message_max(64u << 20);
            ws.handshake(accepted, server.address().to_string() + ":" + std::to_string(server.port()), path);
        }
        void send(const std::string& text) { ws.write(net::buffer(text)); }
        juce::var receive() {
            buffer.consume(buffer.size());
            ws.read(buffer);
            return juce::JSON::parse(juce::String(beast::buffers_to_string(buffer.data())));
        }
        // The page's side of the proof, as the bridge does it: true once the server has proved it
        // holds the session's key and the page's own proof has gone.
        bool prove(const Secrets& s, const std::string& pass = {}) {
            const auto asked = velorin::loopback::randomHex(32);
            send(R"({"kind":"hello","session":")" + s.id + R"(","challenge":")" + asked + "\"}");
            const auto proof = receive();
            if (proof["kind"].toString() != "proof" || proof["proof"].toString().toStdString() != velorin::test::pageProof(s.key, "server " + asked))
                return false;
            const auto theirs = proof["challenge"].toString().toStdString();
            send(R"({"kind":"pass","proof":")" + (pass.empty() ? velorin::test::pageProof(s.key, "page " + theirs) : pass) + "\"}");
            return true;
        }
    };
    // A socket whose page has proved itself.
    std::unique_ptr<Socket> provedSocket(const Secrets& s, bool offersDeflate = false, const std::string& cookies = {}) {
        auto socket = std::make_unique<Socket>(endpoint(), origin(), "/.bridge", offersDeflate, cookies);
        EXPECT_TRUE(socket->prove(s));
        return socket;
    }
    // Returns once the server has taken the socket as the page's, as the bridge's load message shows.
    std::unique_ptr<Socket> openPage() { return openPageOf(*view, secrets()); }
    std::unique_ptr<Socket> openPageOf(View& v, const Secrets& s) {
        auto socket = provedSocket(s);
        const auto loads = v.loads.size();
        socket->send(R"({"kind":"loaded","url":"opened"})");
        EXPECT_TRUE(pumpMessagesUntil([&] { return v.loads.size() > loads; }));
        return socket;
    }
};
}  // namespace velorin::test::page_server
