// The pages' loopback server and the web-view back end on it, driven by a client that acts as the
// browser: who is served, what a page's socket carries, what happens when the page or the view goes
// away (the editor's notes included), what the server refuses to parse, how it keeps idle
// connections few, how views share it and what the page stores through it. The server runs on its
// own thread.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cmath>
#include <map>
#include <cstdlib>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PluginEditor.h"
#include "message_pump.h"
#include "page_proof.h"
#include "processor_host.h"
#include "webview/AddressView.h"
#include "webview/EmbeddedWebView.h"
#include "webview/LoopbackEndpoint.h"
#include "webview/LoopbackSecrets.h"
#include "webview/PageStorage.h"
#include "webview/PageStorageFile.h"
#include "webview/LoopbackWebBackend.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using velorin::WebBrowserComponent;
using velorin::test::pumpMessagesUntil;

constexpr const char* kPage = "<!DOCTYPE html><html><head><title>t</title></head><body></body></html>";

std::optional<WebBrowserComponent::Resource> provide(const juce::String& path) {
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

TEST_F(PageServer, ServesOnlyTheTokenHolderFromItsOwnOrigin) {
    const auto c = cookie();
    const auto own = origin();
    const auto page = folder();
    const auto wrongToken = std::string(token().size(), '0');
    const auto wrongCookie = "velorin=" + wrongToken;
    const auto wrongFolder = "/.page/" + std::string(page.size() - std::string("/.page/").size(), '0');
    const struct {
        const char* what;
        std::string target;
        Headers headers;
        http::verb verb;
        unsigned status;
    } cases[] = {
        {"no cookie", page + "/", {}, http::verb::get, 403},
        {"wrong cookie", page + "/", {wrongCookie.c_str()}, http::verb::get, 403},
        {"the page", page + "/", {c.c_str()}, http::verb::get, 200},
        {"the page outside its folder", "/", {c.c_str()}, http::verb::get, 403},
        {"another folder", wrongFolder + "/", {c.c_str()}, http::verb::get, 403},
        {"a document from the page", page + "/app.js", {c.c_str(), own.c_str()}, http::verb::get, 200},
        {"a document from another origin", page + "/app.js", {c.c_str(), "http://evil.invalid"}, http::verb::get, 403},
        {"another host name", page + "/", {c.c_str(), nullptr, "localhost:" + std::to_string(port())}, http::verb::get, 403},
        {"the default loopback address", page + "/", {c.c_str(), nullptr, "127.0.0.1:" + std::to_string(port())}, http::verb::get, 403},
        {"unknown path", page + "/missing", {c.c_str()}, http::verb::get, 404},
        {"query string", page + "/app.js?v=1", {c.c_str()}, http::verb::get, 404},
        {"not a GET", page + "/", {c.c_str()}, http::verb::post, 405},
        {"entry with the token", "/.session/" + token() + "/", {}, http::verb::get, 303},
        {"entry with a wrong token", "/.session/" + wrongToken + "/", {}, http::verb::get, 403},
        {"entry to another host", "/.session/" + token() + "//evil.invalid/", {}, http::verb::get, 403},
        {"entry from another origin", "/.session/" + token() + "/", {nullptr, "http://evil.invalid"}, http::verb::get, 403},
        // The browser asks for the site's icon on every load: nothing, and no error to log.
        {"the site's icon", "/favicon.ico", {}, http::verb::get, 204},
        {"the site's icon by another host name", "/favicon.ico", {nullptr, nullptr, "localhost:" + std::to_string(port())},
         http::verb::get, 403},
        {"the site's icon from another origin", "/favicon.ico", {nullptr, "http://evil.invalid"}, http::verb::get, 403},
    };
    for (const auto& k : cases) {
        const auto res = get(k.target, k.headers, k.verb);
        EXPECT_EQ(res.result_int(), k.status) << k.what;
        // No answer may be framed by another page.
        EXPECT_EQ(res["Content-Security-Policy"], "frame-ancestors 'none'") << k.what;
        EXPECT_EQ(res["X-Frame-Options"], "DENY") << k.what;
    }

    EXPECT_EQ(get("/favicon.ico", {}).body(), "");

    // The entry sends the browser into the session's folder, and the cookie goes only there, so
    // that no other server on this machine receives it.
    const auto entryToken = token();
    const auto entry = get("/.session/" + entryToken + "/app.js", {});
    EXPECT_EQ(entry[http::field::location], page + "/editor/page/app.js");
    const std::string setCookie(entry[http::field::set_cookie]);
    const auto entryCookie = setCookie.substr(0, setCookie.find(';'));
    EXPECT_EQ(setCookie, entryCookie + "; Path=" + page + "/; HttpOnly; SameSite=Strict");
    EXPECT_NE(entryCookie, "velorin=" + entryToken) << "the cookie is never the token an address shows";
    EXPECT_NE(entryCookie, c) << "each browser that enters gets a cookie of its own";
    EXPECT_EQ(get(page + "/", {entryCookie.c_str()}).result_int(), 200u);
    EXPECT_EQ(page.size(), std::string("/.page/").size() + 32);

    // Documents other than HTML go out unchanged; the page gets the bridge at the top of its head.
    // What the page reaches by climbing to its root ("../../app.js" from its home) is the same.
    EXPECT_EQ(get(page + "/editor/page/app.js", {c.c_str()}).body(), "x();");
    EXPECT_EQ(get(page + "/app.js", {c.c_str()}).body(), "x();");
    EXPECT_EQ(get(page + "/editor/pageapp.js", {c.c_str()}).result_int(), 404u);
    const auto document = get(page + "/", {c.c_str()});
    EXPECT_EQ(document[http::field::content_type], "text/html; charset=utf-8");
    const std::string boot = R"({"entries": {}, "limits": {"quota": 5242880, "maxKeyChars": 256, "maxKeys": 1024, )"
                             R"("prefixes": ["velorin-", "velorin."]}, "unsaved": "", "notices": []})";
    const auto s = secrets();
    EXPECT_EQ(document.body(), "<!DOCTYPE html><html><head><script type=\"application/json\" id=\"velorin-stored\">" + boot + "</script>"
                               "<script type=\"application/json\" id=\"velorin-session\">{\"id\": \"" + s.id + "\", \"key\": \"" + s.key +
                               "\"}</script><script>" + velorin::LoopbackServer::bridgeScript() +
                               "</script><title>t</title></head><body></body></html>");
    // Another server of this host may have set a cookie of that name for a wider path.
    EXPECT_EQ(get(page + "/", {("velorin=planted; " + c).c_str()}).result_int(), 200u);
}

// The socket carries none of the session's secrets, so a page left open reconnects to whatever
// listens at its address: nothing it carries reaches the session until its page has proved it
// holds the session's key, which only the page's document carries and which no message sends.
// An entry address may be read by other users of the machine (a browser started with it shows it in
// its command line): it opens the page once, and what it opened with is a cookie no address shows.
TEST_F(PageServer, AnEntryAddressOpensThePageOnceForACookieOfItsOwn) {
    const auto t = token();
    const auto spent = "velorin=" + t;
    // Refused requests do not spend it.
    EXPECT_EQ(get("/.session/" + t + "/", {}, http::verb::post).result_int(), 405u);
    EXPECT_EQ(get("/.session/" + t + "/", {nullptr, "http://evil.invalid"}).result_int(), 403u);
    const auto first = get("/.session/" + t + "/", {});
    ASSERT_EQ(first.result_int(), 303u);
    const std::string setCookie(first[http::field::set_cookie]);
    const auto bought = setCookie.substr(0, setCookie.find(';'));
    const std::string location(first[http::field::location]);
    EXPECT_EQ(location.find(t), std::string::npos) << "the browser goes on to an address without the token";
    EXPECT_EQ(bought.size(), std::string("velorin=").size() + 64);
    EXPECT_NE(bought, spent);

    struct {
        const char* what;
        std::string target, cookie;
        unsigned status;
    } const cases[] = {
        {"the same address again", "/.session/" + t + "/", "", 403},
        {"the same address with the cookie it bought", "/.session/" + t + "/", bought, 403},
        {"the same address to another document", "/.session/" + t + "/app.js", "", 403},
        {"the page with the cookie", location, bought, 200},
        {"the page with the spent token as cookie", location, spent, 403},
    };
    for (const auto& k : cases) EXPECT_EQ(get(k.target, {k.cookie.empty() ? nullptr : k.cookie.c_str()}).result_int(), k.status) << k.what;

    // Every address minted is good once, and each buys another cookie; the first still opens.
    const auto second = get("/.session/" + token() + "/", {});
    ASSERT_EQ(second.result_int(), 303u);
    const std::string other(second[http::field::set_cookie]);
    EXPECT_NE(other.substr(0, other.find(';')), bought);
    EXPECT_EQ(get(location, {other.substr(0, other.find(';')).c_str()}).result_int(), 200u);
    EXPECT_EQ(get(location, {bought.c_str()}).result_int(), 200u);

    // Only the last few minted and unused stay good.
    const auto oldest = token();
    for (int i = 0; i < 8; ++i) token();
    EXPECT_EQ(get("/.session/" + oldest + "/", {}).result_int(), 403u);
}

TEST_F(PageServer, ThePageSocketTakesNothingUntilItsPageProvesItHoldsTheSessionsKey) {
    const auto s = secrets();
    EXPECT_EQ(s.key.size(), 64u);
    EXPECT_EQ(s.id.size(), 32u);
    // Only at its own address, and only from the pages' origin.
    EXPECT_THROW(Socket(endpoint(), ""), beast::system_error);
    EXPECT_THROW(Socket(endpoint(), "http://evil.invalid"), beast::system_error);
    EXPECT_THROW(Socket(endpoint(), origin(), folder() + "/.bridge", false, cookie()), beast::system_error);
    EXPECT_EQ(get("/.bridge", {cookie().c_str()}).result_int(), 403u) << "the socket is no document";

    const auto event = std::string(R"({"kind":"event","name":"velorin","payload":{"type":"setParam"}})");
    const auto loaded = std::string(R"({"kind":"loaded","url":"x"})");
    const struct {
        const char* what;
        std::function<void(Socket&)> act;
        std::uint16_t closeCode;
    } refused[] = {
        {"an event before any proof", [&](Socket& page) { page.send(event); }, 1008},
        {"a load before any proof", [&](Socket& page) { page.send(loaded); }, 1008},
        {"a session that does not exist",
         [&](Socket& page) { page.send(R"({"kind":"hello","session":"0","challenge":"abc"})"); },
         velorin::LoopbackServer::kClosedCode},
        {"a wrong proof of the page", [&](Socket& page) { EXPECT_TRUE(page.prove(s, std::string(64, '0'))); }, 1008},
        {"an event instead of the page's proof",
         [&](Socket& page) {
             page.send(R"({"kind":"hello","session":")" + s.id + R"(","challenge":"abc"})");
             page.receive();
             page.send(event);
         },
         1008},
    };
    for (const auto& r : refused) {
        Socket page(endpoint(), origin());
        r.act(page);
        try {
            page.send(loaded);
        } catch (const beast::system_error&) {
            // closed already
        }
        EXPECT_THROW(page.receive(), beast::system_error) << r.what;
        EXPECT_EQ(page.ws.reason().code, r.closeCode) << r.what;
    }
    pumpMessagesUntil([] { return false; }, 100);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(view->loads.empty());

    // The page that proves itself is the session's; no message of the server's holds the key.
    Socket page(endpoint(), origin());
    const auto asked = velorin::loopback::randomHex(32);
    page.send(R"({"kind":"hello","session":")" + s.id + R"(","challenge":")" + asked + "\"}");
    const auto proof = page.receive();
    EXPECT_EQ(proof["proof"].toString().toStdString(), velorin::test::pageProof(s.key, "server " + asked));
    EXPECT_FALSE(juce::JSON::toString(proof).contains(s.key));
    page.send(R"({"kind":"pass","proof":")" + velorin::test::pageProof(s.key, "page " + proof["challenge"].toString().toStdString()) + "\"}");
    page.send(loaded);
    page.send(event);
    ASSERT_TRUE(pumpMessagesUntil([&] { return !events.empty() && !view->loads.empty(); }));
    view->evaluateJavascript("1 + 1");
    EXPECT_EQ(page.receive()["script"].toString(), "1 + 1");
}

