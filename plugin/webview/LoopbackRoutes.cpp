// Who is served what: the checks every request passes (its host, its origin, the session's secrets)
// and the answer each gets.

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "LoopbackServerImpl.h"

namespace velorin {

using namespace loopback;

namespace {

// A strong validator of a document's bytes: FNV-1a over the whole body, quoted.
std::string entityTag(const std::string& body) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : body) h = (h ^ c) * 1099511628211ull;
    char out[24];
    std::snprintf(out, sizeof out, "\"%016llx\"", static_cast<unsigned long long>(h));
    return out;
}

// JSON as a data block the bridge reads (never run as script). JSON holds "<" only inside its
// strings, where "\u003c" says the same and cannot end the block.
std::string dataBlock(const char* id, const juce::String& json) {
    return std::string("<script type=\"application/json\" id=\"") + id + "\">" + json.replace("<", "\\u003c").toStdString() +
           "</script>";
}

// What the page's socket needs: the session's name, and the key the page proves itself with and
// checks the server's proof against.
juce::String sessionJson(const std::string& id, const std::string& proofKey) {
    auto* object = new juce::DynamicObject();
    const juce::var objectVar(object);
    object->setProperty("id", juce::String(id));
    object->setProperty("key", juce::String(proofKey));
    return jsonText(objectVar);
}

// What the page has stored, with the storage's limits and state (PageStorage::boot), the session,
// and the bridge go first into the head (after the doctype, so the page keeps its standards mode).
std::string withBridge(std::string html, const juce::String& stored, const juce::String& session) {
    const auto script = dataBlock("velorin-stored", stored) + dataBlock("velorin-session", session) + "<script>" +
                        LoopbackServer::bridgeScript() + "</script>";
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

LoopbackServer::Impl::Route LoopbackServer::Impl::route(const Request& req, std::string_view cookies, bool overlong) const {
    if (overlong || req[http::field::host] != listener.host()) return {};  // also what a rebound name would send
    const auto from = req[http::field::origin];
    if (!from.empty() && from != listener.origin()) return {};
    const auto target = text(req.target());
    if (target == "/favicon.ico") return {Route::Icon, nullptr, {}};
    if (target == kSocketName) return {Route::Socket, nullptr, {}};
    for (const bool entry : {true, false}) {
        const auto prefix = entry ? kEntryPrefix : kPagePrefix;
        const auto secretChars = entry ? kTokenChars : kKeyChars;
        if (target.rfind(prefix, 0) != 0) continue;
        const auto rest = target.substr(prefix.size());
        // The rest is the page's path: one slash, never "//", which would name another host.
        if (rest.size() <= secretChars || rest[secretChars] != '/' || rest.substr(secretChars).rfind("//", 0) == 0) return {};
        const auto secret = rest.substr(0, secretChars);
        const auto s = entry ? sessions.admitting(secret) : sessions.withKey(secret);
        if (s == nullptr || (!entry && !s->keys.holdsCookie(cookies))) return {};
        auto path = rest.substr(secretChars);
        if (!entry && path.substr(0, kPageHome.size()) == kPageHome && path.substr(kPageHome.size(), 1) == "/")
            path.remove_prefix(kPageHome.size());
        return {entry ? Route::Entry : Route::Page, s, std::string(path)};
    }
    return {};
}

LoopbackServer::Impl::Response LoopbackServer::Impl::answer(const Request& req, const Route& to) {
    Response res;
    res.version(req.version());
    const bool refused = to.kind == Route::Refused || to.kind == Route::Socket;  // the socket is no document
    res.keep_alive(req.keep_alive() && !refused);
    secure(res);
    const auto status = [&res](http::status s) {
        res.result(s);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = std::string(http::obsolete_reason(s)) + "\n";
        res.prepare_payload();
        return res;
    };
    if (req.method() != http::verb::get) return status(http::status::method_not_allowed);
    if (refused) return status(http::status::forbidden);
    if (to.kind == Route::Icon) {
        // Nothing, and said so without an error: no secret is needed for it, and nothing is shown.
        res.result(http::status::no_content);
        res.prepare_payload();
        return res;
    }
    const auto folder = std::string(kPagePrefix) + to.session->keys.key;
    if (to.kind == Route::Entry) {
        const auto target = text(req.target());
        const auto cookie = to.session->keys.enter(target.substr(kEntryPrefix.size(), kTokenChars));
        if (cookie.empty()) return status(http::status::forbidden);
        to.session->handler.entered();
        res.set(http::field::set_cookie, std::string(kCookieName) + "=" + cookie + "; Path=" + folder +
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
        res.body() = withBridge(std::move(doc->body), storage.boot(), sessionJson(to.session->keys.id, to.session->keys.proofKey));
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

bool LoopbackServer::Impl::opensSocket(const Request& req, const Route& to) const {
    return to.kind == Route::Socket && req[http::field::origin] == listener.origin();
}

}  // namespace velorin
