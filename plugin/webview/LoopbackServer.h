#pragma once
// The page's server: HTTP and one WebSocket on 127.0.0.1 at a random port, for one web view. A
// browser first opens the entry address, which carries a random token; the answer sets it as a
// cookie and sends the browser on to the page, and from then on every request and the socket must
// present it. Requests must name this server as their host, requests that carry an origin must
// come from the page's own, and the socket must. Nothing but the view's documents is served.
//
// The page's socket carries JSON text messages: evaluations to the page
// {"kind":"eval","id":n,"script":...} (id 0: no answer wanted) and, from the page, events
// {"kind":"event","name":...,"payload":...}, page loads {"kind":"loaded","url":...} and answers
// {"kind":"result","id":n,"value":...} or {"kind":"result","id":n,"error":...}. A newer socket
// replaces the older one.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorin {

class LoopbackServer {
public:
    // Called on the server's thread; the server outlives none of these calls.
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
    };

    // Listens on 127.0.0.1 at a port the system picks; throws when it cannot.
    explicit LoopbackServer(Handler& handler);
    // Stops the thread: no handler call runs after it returns.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const noexcept;
    // "http://127.0.0.1:<port>"
    juce::String origin() const;
    // The address a browser opens to reach `path` ("/" for the page).
    juce::String entryAddress(const juce::String& path) const;

    // Any thread: sends an evaluation to the page's socket; without one, an id other than 0 is
    // answered with an error.
    void evaluate(std::int64_t id, const juce::String& script);
    // Any thread: closes the page's socket.
    void dropPage();

    // The script that gives the page window.__JUCE__.backend.emitEvent over the socket; the
    // server puts it into every HTML document it serves.
    static const std::string& bridgeScript();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velorin
