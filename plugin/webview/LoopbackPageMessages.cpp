// What a page socket carries (LoopbackServer.h): its page's proof first; then answers to
// evaluations, settled here; changes to the page's storage, for the storage (LoopbackStorage.h);
// everything else, to the session's handler. And which socket is a session's page, through which
// the session's evaluations and its page's close go.

#include "JsonLimits.h"
#include "LoopbackPageSocket.h"
#include "LoopbackSecrets.h"

namespace velorin {

using namespace loopback;

namespace {

constexpr std::size_t kChallengeChars = 32;  // 128 bits, each side's
// This text comes from a page that has proved nothing yet, so its length is bounded before a proof
// is computed over it.
constexpr std::size_t kMaxChallengeChars = 128;

const websocket::close_reason& notAPage() {
    static const websocket::close_reason reason{websocket::close_code::policy_error, "not this editor's page"};
    return reason;
}

}  // namespace

// Two steps, in this order: "hello" names a session and brings the page's challenge, answered with
// the server's proof and a challenge of its own; "pass" brings the page's proof over that one. The
// socket's candidate and challenge record how far it got, and a message out of turn closes it.
void LoopbackServer::Impl::Pages::prove(PageSocket& from, const juce::var& message) {
    const auto kind = message["kind"].toString();
    if (kind == "hello" && from.candidate == nullptr && from.challenge.empty()) {
        const auto named = message["session"].toString().toStdString();
        const auto challenge = message["challenge"].toString().toStdString();
        if (challenge.empty() || challenge.size() > kMaxChallengeChars) return from.close(notAPage());
        from.candidate = sessions_.named(named);
        if (from.candidate == nullptr) return from.close({static_cast<websocket::close_code>(kClosedCode), kClosedReason});
        from.challenge = randomHex(kChallengeChars);
        auto* proof = new juce::DynamicObject();
        const juce::var proofVar(proof);
        proof->setProperty("kind", "proof");
        // The "server " and "page " prefixes keep the two proofs distinct: the one sent here
        // cannot be returned as the page's own, even for an equal challenge.
        proof->setProperty("proof", juce::String(proofOf(from.candidate->keys.proofKey, "server " + challenge)));
        proof->setProperty("challenge", juce::String(from.challenge));
        return from.send(jsonText(proofVar));
    }
    if (kind == "pass" && from.candidate != nullptr &&
        sameToken(message["proof"].toString().toStdString(), proofOf(from.candidate->keys.proofKey, "page " + from.challenge))) {
        // From here received() treats the socket as a session's page. The deadline's handler also
        // checks session, so a timer that had already expired does not cut it.
        from.session = std::exchange(from.candidate, nullptr);
        from.deadline.cancel();
        connections_.proven(from);
        return attach(from.shared_from_this());
    }
    from.close(notAPage());
}

// Text that does not parse to an object closes a socket still unproven, but a proven one is told
// why and stays open.
void LoopbackServer::Impl::Pages::received(PageSocket& from, const std::string& text) {
    juce::var message;
    juce::String error;
    const bool parsed = json_limits::parseUtf8(text, message, error) && message.getDynamicObject() != nullptr;
    if (from.session == nullptr) return parsed ? prove(from, message) : from.close(notAPage());
    if (!parsed) {
        auto* refusal = new juce::DynamicObject();
        refusal->setProperty("kind", "refused");
        refusal->setProperty("reason", error.isNotEmpty() ? error : juce::String("not an object"));
        return from.send(jsonText(juce::var(refusal)));
    }
    const auto kind = message["kind"].toString();
    if (kind == "store") {
        // Answered to the socket that asked, while it is open.
        return storage_.store(message, [socket = std::weak_ptr<PageSocket>(from.shared_from_this())](std::string answer) {
            if (auto page = socket.lock()) page->send(std::move(answer));
        });
    }
    if (kind == "result") {
        const auto id = static_cast<juce::int64>(message["id"]);
        // detach() empties pending, so a result arriving after it ends here as well.
        if (from.pending.erase(id) == 0) return;  // never asked, or answered already
        if (message.hasProperty("error")) {
            const auto answerError = message["error"].toString();
            from.session->handler.evaluated(id, {}, &answerError);
        } else {
            from.session->handler.evaluated(id, message["value"], nullptr);
        }
        return;
    }
    // A detached socket goes on reading while its close is under way; what it still says must not
    // reach the handler as the current page's words.
    if (from.detached) return;
    from.session->handler.pageMessage(message);
}

std::shared_ptr<LoopbackServer::Impl::PageSocket> LoopbackServer::Impl::Pages::pageOf(const State& session) const {
    const auto it = pages_.find(&session);
    return it != pages_.end() ? it->second : nullptr;
}

void LoopbackServer::Impl::Pages::attach(const std::shared_ptr<PageSocket>& socket) {
    auto& session = *socket->session;
    // Its handshake ran on past the session's end: nothing of it may reach the handler.
    if (session.closed) {
        socket->detached = true;
        return socket->close({static_cast<websocket::close_code>(kClosedCode), kClosedReason});
    }
    // The old page goes before the new one is entered: close() looks the page up in pages_, and
    // would otherwise close the newcomer.
    close(session, {static_cast<websocket::close_code>(kReplacedCode), kReplacedReason});
    pages_[&session] = socket;
}

// Reached from a failed read, a failed write and close(), in whichever order they come; the flag
// lets only the first one report to the handler.
void LoopbackServer::Impl::Pages::detach(PageSocket& socket) {
    if (socket.detached) return;
    socket.detached = true;
    if (socket.session == nullptr) return;  // never a session's page
    auto& session = *socket.session;
    const auto it = pages_.find(&session);
    // Compared by identity, so that a socket which is not the session's current page cannot remove
    // the one that is.
    const bool wasPage = it != pages_.end() && it->second.get() == &socket;
    if (wasPage) pages_.erase(it);
    const juce::String gone("the page is gone");
    // The set is taken out before the handler is called, so nothing the handler does can change it
    // during the loop. Each waiting evaluation gets an error instead of staying open.
    for (const auto id : std::exchange(socket.pending, {})) session.handler.evaluated(id, {}, &gone);
    if (wasPage && !session.closed) session.handler.pageClosed();
}

// An id of 0 marks text that expects no answer: it is not recorded, and is dropped silently when
// there is no page.
void LoopbackServer::Impl::Pages::evaluate(State& session, std::int64_t id, std::string text, std::string_view stream) {
    if (session.closed) return;
    const auto page = pageOf(session);
    if (page == nullptr) {
        if (id != 0) {
            const juce::String none("no page");
            session.handler.evaluated(id, {}, &none);
        }
        return;
    }
    // Recorded before sending, because send() may cut the page off; the read that then fails leads
    // to detach(), which answers this id with an error.
    if (id != 0) page->pending.insert(id);
    page->send(std::move(text), stream);
}

void LoopbackServer::Impl::Pages::close(State& session, websocket::close_reason reason) {
    const auto page = pageOf(session);
    if (page == nullptr) return;
    // Detaching first tells the handler at once, without waiting for the browser to answer the
    // close. The local pointer keeps the socket alive after its entry in pages_ is erased.
    detach(*page);
    page->close(std::move(reason));
}

}  // namespace velorin
