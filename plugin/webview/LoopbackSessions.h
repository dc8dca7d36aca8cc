#pragma once
// The open sessions of the pages' server, and which of them a secret or a name belongs to. A
// session is any State with its SessionKeys as `keys`. Server thread only.

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "LoopbackSecrets.h"
#include "LoopbackSessionKeys.h"

namespace velorin::loopback {

template <typename State>
class Sessions {
public:
    using Session = std::shared_ptr<State>;

    void add(Session s) { open_.push_back(std::move(s)); }
    void remove(const Session& s) { open_.erase(std::remove(open_.begin(), open_.end(), s), open_.end()); }

    // The session an unspent entry token opens.
    Session admitting(std::string_view token) const {
        return first([token](const State& s) { return s.keys.admits(token); });
    }
    // The session whose documents are served beneath the folder of that key.
    Session withKey(std::string_view key) const {
        return first([key](const State& s) { return sameToken(key, s.keys.key); });
    }
    // The session its socket names.
    Session named(std::string_view id) const {
        return first([id](const State& s) { return s.keys.id == id; });
    }

private:
    template <typename Match>
    Session first(Match match) const {
        for (const auto& s : open_)
            if (match(*s)) return s;
        return nullptr;
    }

    std::vector<Session> open_;
};

}  // namespace velorin::loopback
