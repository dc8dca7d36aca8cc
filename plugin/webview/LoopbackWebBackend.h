#pragma once
// The web view's real back end: a session of the pages' loopback server (LoopbackServer), and in
// the view our web-view program's window opened on an entry address of the session's
// (EmbeddedWebView). Each entry address opens the page once; any other browser on this machine can
// open one the view offers. Where the program cannot run, or the environment sets
// VELORIN_EDITOR_IN_BROWSER (to anything but "0"), the view shows a fresh address instead. Where the server cannot listen, the view says why, and evaluations are answered with
// an error.

#include "LoopbackServer.h"
#include "WebBrowserComponent.h"

#include <map>

namespace velorin {

class LoopbackWebBackend final : public WebBrowserComponent::Backend, private LoopbackServer::Handler {
public:
    // showPage: put the browser (or the address) in the view; false for a host without a window.
    LoopbackWebBackend(WebBrowserComponent& owner, bool showPage);
    ~LoopbackWebBackend() override;

    void navigate(const juce::String& path) override;
    void evaluate(const juce::String& script, WebBrowserComponent::EvaluationCallback completion) override;
    void stop() override;
    // Ends the session: its page's socket is closed with the session's closed code.
    void close() override;
    juce::Component* view() override { return view_.get(); }
    bool pageInView() const override;

    // A fresh address, good for one use, where a browser opens the page last navigated to; empty
    // when there is no server.
    juce::String address() { return session_ != nullptr ? session_->entryAddress(path_) : juce::String(); }
    // Why the page cannot be served at all, in words for the player; empty when it can.
    const juce::String& unavailable() const noexcept { return unavailable_; }
    // Only while the page can be served.
    const LoopbackServer& server() const noexcept { return *server_; }

private:
    struct Alive {};

    // Server thread.
    std::optional<Document> document(const std::string& target) override;
    void pageMessage(const juce::var& message) override;
    void evaluated(std::int64_t id, const juce::var& value, const juce::String* error) override;
    void pageClosed() override;
    void entered() override;

    // Runs f on the message thread, unless this back end is gone by then.
    template <typename F>
    void onMessageThread(F f) {
        juce::MessageManager::callAsync([alive = std::weak_ptr<Alive>(alive_), f = std::move(f)] {
            if (!alive.expired()) f();
        });
    }

    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::map<std::int64_t, WebBrowserComponent::EvaluationCallback> completions_;  // message thread
    std::int64_t lastId_ = 0;
    juce::String path_ = "/";
    juce::String unavailable_;
    std::unique_ptr<juce::Component> view_;
    std::shared_ptr<LoopbackServer> server_;
    // Last, so it closes first: the server's thread calls the handler functions above until then.
    std::unique_ptr<LoopbackServer::Session> session_;
};

}  // namespace velorin
