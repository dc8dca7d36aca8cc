#pragma once
// The pages' server: HTTP and WebSockets on the loopback block, one per process, shared by every
// open view, at an address and port drawn anew for each process (LoopbackEndpoint.h). The page keeps
// nothing in the browser's storage of its origin: what it stores is the plug-in's (PageStorage.h),
// handed to it with its document and written back over its socket, so the origin may change from
// one process to the next.
//
// Each view has a session of its own: secret entry addresses, a secret folder its documents are
// served beneath, a secret key its page's document carries, and one page socket. A browser first
// opens an entry ("/.session/<token>/..."), good for one use: its answer spends the token, sets a
// fresh cookie of the browser's own (never the token) scoped to the session's folder
// ("/.page/<key>/") and sends the browser on to the page there (two folders down,
// "/.page/<key>/editor/page/", so that the page's references up to its own root stay in the
// folder); from then on every request must present both the folder and the cookie, which the
// browser sends nowhere else (not even to another server on this machine). Requests must name this
// server as their host, requests that carry an origin must come from the pages' own, and the socket
// must. No page may be framed. Connections that have shown no token, and sockets whose page has not
// proved itself, are few and short-lived. The browser's request for the site's icon
// ("/favicon.ico") is answered with nothing (204) and no token. A request's head may be up to 1 MiB,
// in one field or many; a larger one is answered 431 in words, and a field folded over lines beyond
// 4 KiB 400.
//
// The page's socket ("/.bridge") carries none of the session's secrets, neither cookie nor folder: a
// page left open after its editor has gone reconnects to whatever listens at the address by then,
// which may be another user's program. Over it, page and server first prove to each other that they
// hold the session's key, which neither ever sends (LoopbackSecrets.h): the page sends nothing to,
// and takes nothing from, a server that has not proved itself, and the server takes nothing from a
// socket whose page has not. A socket naming a session that has ended is closed with kClosedCode.
//
// A proved socket carries JSON text messages: evaluations to the page {"kind":"eval","id":n,
// "script":...} (id 0: no answer wanted) and, from the page, events {"kind":"event","name":...,
// "payload":...}, page loads (and reconnections) {"kind":"loaded","url":...} and answers
// {"kind":"result","id":n,"value":...} or {"kind":"result","id":n,"error":...}, and changes to
// what it stores {"kind":"store","key":...,"value":text or null,"seq":n}, each answered
// {"kind":"stored","seq":n} once it is on disk, with "error" when it is not kept (PageStorage.h). A
// message the server will not parse (JsonLimits.h) is answered {"kind":"refused","reason":...}. A
// newer socket of the session replaces the older one, which is closed with kReplacedCode and a
// reason; the session's end closes its page's socket with kClosedCode.
//
// A socket the server closes gets a moment to answer the close and is then cut off; it no longer
// counts against the connection limit. A page that stops reading has its display frames replaced
// by newer ones while they wait, and is cut off once megabytes wait for it.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velorin {

class LoopbackServer {
public:
    // Called on the server's thread.
    class Handler {
    public:
        struct Document {
            std::string body;
            std::string mimeType;
        };
        virtual ~Handler() = default;
        virtual std::optional<Document> document(const std::string& target) = 0;
        // An event or a page load from the page's socket.
        virtual void pageMessage(const juce::var& message) = 0;
        // The answer to an evaluation; error when the page could not give one (no page, page gone).
        virtual void evaluated(std::int64_t id, const juce::var& value, const juce::String* error) = 0;
        // The page's socket is gone: closed or lost by the page or the network, replaced by a newer
        // one, or dropped by dropPage. Not called for the session's own end.
        virtual void pageClosed() = 0;
        // A browser spent one of the session's entry addresses.
        virtual void entered() {}
    };

    class Session;

    // The close code a replaced page socket gets (with the reason kReplacedReason).
    static constexpr std::uint16_t kReplacedCode = 4001;
    static constexpr const char* kReplacedReason = "replaced by a newer window";
    // The close code of a page socket whose session has ended (with the reason kClosedReason).
    static constexpr std::uint16_t kClosedCode = 4002;
    static constexpr const char* kClosedReason = "the editor was closed";
    // Open connections of every kind (a page socket being closed no longer counts), and of those
    // the ones that have not yet shown a token, which must show one within kTokenDeadlineMs; beyond
    // the second limit the oldest of them is closed.
    static constexpr int kMaxConnections = 64;
    static constexpr int kMaxWithoutToken = 16;
    static constexpr int kTokenDeadlineMs = 5000;

    // The process's server, listening from the first call until the last holder lets go of it.
    // None when it cannot listen at all (other programs hold every port it tries); why then says
    // why, in words for the player.
    static std::shared_ptr<LoopbackServer> shared(juce::String& why);

    // Stops the thread: no handler call runs after it returns.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // "127.a.b.c": the loopback address it listens at.
    const std::string& address() const noexcept;
    int port() const noexcept;
    // "http://<address>:<port>"
    juce::String origin() const;

    // A session for one view, whose page calls the handler. The session keeps the server.
    static std::unique_ptr<Session> open(std::shared_ptr<LoopbackServer> server, Handler& handler);

    // The script that gives the page window.__JUCE__.backend.emitEvent over the socket; the
    // server puts it into every HTML document it serves.
    static const std::string& bridgeScript();

private:
    struct Impl;
    struct SessionState;
    LoopbackServer();
    std::unique_ptr<Impl> impl_;
};

class LoopbackServer::Session {
public:
    // Closes the page's socket and forgets the session: no call of its handler runs after it returns.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const LoopbackServer& server() const noexcept { return *server_; }
    // Any thread: a fresh address a browser opens once to reach `path` ("/" for the page); a
    // second use of it is refused. Only the last few minted and unused stay good.
    juce::String entryAddress(const juce::String& path);
    // Any thread: sends an evaluation to the page's socket; without one, an id other than 0 is
    // answered with an error. stream: the display stream the script is a frame of (empty for
    // none); while the page is behind, a newer frame replaces one of its stream still waiting.
    void evaluate(std::int64_t id, const juce::String& script, std::string_view stream = {});
    // Any thread: closes the page's socket.
    void dropPage();

private:
    friend class LoopbackServer;
    Session(std::shared_ptr<LoopbackServer> server, std::shared_ptr<SessionState> state);
    std::shared_ptr<LoopbackServer> server_;
    std::shared_ptr<SessionState> state_;
};

}  // namespace velorin
