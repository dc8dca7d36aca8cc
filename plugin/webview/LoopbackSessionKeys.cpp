/*
 * Mints a session's random secrets and trades a one-use entry token for a cookie: admits only
 * looks the token up, while enter consumes it.
 */
#include "LoopbackSessionKeys.h"

#include <algorithm>

#include "LoopbackSecrets.h"

namespace velorin::loopback {

SessionKeys::SessionKeys() : key(randomHex(kKeyChars)), id(randomHex(kKeyChars)), proofKey(randomHex(kTokenChars)) {}

std::string SessionKeys::mintEntry() {
    auto token = randomHex(kTokenChars);
    const std::lock_guard lock(entriesLock_);
    entries_.push_back(token);
    if (entries_.size() > kMaxEntries) entries_.pop_front();
    return token;
}

bool SessionKeys::admits(std::string_view token) const {
    const std::lock_guard lock(entriesLock_);
    bool found = false;
    // The comparison stands left of the or, so a match does not cut the remaining comparisons
    // short.
    for (const auto& e : entries_) found = sameToken(token, e) || found;
    return found;
}

std::string SessionKeys::enter(std::string_view token) {
    {
        const std::lock_guard lock(entriesLock_);
        const auto it = std::find_if(entries_.begin(), entries_.end(), [token](const std::string& e) { return sameToken(token, e); });
        if (it == entries_.end()) return {};
        // Found and erased under one lock, since mintEntry on another thread may change the deque
        // in between.
        entries_.erase(it);
    }
    cookies_.push_back(randomHex(kTokenChars));
    // The 33rd cookie drops the first, so the browser holding that one needs a new entry token.
    if (cookies_.size() > kMaxCookies) cookies_.pop_front();
    return cookies_.back();
}

bool SessionKeys::holdsCookie(std::string_view cookieHeader) const {
    bool found = false;
    for (const auto& c : cookies_) found = cookieHolds(cookieHeader, kCookieName, c) || found;
    return found;
}

}  // namespace velorin::loopback
