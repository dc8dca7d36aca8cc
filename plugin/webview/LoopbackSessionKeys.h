#pragma once
// What one session of the pages' server is known by (LoopbackServer.h): its entry tokens, the
// cookies they bought, the folder its documents are served beneath, its name, and the key its page
// and the server prove to each other they hold.
//
// An entry token opens the session once: its first use spends it and hands the browser a cookie of
// its own, which no entry address ever shows. An address shown to the player may be read by other
// users of this machine (a browser started with it has it in its command line), so it must be
// worth nothing once used. Each browser that entered keeps its own cookie.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace velorin::loopback {

inline constexpr std::string_view kCookieName = "velorin";
inline constexpr std::size_t kTokenChars = 64;  // 256 bits: an entry, and a cookie
inline constexpr std::size_t kKeyChars = 32;    // 128 bits: the folder a session's documents are served beneath

class SessionKeys {
public:
    // Tokens minted and not yet used; beyond this the oldest is forgotten.
    static constexpr std::size_t kMaxEntries = 8;
    // Cookies handed out; beyond this the oldest is no longer taken.
    static constexpr std::size_t kMaxCookies = 32;

    SessionKeys();
    // Any thread: a fresh entry token, good for one use.
    std::string mintEntry();
    // Server thread: whether the token opens this session (it stays unspent).
    bool admits(std::string_view token) const;
    // Server thread: spends the token and returns the cookie it buys; empty when the token was not
    // (or no longer) good.
    std::string enter(std::string_view token);
    // Server thread: whether a Cookie header holds one of the cookies this session handed out.
    bool holdsCookie(std::string_view cookieHeader) const;

    const std::string key;       // the folder's secret
    const std::string id;        // names the session to its socket; no secret
    const std::string proofKey;  // what page and server prove to each other they hold; never sent

private:
    std::deque<std::string> cookies_;  // oldest first; server thread only
    mutable std::mutex entriesLock_;
    std::deque<std::string> entries_;  // oldest first; guarded by entriesLock_
};

}  // namespace velorin::loopback
