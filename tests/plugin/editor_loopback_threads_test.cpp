// The page's loopback server and the web-view back end on it, driven by a client that acts as the
// browser: who is served, what the page's socket carries, and what happens when the page or the
// view goes away. The server runs on its own thread.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>

#include "message_pump.h"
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
    explicit Connection(int port) : socket(io) {
        socket.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), std::uint16_t(port)));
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
        std::vector<juce::String> loads;
    };

    velorin::LoopbackWebBackend* backend = nullptr;
    WebBrowserComponent::ScopedBackend scope{[this](WebBrowserComponent& owner) {
        auto b = std::make_unique<velorin::LoopbackWebBackend>(owner, false);
        backend = b.get();
        return std::unique_ptr<WebBrowserComponent::Backend>(std::move(b));
    }};
    std::vector<juce::var> events;
    std::unique_ptr<View> view = std::make_unique<View>(
        WebBrowserComponent::Options{}
            .withNativeIntegrationEnabled()
            .withResourceProvider(provide)
            .withEventListener("velorin", [this](juce::var payload) { events.push_back(payload); }));

    int port() const { return backend->server().port(); }
    std::string origin() const { return backend->server().origin().toStdString(); }
    std::string token() const {
        const auto address = backend->address();  // origin + "/.session/" + token + "/"
        return address.fromFirstOccurrenceOf("/.session/", false, false).upToFirstOccurrenceOf("/", false, false).toStdString();
    }
    std::string cookie() const { return "velorin-" + std::to_string(port()) + "=" + token(); }

    http::response<http::string_body> get(const std::string& target, const Headers& h, http::verb verb = http::verb::get) {
        Connection c(port());
        http::request<http::empty_body> req{verb, target, 11};
        req.set(http::field::host, h.host.empty() ? "127.0.0.1:" + std::to_string(port()) : h.host);
        if (h.cookie) req.set(http::field::cookie, h.cookie);
        if (h.origin) req.set(http::field::origin, h.origin);
        http::write(c.socket, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(c.socket, buffer, res);
        return res;
    }

    // The page's socket, as a browser on the page opens it.
    struct Socket {
        Connection connection;
        websocket::stream<tcp::socket&> ws{connection.socket};
        beast::flat_buffer buffer;
        Socket(int port, const std::string& origin, const std::string& cookie) : connection(port) {
            ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
                req.set(http::field::origin, origin);
                req.set(http::field::cookie, cookie);
            }));
            ws.handshake("127.0.0.1:" + std::to_string(port), "/.bridge");
        }
        void send(const std::string& text) { ws.write(net::buffer(text)); }
        juce::var receive() {
            buffer.consume(buffer.size());
            ws.read(buffer);
            return juce::JSON::parse(juce::String(beast::buffers_to_string(buffer.data())));
        }
    };
    // Returns once the server has taken the socket as the page's, as the bridge's load message shows.
    std::unique_ptr<Socket> openPage() {
        auto socket = std::make_unique<Socket>(port(), origin(), cookie());
        const auto loads = view->loads.size();
        socket->send(R"({"kind":"loaded","url":"opened"})");
        EXPECT_TRUE(pumpMessagesUntil([&] { return view->loads.size() > loads; }));
        return socket;
    }
};

TEST_F(PageServer, ServesOnlyTheTokenHolderFromItsOwnOrigin) {
    const auto c = cookie();
    const auto own = origin();
    const auto wrongToken = std::string(token().size(), '0');
    const auto wrongCookie = "velorin-" + std::to_string(port()) + "=" + wrongToken;
    const struct {
        const char* what;
        std::string target;
        Headers headers;
        http::verb verb;
        unsigned status;
    } cases[] = {
        {"no cookie", "/", {}, http::verb::get, 403},
        {"wrong cookie", "/", {wrongCookie.c_str()}, http::verb::get, 403},
        {"the page", "/", {c.c_str()}, http::verb::get, 200},
        {"a document from the page", "/app.js", {c.c_str(), own.c_str()}, http::verb::get, 200},
        {"a document from another origin", "/app.js", {c.c_str(), "http://evil.invalid"}, http::verb::get, 403},
        {"another host name", "/", {c.c_str(), nullptr, "localhost:" + std::to_string(port())}, http::verb::get, 403},
        {"unknown path", "/missing", {c.c_str()}, http::verb::get, 404},
        {"query string", "/app.js?v=1", {c.c_str()}, http::verb::get, 404},
        {"not a GET", "/", {c.c_str()}, http::verb::post, 405},
        {"entry with the token", "/.session/" + token() + "/", {}, http::verb::get, 303},
        {"entry with a wrong token", "/.session/" + wrongToken + "/", {}, http::verb::get, 403},
        {"entry to another host", "/.session/" + token() + "//evil.invalid/", {}, http::verb::get, 403},
        {"entry from another origin", "/.session/" + token() + "/", {nullptr, "http://evil.invalid"}, http::verb::get, 403},
    };
    for (const auto& k : cases) EXPECT_EQ(get(k.target, k.headers, k.verb).result_int(), k.status) << k.what;

    const auto entry = get("/.session/" + token() + "/app.js", {});
    EXPECT_EQ(entry[http::field::location], "/app.js");
    const std::string setCookie(entry[http::field::set_cookie]);
    EXPECT_EQ(setCookie, c + "; Path=/; HttpOnly; SameSite=Strict");

    // Documents other than HTML go out unchanged; the page gets the bridge at the top of its head.
    EXPECT_EQ(get("/app.js", {c.c_str()}).body(), "x();");
    const auto page = get("/", {c.c_str()});
    EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_EQ(page.body(), "<!DOCTYPE html><html><head><script>" + velorin::LoopbackServer::bridgeScript() +
                               "</script><title>t</title></head><body></body></html>");
}

TEST_F(PageServer, OpensThePageSocketOnlyForTheTokenHolderOnThePage) {
    for (const auto& [cookieText, originText] : {std::pair{cookie(), std::string()}, std::pair{cookie(), std::string("http://evil.invalid")},
                                                 std::pair{std::string(), origin()}}) {
        EXPECT_THROW(Socket(port(), originText, cookieText), beast::system_error) << cookieText << " " << originText;
    }
    EXPECT_NO_THROW(openPage());
}

TEST_F(PageServer, CarriesEventsLoadsAndEvaluations) {
    auto page = openPage();
    view->loads.clear();
    page->send(R"({"kind":"loaded","url":"http://page/"})");
    page->send(R"({"kind":"event","name":"velorin","payload":{"type":"setParam","value":0.5}})");
    page->send(R"({"kind":"event","name":"elsewhere","payload":{}})");
    page->send("not json");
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

TEST_F(PageServer, AnEvaluationWithoutAPageOrWhosePageGoesAnswersAnError) {
    std::vector<juce::String> errors;
    auto record = [&errors](WebBrowserComponent::EvaluationResult r) {
        errors.push_back(r.getError() != nullptr ? r.getError()->message : "a value");
    };
    view->evaluateJavascript("1", record);
    ASSERT_TRUE(pumpMessagesUntil([&] { return errors.size() == 1; }));
    EXPECT_EQ(errors[0], "no page");

    // A newer page socket replaces the older one, whose open evaluations fail.
    auto older = openPage();
    view->evaluateJavascript("2", record);
    older->receive();
    auto newer = openPage();
    ASSERT_TRUE(pumpMessagesUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors[1], "the page is gone");
    EXPECT_THROW(older->receive(), beast::system_error);  // closed by the server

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

}  // namespace
