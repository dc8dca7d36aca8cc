// The pages' server's HTTP connections: request heads as large as browsers send, larger ones
// answered in words, and a handler that throws ending only its own request.

#include "page_server_fixture.h"

namespace {

using namespace velorin::test::page_server;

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

}  // namespace