// The proof is HMAC-SHA-256, which the page computes with the browser's own (and the tests that
// act as the page with one of their own): the standard's own examples.
TEST(LoopbackSecrets, TheProofIsHmacSha256) {
    const struct {
        std::string keyHex, message, proof;
    } cases[] = {
        {std::string(40, '0').replace(0, 40, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"4a656665", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velorin::loopback::proofOf(c.keyHex, c.message), c.proof) << c.message;
        EXPECT_EQ(velorin::test::pageProof(c.keyHex, c.message), c.proof) << "the tests' own, as the page's: " << c.message;
    }
}

TEST_F(PageServer, CarriesEventsLoadsAndEvaluations) {
    auto page = openPage();
    view->loads.clear();
    page->send("not json");
    EXPECT_EQ(page->receive()["kind"].toString(), "refused");
    page->send(R"({"kind":"loaded","url":"http://page/"})");
    page->send(R"({"kind":"event","name":"velorin","payload":{"type":"setParam","value":0.5}})");
    page->send(R"({"kind":"event","name":"elsewhere","payload":{}})");
    ASSERT_TRUE(pumpMessagesUntil([&] { return !view->loads.empty() && !events.empty(); }));
    EXPECT_EQ(view->loads, std::vector<juce::String>{"http://page/"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"].toString(), "setParam");
    EXPECT_DOUBLE_EQ(double(events[0]["value"]), 0.5);

    std::vector<juce::String> answers;
    auto record = [&answers](WebBrowserComponent::EvaluationResult r) {
        answers.push_back(r.getError() != nullptr ? "error: " + r.getError()->message : juce::JSON::toString(*r.getResult(), true));
    };
    view->evaluateJavascript("window.a && a();");
    view->evaluateJavascript("1 + 1", record);
    view->evaluateJavascript("boom()", record);
    const auto first = page->receive(), second = page->receive(), third = page->receive();
    EXPECT_EQ(first["script"].toString(), "window.a && a();");
    EXPECT_EQ(int(first["id"]), 0);  // no answer wanted
    EXPECT_EQ(second["script"].toString(), "1 + 1");
    EXPECT_EQ(second["kind"].toString(), "eval");
    const auto sum = juce::String(juce::int64(second["id"])), failing = juce::String(juce::int64(third["id"]));
    page->send(R"({"kind":"result","id":)" + failing.toStdString() + R"(,"error":"boom is not defined"})");
    page->send(R"({"kind":"result","id":)" + sum.toStdString() + R"(,"value":2})");
    page->send(R"({"kind":"result","id":)" + sum.toStdString() + R"(,"value":3})");  // answered already
    page->send(R"({"kind":"result","id":999,"value":true})");                        // never asked
    ASSERT_TRUE(pumpMessagesUntil([&] { return answers.size() >= 2; }));
    pumpMessagesUntil([] { return false; }, 50);
    EXPECT_EQ(answers, (std::vector<juce::String>{"error: boom is not defined", "2"}));
}

TEST_F(PageServer, ABrowserThatOffersCompressionGetsItAndLargePushesArriveWhole) {
    const auto s = secrets();
    for (const bool offers : {false, true}) {
        auto page = provedSocket(s, offers);
        const std::string extensions(page->accepted[http::field::sec_websocket_extensions]);
        EXPECT_EQ(extensions.find("permessage-deflate") != std::string::npos, offers) << extensions;
        const auto loads = view->loads.size();
        page->send(R"({"kind":"loaded","url":"opened"})");
        ASSERT_TRUE(pumpMessagesUntil([&] { return view->loads.size() > loads; }));
        // An analysis frame's worth of numbers, twice: the second goes against the first's context.
        juce::String frame = "window.velorinFromHost && window.velorinFromHost.analysis({\"scope\":[[";
        for (int i = 0; i < 4096; ++i) frame << (i ? "," : "") << juce::String(std::sin(i * 0.05) * 0.5, 4);
        frame << "]]});";
        for (int i = 0; i < 2; ++i) {
            view->evaluateJavascript(frame);
            EXPECT_EQ(page->receive()["script"].toString(), frame) << offers;
        }
        page->send(R"({"kind":"event","name":"velorin","payload":{"type":"noteOn","note":60}})");
        ASSERT_TRUE(pumpMessagesUntil([&] { return !events.empty(); }));
        EXPECT_EQ(events.back()["type"].toString(), "noteOn");
        events.clear();
    }
}

TEST_F(PageServer, AnEvaluationWithoutAPageOrWhosePageGoesAnswersAnError) {
    std::vector<juce::String> errors;
    auto record = [&errors](WebBrowserComponent::EvaluationResult r) {
        errors.push_back(r.getError() != nullptr ? r.getError()->message : "a value");
    };
    view->evaluateJavascript("1", record);
    ASSERT_TRUE(pumpMessagesUntil([&] { return errors.size() == 1; }));
    EXPECT_EQ(errors[0], "no page");

    // A newer page socket replaces the older one, whose open evaluations fail and which is told why.
    auto older = openPage();
    view->evaluateJavascript("2", record);
    older->receive();
    auto newer = openPage();
    ASSERT_TRUE(pumpMessagesUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors[1], "the page is gone");
    EXPECT_THROW(older->receive(), beast::system_error);  // closed by the server
    EXPECT_EQ(older->ws.reason().code, velorin::LoopbackServer::kReplacedCode);
    EXPECT_EQ(std::string(older->ws.reason().reason.c_str()), "replaced by a newer window");

    view->evaluateJavascript("3", record);
    EXPECT_EQ(newer->receive()["script"].toString(), "3");
    newer.reset();  // the page goes away without answering
    ASSERT_TRUE(pumpMessagesUntil([&] { return errors.size() == 3; }));
    EXPECT_EQ(errors[2], "the page is gone");
}

TEST_F(PageServer, NothingRunsOnceTheViewIsGone) {
    auto page = openPage();
    int completions = 0;
    view->evaluateJavascript("1", [&completions](WebBrowserComponent::EvaluationResult) { ++completions; });
    const auto id = juce::String(juce::int64(page->receive()["id"]));
    page->send(R"({"kind":"result","id":)" + id.toStdString() + R"(,"value":1})");
    page->send(R"({"kind":"loaded","url":"u"})");
    view.reset();  // before the message thread has seen the answer or the load
    pumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(completions, 0);
}

TEST_F(PageServer, TheViewIsToldOnceWhenItsPageGoes) {
    const struct {
        const char* how;
        std::function<void(std::unique_ptr<Socket>&)> end;
        bool leavesAPage;
    } ends[] = {
        {"the page closes its socket", [](auto& page) { page->ws.close(websocket::close_code::going_away); }, false},
        {"the connection is cut, as when the browser dies", [](auto& page) { page.reset(); }, false},
        {"a newer window takes its place",
         [this](auto& page) {
             const int before = closes;
             page = openPage();
             EXPECT_EQ(closes, before + 1) << "the older page's end comes before the newer one's load";
         },
         true},
        {"the view drops the page", [this](auto&) { view->stop(); }, false},
    };
    auto page = openPage();
    int expected = 0;
    for (const auto& e : ends) {
        e.end(page);
        ++expected;
        EXPECT_TRUE(pumpMessagesUntil([&] { return closes >= expected; })) << e.how;
        pumpMessagesUntil([] { return false; }, 50);
        EXPECT_EQ(closes, expected) << e.how;
        // A page that connects again is a new page, announced by its load.
        if (!e.leavesAPage) page = openPage();
    }
    view.reset();  // with a page open: the view's own end is not told as the page's
    pumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(closes, expected);
}

// The editor closing tells its page so (the session's closed code), so that the page stops at once
// instead of taking a dropped connection for a fault and trying again.
TEST_F(PageServer, AClosedEditorsPageHearsItWasClosed) {
    VelorinAudioProcessor processor;
    auto editor = std::make_unique<VelorinAudioProcessorEditor>(processor);  // its view is the session's now
    auto page = provedSocket(secrets());
    page->send(R"({"kind":"loaded","url":"opened"})");
    // The editor answers the page's load once the socket is its page's.
    std::atomic<bool> answered{false};
    std::thread reader([&] {
        try {
            page->receive();
            answered = true;
        } catch (...) {
        }
    });
    pumpMessagesUntil([&] { return answered.load(); });
    reader.join();
    ASSERT_TRUE(answered);
    editor.reset();
    EXPECT_THROW(for (;;) page->receive(), beast::system_error);
    EXPECT_EQ(page->ws.reason().code, velorin::LoopbackServer::kClosedCode);
    EXPECT_EQ(std::string(page->ws.reason().reason.c_str()), velorin::LoopbackServer::kClosedReason);
}

// A key held on the page's keyboard in a browser tab that is closed, with no page after it: the
// editor releases the note when the page's connection ends, and only the notes the page still held.
TEST_F(PageServer, TheEditorReleasesTheNotesOfAPageWhoseConnectionEnds) {
    using velorin::test::runBlock;
    VelorinAudioProcessor processor;
    velorin::test::setParam(processor, "env_r", 0.001f);  // a released voice ends within a block
    processor.prepareToPlay(48000.0, 256);
    auto editor = std::make_unique<VelorinAudioProcessorEditor>(processor);  // its view is the session's now
    const auto& held = processor.heldNotes();
    const auto onScreen = [&held] {
        std::vector<int> notes;
        for (int n = 0; n < 128; ++n)
            if (held.isHeld(velorin::HeldNoteMasks::kOnScreen, n)) notes.push_back(n);
        return notes;
    };
    // The host renders between the page's messages.
    const auto until = [&](const std::function<bool()>& done) {
        return pumpMessagesUntil([&] {
            runBlock(processor, 256);
            return done();
        });
    };
    // What sounds once every released voice has ended.
    const auto voicesLeft = [&] {
        for (int i = 0; i < 20; ++i) runBlock(processor, 256);
        return processor.activeVoices();
    };
    const auto key = [](const char* type, int note) {
        return std::string(R"({"kind":"event","name":"velorin","payload":{"type":")") + type + R"(","note":)" +
               std::to_string(note) + "}}";
    };
    const auto s = secrets();
    const auto connect = [&] { return provedSocket(s); };
    const std::string loaded = R"({"kind":"loaded","url":"opened"})";
    const velorin::test::Event hostPlays64{0, {0x90, 64, 100}}, hostPlays60{0, {0x90, 60, 100}};

    auto page = connect();
    for (const auto& m : {loaded, key("noteOn", 60), key("noteOn", 64), key("noteOff", 64)}) page->send(m);
    ASSERT_TRUE(until([&] { return onScreen() == std::vector<int>{60}; }));
    // {60} already holds once the first key is played: let the page's 64 on and off reach the
    // engine too before the host plays 64.
    pumpMessagesUntil([&] {
        runBlock(processor, 256);
        return false;
    }, 200);
    runBlock(processor, 256, {hostPlays64});  // on the channel the page's notes play on
    ASSERT_EQ(voicesLeft(), 2);

    page.reset();  // the tab is closed: no release comes from it, and no page loads after it
    EXPECT_TRUE(until([&] { return onScreen().empty(); })) << "the held note is released";
    EXPECT_EQ(voicesLeft(), 1) << "the note the page released itself is not released again: the host's sounds on";

    // The page reconnects with a release it queued while away, for a note the editor has released
    // and the host has played since.
    runBlock(processor, 256, {hostPlays60});
    page = connect();
    for (const auto& m : {key("noteOff", 60), loaded, key("noteOn", 67)}) page->send(m);
    ASSERT_TRUE(until([&] { return onScreen() == std::vector<int>{67}; }));
    EXPECT_EQ(voicesLeft(), 3) << "the stale release does not end the host's note";

    page->ws.close(websocket::close_code::going_away);
    EXPECT_TRUE(until([&] { return onScreen().empty(); }));
    EXPECT_EQ(voicesLeft(), 2);
    EXPECT_TRUE(held.isHeld(0, 60) && held.isHeld(0, 64));
    editor.reset();
}

TEST_F(PageServer, ViewsShareOneServerEachWithItsOwnPage) {
    const auto firstServer = endpoint();
    const auto firstToken = token(), firstFolder = folder(), firstCookie = cookie();
    const auto firstSecrets = secrets();
    auto* const firstBackend = backend;
    std::vector<juce::var> otherEvents;
    auto other = makeView(otherEvents);
    EXPECT_EQ(endpoint(), firstServer);
    EXPECT_NE(token(), firstToken);
    const auto otherFolder = folder(), otherCookie = cookie();
    const auto otherSecrets = secrets();
    EXPECT_NE(otherFolder, firstFolder);
    EXPECT_NE(otherSecrets.key, firstSecrets.key);
    // Neither session's cookie opens the other's folder, nor its key the other's socket.
    EXPECT_EQ(get(otherFolder + "/", {firstCookie.c_str()}).result_int(), 403u);
    EXPECT_EQ(get(firstFolder + "/", {otherCookie.c_str()}).result_int(), 403u);
    EXPECT_FALSE(Socket(firstServer, origin()).prove({otherSecrets.id, firstSecrets.key}));

    // Each page reaches its own view, and one view's page does not replace the other's.
    auto pageOfFirst = openPageOf(*view, firstSecrets);
    auto pageOfOther = openPageOf(*other, otherSecrets);
    pageOfFirst->send(R"({"kind":"event","name":"velorin","payload":{"type":"first"}})");
    pageOfOther->send(R"({"kind":"event","name":"velorin","payload":{"type":"other"}})");
    ASSERT_TRUE(pumpMessagesUntil([&] { return events.size() == 1 && otherEvents.size() == 1; }));
    EXPECT_EQ(events[0]["type"].toString(), "first");
    EXPECT_EQ(otherEvents[0]["type"].toString(), "other");
    view->evaluateJavascript("1");
    other->evaluateJavascript("2");
    EXPECT_EQ(pageOfFirst->receive()["script"].toString(), "1");
    EXPECT_EQ(pageOfOther->receive()["script"].toString(), "2");

    // One view closing closes its page only, saying so.
    other.reset();
    backend = firstBackend;
    EXPECT_THROW(pageOfOther->receive(), beast::system_error);
    EXPECT_EQ(pageOfOther->ws.reason().code, velorin::LoopbackServer::kClosedCode);
    Socket late(firstServer, origin());
    EXPECT_THROW(late.prove(otherSecrets), beast::system_error) << "its session is gone";
    EXPECT_EQ(late.ws.reason().code, velorin::LoopbackServer::kClosedCode);
    EXPECT_EQ(get(otherFolder + "/", {otherCookie.c_str()}).result_int(), 403u);
    view->evaluateJavascript("3");
    EXPECT_EQ(pageOfFirst->receive()["script"].toString(), "3");
}

// What the page stores goes over its socket to the plug-in, which answers each change once it is
// on disk (or says why not), hands it to the page's next load in the document with the limits the
// page must keep, and keeps it in the user's configuration folder for the next run.
TEST_F(PageServer, WhatThePageStoresIsKeptByThePlugInAndComesWithItsNextLoad) {
    auto page = openPage();
    const char* changes[] = {R"({"kind":"store","seq":1,"key":"velorin-theme","value":"light"})",
                             R"({"kind":"store","seq":2,"key":"velorin.author","value":"</script><script>alert(1)</script>"})",
                             R"({"kind":"store","seq":3,"key":"velorin-gone","value":"1"})",
                             R"({"kind":"store","seq":4,"key":"velorin-gone","value":null})",
                             R"({"kind":"store","seq":5,"key":"velorin-theme"})",
                             R"({"kind":"store","seq":6,"key":"elsewhere","value":"x"})"};
    for (const auto* m : changes) page->send(m);
    std::map<int, juce::var> answers;
    while (answers.size() < std::size(changes)) {
        const auto answer = page->receive();
        ASSERT_EQ(answer["kind"].toString(), "stored");
        answers[int(answer["seq"])] = answer;
    }
    for (int seq = 1; seq <= 4; ++seq) EXPECT_FALSE(answers[seq].hasProperty("error")) << seq;
    EXPECT_EQ(answers[5]["error"].toString(), "a stored value is a text or null");
    EXPECT_EQ(answers[6]["error"].toString(), R"(a key must begin "velorin-" or "velorin.")");

    const auto boot = [this](const std::string& html) {
        const std::string open = R"(<script type="application/json" id="velorin-stored">)";
        const auto from = html.find(open) + open.size();
        const auto block = html.substr(from, html.find("</script>", from) - from);
        EXPECT_EQ(block.find('<'), std::string::npos) << "nothing in the block can end it";
        return juce::JSON::parse(juce::String(block));
    };
    const auto stored = [&](const std::string& html) { return boot(html)["entries"]; };
    const auto firstBoot = boot(get(folder() + "/", {cookie().c_str()}).body());
    const auto first = firstBoot["entries"];
    EXPECT_EQ(first["velorin-theme"].toString(), "light");
    EXPECT_EQ(first["velorin.author"].toString(), "</script><script>alert(1)</script>");
    EXPECT_FALSE(first.hasProperty("velorin-gone"));
    EXPECT_FALSE(first.hasProperty("elsewhere"));
    // The one source of the page's limits.
    const auto limits = firstBoot["limits"];
    EXPECT_EQ(juce::int64(limits["quota"]), juce::int64(velorin::PageStorage::kQuotaUnits));
    EXPECT_EQ(int(limits["maxKeyChars"]), velorin::PageStorage::kMaxKeyChars);
    EXPECT_EQ(int(limits["maxKeys"]), velorin::PageStorage::kMaxEntries);
    EXPECT_EQ(firstBoot["unsaved"].toString(), "");

    // The last view gone, the server goes and writes what it was told; the next server hands it on.
    page.reset();
    view.reset();
    const auto file = velorin::page_storage_file::defaultFolder().getChildFile(velorin::page_storage_file::kFileName);
    ASSERT_TRUE(file.existsAsFile());
    view = makeView(events, &closes);
    EXPECT_EQ(juce::JSON::toString(stored(get(folder() + "/", {cookie().c_str()}).body()), true),
              juce::JSON::toString(first, true));
}

TEST_F(PageServer, MessagesBeyondTheLimitsAreRefusedAndTheServerCarriesOn) {
    auto page = openPage();
    // JUCE's parser would overflow the server thread's stack on the first and take half a minute
    // over the second.
    page->send(R"({"kind":"event","name":"velorin","payload":)" + std::string(70000, '[') + std::string(70000, ']') + "}");
    auto refused = page->receive();
    EXPECT_EQ(refused["kind"].toString(), "refused");
    EXPECT_EQ(refused["reason"].toString(), "nested deeper than 128 levels");
    std::string wide = R"({"kind":"event","name":"velorin","payload":{"type":"x")";
    for (int i = 0; i < 320000; ++i) wide += ",\"k" + std::to_string(i) + "\":0";
    page->send(wide + "}}");
    refused = page->receive();
    EXPECT_EQ(refused["kind"].toString(), "refused");
    EXPECT_EQ(refused["reason"].toString(), "more than 16384 distinct keys");

    // What JSON.stringify writes for NUL arrives as the substitute character; the message is not lost.
    page->send(R"({"kind":"event","name":"velorin","payload":{"type":"setParam","id":"volume","value":0.5,"note":"a\u0000b"}})");
    ASSERT_TRUE(pumpMessagesUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0]["type"].toString(), "setParam");
    EXPECT_EQ(events[0]["note"].toString(), juce::String("a") + juce::String::charToString(0x1a) + "b");

    view->evaluateJavascript("1 + 1");
    EXPECT_EQ(page->receive()["script"].toString(), "1 + 1");
}

// Another page of 127.0.0.1 that set 32 KB of cookies for ten years must not lock the editor out:
// cookies ignore ports, so they come with every request to this server.
TEST_F(PageServer, HeadersAsLargeAsBrowsersSendAreReadAndLargerOnesAnsweredInWords) {
    std::string bomb;
    for (int i = 0; i < 8; ++i) bomb += "bomb" + std::to_string(i) + "=" + std::string(4000, 'x') + "; ";
    const auto entryCookies = bomb + "other=1", pageCookies = bomb + cookie();
    EXPECT_EQ(get("/.session/" + token() + "/", {entryCookies.c_str()}).result_int(), 303u);
    EXPECT_EQ(get(folder() + "/", {pageCookies.c_str()}).result_int(), 200u);
    EXPECT_TRUE(Socket(endpoint(), origin(), "/.bridge", false, pageCookies).prove(secrets()));

    // Beyond what browsers send: an answer the browser shows, saying what to clear. (The client's
    // own header fields stop at 64 KiB, so this request is written by hand.)
    Connection c(endpoint());
    net::write(c.socket, net::buffer("GET " + folder() + "/ HTTP/1.1\r\nHost: " + host() +
                                      "\r\nCookie: a=" + std::string(1100000, 'x') + "; " + cookie() + "\r\n\r\n"));
    beast::flat_buffer buffer;
    http::response<http::string_body> refused;
    http::read(c.socket, buffer, refused);
    EXPECT_EQ(refused.result_int(), 431u);
    EXPECT_EQ(refused[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_NE(refused.body().find("Clear this browser's cookies and site data for " + backend->server().address() + ","),
              std::string::npos) << refused.body();
    EXPECT_EQ(refused["X-Frame-Options"], "DENY");
    EXPECT_EQ(get(folder() + "/", {cookie().c_str()}).result_int(), 200u);
}

// Beast's own fields hold at most 64 KiB each and throw beyond that, on the server's thread, while a
// browser sends every cookie in one field. Each request is written by hand: the client's fields
// stop at 64 KiB too.
TEST_F(PageServer, AnyOneFieldUpToTheRequestLimitIsAnswered) {
    const auto c = cookie();
    const std::string wide(67200, 'x');  // 65.6 KB
    std::string cookiePage;               // what one page of this host may set: 17 cookies of 4 KB
    for (int i = 0; i < 17; ++i) cookiePage += "c" + std::to_string(i) + "=" + std::string(4000, 'x') + "; ";
    const struct {
        const char* what;
        std::string fields;
        unsigned status;
    } cases[] = {
        {"a 65.6 KB cookie field", "Cookie: pad=" + wide + "; " + c + "\r\n", 200},
        {"17 cookies of 4 KB", "Cookie: " + cookiePage + c + "\r\n", 200},
        {"the token in a cookie field after one of 65.6 KB", "Cookie: pad=" + wide + "\r\nCookie: " + c + "\r\n", 200},
        {"a 65.6 KB field the server does not read", "Cookie: " + c + "\r\nX-Pad: " + wide + "\r\n", 200},
        {"a field name of 70 KB", "Cookie: " + c + "\r\nX" + std::string(70000, 'n') + ": 1\r\n", 200},
        {"a 65.6 KB origin", "Cookie: " + c + "\r\nOrigin: http://" + wide + "\r\n", 403},
        {"a 65.6 KB host", "Cookie: " + c + "\r\nHost: " + wide + "\r\n", 403},
        // Folded over lines, as no browser sends a field: joined up to 4 KiB, refused beyond that as
        // what it is, not as a head over 1 MiB.
        {"a field folded over lines, 3 KB", "Cookie: " + c + "\r\nX-Folded: a\r\n " + std::string(3000, 'x') + "\r\n", 200},
        {"a field folded over lines, 5 KB", "Cookie: " + c + "\r\nX-Folded: a\r\n " + std::string(5000, 'x') + "\r\n", 400},
    };
    for (const auto& k : cases) {
        Connection connection(endpoint());
        const auto hostField = k.fields.find("Host:") == std::string::npos ? "Host: " + host() + "\r\n" : std::string();
        net::write(connection.socket, net::buffer("GET " + folder() + "/ HTTP/1.1\r\n" + hostField + k.fields + "\r\n"));
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        beast::error_code ec;
        http::read(connection.socket, buffer, res, ec);
        EXPECT_FALSE(ec) << k.what << ": " << ec.message();
        EXPECT_EQ(res.result_int(), k.status) << k.what;
        EXPECT_EQ(res.body().find("1 MiB"), std::string::npos) << k.what << ": " << res.body();
        EXPECT_EQ(get(folder() + "/", {c.c_str()}).result_int(), 200u) << "after " << k.what;
    }
}

// Whatever a request's handling throws ends that request only: the server's thread writes one line
// and carries on, and the host with it.
TEST_F(PageServer, WhatAHandlerThrowsEndsOnlyItsRequest) {
    const auto c = cookie();
    ::testing::internal::CaptureStderr();
    {
        Connection connection(endpoint());
        http::request<http::empty_body> req{http::verb::get, folder() + "/throws", 11};
        req.set(http::field::host, host());
        req.set(http::field::cookie, c);
        http::write(connection.socket, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        beast::error_code ec;
        http::read(connection.socket, buffer, res, ec);
        EXPECT_TRUE(ec) << "no answer: the connection closes";
    }
    EXPECT_EQ(get(folder() + "/", {c.c_str()}).result_int(), 200u);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Velorin: the editor's page server: a document that cannot be made\n"),
              std::string::npos);
}

// Whether the server has ended a connection: what it sent is read and dropped, then its end shows.
bool peerClosed(int fd) {
    char scratch[65536];
    for (;;) {
        const auto got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got > 0) continue;
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

TEST_F(PageServer, ReplacedSocketsThatNeverAnswerTheCloseLockNobodyOut) {
    // Each socket replaces the one before, and none reads, so none answers the server's close.
    const auto s = secrets();
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int i = 0; i < velorin::LoopbackServer::kMaxConnections + 6; ++i) ASSERT_NO_THROW(sockets.push_back(provedSocket(s))) << i;
    EXPECT_EQ(get(folder() + "/", {cookie().c_str()}).result_int(), 200u) << "the player's next request is answered";
    const auto fd = [&sockets](std::size_t i) { return sockets[i]->connection.socket.native_handle(); };
    EXPECT_TRUE(pumpMessagesUntil([&] { return peerClosed(fd(0)) && peerClosed(fd(sockets.size() - 2)); }, 6000))
        << "a replaced socket is cut off after a short grace";
    EXPECT_FALSE(peerClosed(fd(sockets.size() - 1))) << "the newest is the page";
}

// 64 KiB of script text numbered n, as a frame of the analysis stream or as state.
juce::String bulky(int n, bool frame) {
    return (frame ? "window.velorinFromHost && window.velorinFromHost.analysis({\"n\":" : "x({\"n\":") + juce::String(n) +
           ",\"pad\":\"" + juce::String::repeatedString("p", 65536) + "\"});";
}

// A page that stops reading: its display frames do not pile up (newer ones replace those waiting),
// and once it is far behind it is cut off instead of growing the host.
TEST_F(PageServer, APageThatFallsBehindGetsTheNewestFramesAndIsCutOffWhenFarBehind) {
    constexpr int kFrames = 2000;  // 128 MiB, were every one kept
    auto page = openPage();
    for (int n = 0; n < kFrames; ++n) view->evaluateJavascript(bulky(n, true));
    int received = 0;
    for (int last = -1; last != kFrames - 1; ++received) {
        const auto script = page->receive()["script"].toString();
        last = script.fromFirstOccurrenceOf("{\"n\":", false, false).getIntValue();
    }
    EXPECT_LT(received, kFrames / 4) << "what the connection's buffers held, then the newest";
    EXPECT_EQ(closes, 0);

    // State waits in order, bounded: megabytes that wait for seconds cut the page off...
    for (int n = 0; n < 400; ++n) view->evaluateJavascript(bulky(n, false));
    EXPECT_TRUE(pumpMessagesUntil([&] { return closes == 1; }, 12000));
    EXPECT_TRUE(peerClosed(page->connection.socket.native_handle()));
    // ...and far too much at once cuts it off at once.
    page = openPage();
    for (int n = 0; n < 1100; ++n) view->evaluateJavascript(bulky(n, false));
    EXPECT_TRUE(pumpMessagesUntil([&] { return closes == 2; }, 3000));
}

// A TCP connection that never sends anything.
struct IdleConnection {
    explicit IdleConnection(const tcp::endpoint& server) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.port());
        address.sin_addr.s_addr = htonl(server.address().to_v4().to_uint());
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ~IdleConnection() { ::close(fd); }
    // The server has closed it.
    bool closed() const {
        char c;
        const auto got = ::recv(fd, &c, 1, MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    const int fd;
};

TEST_F(PageServer, ConnectionsWithoutATokenAreFewAndShortLived) {
    using velorin::LoopbackServer;
    constexpr int kIdle = 100;
    std::vector<std::unique_ptr<IdleConnection>> idle;
    for (int i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<IdleConnection>(endpoint()));
    const auto closed = [&idle] {
        return int(std::count_if(idle.begin(), idle.end(), [](const auto& c) { return c->closed(); }));
    };
    // The oldest make room for the newest at once, so the descriptors they hold stay few...
    EXPECT_TRUE(pumpMessagesUntil([&] { return closed() >= kIdle - LoopbackServer::kMaxWithoutToken; }, 3000)) << closed();
    // ...the token's holder is served meanwhile...
    EXPECT_EQ(get(folder() + "/", {cookie().c_str()}).result_int(), 200u);
    // ...and the rest are closed when their time to show a token is up.
    EXPECT_TRUE(pumpMessagesUntil([&] { return closed() == kIdle; }, LoopbackServer::kTokenDeadlineMs + 3000)) << closed();
}

// No other program can predict or hold the editor's origin, so nothing another page left in the
// player's browser (a service worker, storage, cookies) applies to it.
TEST_F(PageServer, ListensAtAnAddressAndPortDrawnAnewForEachServer) {
    const auto first = endpoint();
    EXPECT_EQ(first.address().to_v4().to_bytes()[0], 127);
    EXPECT_NE(first.address(), net::ip::address_v4::loopback());
    EXPECT_EQ(origin(), "http://" + host());
    view.reset();  // the last view: the server goes
    view = makeView(events, &closes);
    EXPECT_NE(endpoint(), first);
}

TEST(LoopbackEndpoint, DrawsAddressesOfTheLoopbackBlockAndPortsOfTheDynamicRange) {
    namespace endpoint = velorin::loopback_endpoint;
    std::set<tcp::endpoint> drawn;
    for (int i = 0; i < 1000; ++i) {
        const auto at = endpoint::draw();
        const auto bytes = at.address().to_v4().to_bytes();
        EXPECT_EQ(bytes[0], 127);
        EXPECT_TRUE(bytes[3] >= 1 && bytes[3] <= 254) << at;
        EXPECT_TRUE(at.port() >= endpoint::kFirstPort && at.port() <= endpoint::kLastPort) << at;
        drawn.insert(at);
    }
    EXPECT_GE(drawn.size(), 999u) << "38 bits apart: a repeat in a thousand is all but impossible";
}

// Asked for in the environment, the editor's window holds the page's address, ready to copy into a
// browser, and that address is the session's own.
TEST(EditorInBrowser, TheWindowShowsTheSessionsAddressToCopy) {
    for (const char* wanted : {"1", "0"}) {
        ::setenv("VELORIN_EDITOR_IN_BROWSER", wanted, 1);
        velorin::LoopbackWebBackend* backend = nullptr;
        WebBrowserComponent::ScopedBackend scope{[&backend](WebBrowserComponent& owner) {
            auto b = std::make_unique<velorin::LoopbackWebBackend>(owner, true);
            backend = b.get();
            return std::unique_ptr<WebBrowserComponent::Backend>(std::move(b));
        }};
        WebBrowserComponent view(WebBrowserComponent::Options{}.withResourceProvider(provide));
        ASSERT_TRUE(view.goToURL(WebBrowserComponent::getResourceProviderRoot()));
        ::unsetenv("VELORIN_EDITOR_IN_BROWSER");
        auto* text = dynamic_cast<juce::TextEditor*>(backend->view());
        if (std::string(wanted) == "0") {
            // The page itself, in the web-view program's window, which starts only on screen.
            auto* embedded = dynamic_cast<velorin::EmbeddedWebView*>(backend->view());
            ASSERT_NE(embedded, nullptr);
            EXPECT_EQ(embedded->programPid(), 0);
            EXPECT_FALSE(embedded->showsAddress());
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        auto* shown = dynamic_cast<velorin::AddressView*>(text);
        ASSERT_NE(shown, nullptr);
        const auto first = shown->address();
        EXPECT_TRUE(first.startsWith(backend->server().origin() + "/.session/"));
        EXPECT_TRUE(text->getText().endsWith(first)) << text->getText();

        // An address opens the page once: the view offers a fresh one once it was used, and after
        // it was copied, and each one it offers opens the page.
        const auto enter = [&](const juce::String& address) {
            const auto& server = backend->server();
            Connection c({net::ip::make_address_v4(server.address()), std::uint16_t(server.port())});
            http::request<http::empty_body> req{http::verb::get, address.fromFirstOccurrenceOf(server.origin(), false, false).toStdString(), 11};
            req.set(http::field::host, server.address() + ":" + std::to_string(server.port()));
            http::write(c.socket, req);
            beast::flat_buffer buffer;
            http::response<http::string_body> res;
            http::read(c.socket, buffer, res);
            return res.result_int();
        };
        EXPECT_EQ(enter(first), 303u);
        ASSERT_TRUE(pumpMessagesUntil([&] { return shown->address() != first; }));
        EXPECT_TRUE(text->getText().endsWith(shown->address())) << text->getText();
        EXPECT_EQ(enter(first), 403u) << "a used address is refused";
        const auto second = shown->address();
        text->selectAll();
        EXPECT_TRUE(text->keyPressed(juce::KeyPress('c', juce::ModifierKeys::commandModifier, 0)));
        EXPECT_NE(shown->address(), second);
        EXPECT_EQ(enter(second), 303u) << "the copied address";
        EXPECT_EQ(enter(shown->address()), 303u) << "the one offered after the copy";
    }
}

}  // namespace
