#pragma once
// The pages' server inside (LoopbackServer.h says what it does): its state, and the names its
// parts share. Its parts, each in a file of its own:
//   LoopbackServer.cpp       the thread, and who of those accepted is let in; the public calls
//   LoopbackListener.cpp     where it listens, and the accept loop
//   LoopbackConnections.cpp  how many connections are open, and those yet to show a token or proof
//   LoopbackRoutes.cpp       who is served what: the checks every request passes, and the answers
//   LoopbackConnection.cpp   one HTTP connection: reading a request, writing its answer
//   LoopbackPageSocket.cpp   one page socket: what waits for the page, and closing it
//   LoopbackPageMessages.cpp the page sockets (Pages): what they carry, which is a session's page,
//                            and what a session sends its page
//   LoopbackStorage.cpp      the page's storage as the server hands it out and takes its changes
//   LoopbackSessionKeys.cpp  what a session is known by: entry tokens, cookies, keys
//   LoopbackSessions.h       the open sessions, and which a secret or a name belongs to
//   LoopbackSecrets.cpp      how secrets are drawn and compared
// Everything here runs on the server's thread unless a member says otherwise.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../ThreadTop.h"
#include "LoopbackConnections.h"
#include "LoopbackListener.h"
#include "LoopbackSessions.h"
#include "LoopbackServer.h"
#include "LoopbackStorage.h"

namespace velorin {

namespace loopback {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

inline constexpr std::string_view kEntryPrefix = "/.session/";
inline constexpr std::string_view kPagePrefix = "/.page/";
inline constexpr std::string_view kSocketName = "/.bridge";
// Where a session's page lives below its folder: two folders down, so that what the page reaches by
// climbing to its own root ("../../presets/factory-bank.mjs" from app.js) still lies in the folder
// its cookie is scoped to. A document's path is its address below the folder, with these two
// folders taken off where present.
inline constexpr std::string_view kPageHome = "/editor/page";
inline constexpr const char* kThreadName = "the editor's page server";

// Every answer: never cached (the page's script, style sheet and bank then say otherwise), no
// referrer, no sniffing, never framed by another page.
template <typename Body>
void secure(http::response<Body>& res) {
    res.set(http::field::cache_control, "no-store");
    res.set("Referrer-Policy", "no-referrer");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Content-Security-Policy", "frame-ancestors 'none'");
    res.set("X-Frame-Options", "DENY");
}

inline std::string_view text(beast::string_view s) { return {s.data(), s.size()}; }

// One line of JSON text.
std::string jsonText(const juce::var& v);

}  // namespace loopback

struct LoopbackServer::Impl {
    using State = SessionState;
    using Request = loopback::http::request<loopback::http::empty_body>;
    using Response = loopback::http::response<loopback::http::string_body>;
    struct PageSocket;
    struct HttpSession;

    // Listens at once; throws, saying why in words for the player, when it cannot.
    Impl();

    // Handlers capture the server by pointer: it owns the context and joins its thread first.
    void start();
    void stop();

    // Runs f on the server's thread and returns when it has run.
    template <typename F>
    void runAndWait(F f) {
        if (std::this_thread::get_id() == thread.get_id()) return f();
        std::promise<void> done;
        loopback::net::post(io, [&] {
            caughtAtTop(loopback::kThreadName, f);
            done.set_value();
        });
        done.get_future().wait();
    }

    // A connection the listener accepted: let in while there is room for it.
    void admit(loopback::tcp::socket socket);

    struct Route {
        // Icon: the browser's own request for the site's icon, which the page has none of.
        // Socket: the pages' socket, which carries no secret: the page proves itself over it.
        enum Kind { Refused, Entry, Page, Icon, Socket } kind = Refused;
        std::shared_ptr<State> session;
        std::string path;  // below the session's folder, starting with "/"
    };

    // The session a request belongs to and how far it may go: the checks every request passes,
    // the socket's handshake included. cookies and overlong: what its fields could not hold
    // (LoopbackRequest.h).
    Route route(const Request& req, std::string_view cookies, bool overlong) const;
    // An entry's token is spent here, by the answer that hands out its cookie.
    Response answer(const Request& req, const Route& to);
    // The socket must come from the pages' origin: a request with no origin is not a page's.
    bool opensSocket(const Request& req, const Route& to) const;

    // The page sockets: what they carry, and which is a session's page (LoopbackPageMessages.cpp).
    // What a session sends its page and its page's close go through here. It asks the sessions
    // who a socket names, the connections to count its page as proved, and the storage to keep
    // what the page stores.
    class Pages {
    public:
        Pages(const loopback::Sessions<State>& sessions, loopback::Connections& connections, loopback::Storage& storage)
            : sessions_(sessions), connections_(connections), storage_(storage) {}

        // From a page socket: the page's proof first, then answers are settled here, changes to
        // what the page stores go to the storage, and everything else to the session's handler.
        void received(PageSocket& from, const std::string& text);
        // The socket is no longer its session's page (its connection failed, or it was closed):
        // what it was asked is answered as failed.
        void detach(PageSocket& socket);

        // An evaluation for the session's page (stream: the display stream it is a frame of, or
        // empty). Without a page, an id other than 0 is answered as failed; nothing happens once
        // the session is closed.
        void evaluate(State& session, std::int64_t id, std::string text, std::string_view stream);
        // Detaches the session's page, if it has one, and closes it with that reason.
        void close(State& session, loopback::websocket::close_reason reason);

    private:
        // Until its page has proved itself: {"kind":"hello","session":id,"challenge":c} names the
        // session and is answered {"kind":"proof","proof":p,"challenge":d} (p: the session key's
        // proof of "server " + c); {"kind":"pass","proof":q} (q: the proof of "page " + d) makes
        // the socket the session's page. Anything else, or a session that is gone, closes it.
        void prove(PageSocket& from, const juce::var& message);
        // Makes a proved socket its session's page, replacing the one before.
        void attach(const std::shared_ptr<PageSocket>& socket);
        std::shared_ptr<PageSocket> pageOf(const State& session) const;

        const loopback::Sessions<State>& sessions_;
        loopback::Connections& connections_;
        loopback::Storage& storage_;
        // Each session's page socket, while it has one.
        std::map<const State*, std::shared_ptr<PageSocket>> pages_;
    };

    // Destroyed after the context (declared before it), so that handlers the context destroys
    // still find them.
    loopback::Storage storage{io};
    loopback::Sessions<State> sessions;
    loopback::Connections connections{kMaxConnections, kMaxWithoutToken};
    Pages pages{sessions, connections, storage};

    loopback::net::io_context io{1};
    loopback::Listener listener{io};
    std::thread thread;
};

// One view's session. Its handler is called only while the session is open (server thread).
struct LoopbackServer::SessionState {
    explicit SessionState(Handler& h) : handler(h) {}

    Handler& handler;
    loopback::SessionKeys keys;
    bool closed = false;  // server thread only
};

}  // namespace velorin
