/*
 * Runs the server's one thread and carries the public calls over to it. shared() hands out the
 * process's server, open() registers a session with it, and the session then mints entry addresses
 * and sends its page scripts. Sessions and page sockets are touched on the server's thread: open()
 * and ~Session wait for their turn there, while evaluate() and dropPage() post their work and
 * return. Each Session holds the server by shared_ptr, so the thread outlives the sessions that
 * post to it.
 */
#include "LoopbackServer.h"

#include <mutex>

#include "BinaryData.h"
#include "JsonText.h"
#include "LoopbackConnection.h"

namespace velorin {

using namespace loopback;

std::string loopback::jsonText(const juce::var& v) { return velorin::json_text::oneLine(v).toStdString(); }

LoopbackServer::Impl::Impl() = default;

void LoopbackServer::Impl::start() {
    // Comes before the thread is made: if it throws, the constructor fails, ~LoopbackServer
    // doesn't run, and no thread is left unjoined.
    listener.start([this](tcp::socket socket) { admit(std::move(socket)); });
    // A handler that throws is written to the error stream; the server carries on with the rest.
    thread = std::thread([this] {
        while (!caughtAtTop(kThreadName, [this] { io.run(); })) {
        }
    });
}

void LoopbackServer::Impl::stop() {
    storage.stopAnswering();  // its answers go through the context
    // Needs the context still running; after io.stop() the posted close would not run and this
    // wait would not end.
    runAndWait([this] { listener.close(); });
    io.stop();
    if (thread.joinable()) thread.join();
}

void LoopbackServer::Impl::admit(tcp::socket socket) {
    if (connections.makeRoom()) {
        std::make_shared<HttpSession>(*this, std::move(socket))->read();
    } else {
        beast::error_code ignored;
        socket.close(ignored);
    }
}

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) { impl_->start(); }

LoopbackServer::~LoopbackServer() { impl_->stop(); }

std::shared_ptr<LoopbackServer> LoopbackServer::shared(juce::String& why) {
    static std::mutex mutex;
    // Weak, so that this static doesn't keep the server alive: once the last holder lets go, the
    // next call starts a new one.
    static std::weak_ptr<LoopbackServer> current;
    const std::lock_guard lock(mutex);
    auto server = current.lock();
    if (server != nullptr) return server;
    // Whatever stops it, the editor says why instead of taking the host down.
    try {
        server.reset(new LoopbackServer());
    } catch (const std::exception& e) {
        why = e.what();
        return nullptr;
    } catch (...) {
        why = "its page's server could not start";
        return nullptr;
    }
    current = server;
    return server;
}

const std::string& LoopbackServer::address() const noexcept { return impl_->listener.address(); }

int LoopbackServer::port() const noexcept { return impl_->listener.port(); }

juce::String LoopbackServer::origin() const { return impl_->listener.origin(); }

std::unique_ptr<LoopbackServer::Session> LoopbackServer::open(std::shared_ptr<LoopbackServer> server, Handler& handler) {
    auto state = std::make_shared<SessionState>(handler);
    auto* impl = server->impl_.get();
    // Waiting here means the session is registered before the caller can ask it for an entry
    // address.
    impl->runAndWait([impl, state] { impl->sessions.add(state); });
    return std::unique_ptr<Session>(new Session(std::move(server), std::move(state)));
}

LoopbackServer::Session::Session(std::shared_ptr<LoopbackServer> server, std::shared_ptr<SessionState> state)
    : server_(std::move(server)), state_(std::move(state)) {}

LoopbackServer::Session::~Session() {
    auto* impl = server_->impl_.get();
    impl->runAndWait([impl, state = state_] {
        // Set before the page is closed, so that whatever the close runs already finds the session
        // ended. Handler calls share this thread, so none is halfway through when another thread's
        // wait returns.
        state->closed = true;
        impl->sessions.remove(state);
        impl->pages.close(*state, {static_cast<websocket::close_code>(kClosedCode), kClosedReason});
    });
}

juce::String LoopbackServer::Session::entryAddress(const juce::String& path) {
    return juce::String(server_->impl_->listener.origin() + std::string(kEntryPrefix) + state_->keys.mintEntry()) +
           (path.startsWithChar('/') ? path : "/" + path);
}

void LoopbackServer::Session::evaluate(std::int64_t id, const juce::String& script, std::string_view stream) {
    auto message = std::make_unique<juce::DynamicObject>();
    message->setProperty("kind", "eval");
    message->setProperty("id", juce::int64(id));
    message->setProperty("script", script);
    // The var takes over the released object and frees it. The text is finished on the calling
    // thread, so nothing of the object is shared with the server's.
    auto text = jsonText(juce::var(message.release()));
    // The state is held by shared_ptr because the Session may be gone when this runs; the bare
    // impl pointer holds because the server's destructor joins the thread before freeing it.
    // stream is copied, as the caller's characters need not last.
    net::post(server_->impl_->io, [impl = server_->impl_.get(), state = state_, id, text = std::move(text),
                                   stream = std::string(stream)]() mutable {
        impl->pages.evaluate(*state, id, std::move(text), stream);
    });
}

void LoopbackServer::Session::dropPage() {
    // Returns without waiting, so the page's socket may still be open for a moment afterwards.
    net::post(server_->impl_->io, [impl = server_->impl_.get(), state = state_] {
        impl->pages.close(*state, {websocket::close_code::going_away, "the editor closed the page"});
    });
}

const std::string& LoopbackServer::bridgeScript() {
    static const std::string script(BinaryData::bridge_js, std::size_t(BinaryData::bridge_jsSize));
    return script;
}

}  // namespace velorin
