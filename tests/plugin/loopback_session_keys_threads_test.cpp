// The pages' server's sessions: who is served what by the secrets a session is known by (entry
// tokens, cookies, the folder's key, the key its page proves itself with), and views that share one
// server each with a session of its own.

#include "page_server_fixture.h"

namespace {

using namespace velorin::test::page_server;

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

}  // namespace
