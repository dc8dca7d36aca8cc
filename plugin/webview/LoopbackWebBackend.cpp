/*
 * Backs the web view with a session on the shared loopback server, and shows in the view either an
 * embedded browser or an address to open elsewhere. navigate remembers the path and hands the view
 * a function that makes entry addresses; the server then asks document for what a browser
 * requests. evaluate sends scripts out under an id, and evaluated brings each result back to the
 * callback stored under it. The server's calls arrive on its own thread and, document aside, hop
 * to the message thread before they touch the view, the callbacks or the owner.
 */
#include "LoopbackWebBackend.h"

#include "../DisplayCalls.h"
#include "AddressView.h"
#include "EditorTrace.h"
#include "EmbeddedWebView.h"
#include "WebBackends.h"

namespace velorin {

namespace {

// VELORIN_EDITOR_IN_BROWSER (set, and not "0") asks for the address in place of the page.
bool addressWanted() {
    const auto wanted = juce::SystemStats::getEnvironmentVariable("VELORIN_EDITOR_IN_BROWSER", {}).trim();
    return wanted.isNotEmpty() && wanted != "0";
}

}  // namespace

// unavailable_ is declared before server_, so it is already constructed when shared is given it to
// fill in.
LoopbackWebBackend::LoopbackWebBackend(WebBrowserComponent& owner, bool showPage)
    : Backend(owner), server_(LoopbackServer::shared(unavailable_)) {
    if (server_ != nullptr) {
        session_ = LoopbackServer::open(server_, static_cast<LoopbackServer::Handler&>(*this));
    } else {
        unavailable_ = "The editor cannot be shown: " + unavailable_ + ".";
        editorTrace(unavailable_, true);
    }
    if (!showPage) return;
    if (session_ == nullptr) {
        auto text = std::make_unique<AddressView>();
        text->show(nullptr, unavailable_);
        view_ = std::move(text);
        return;
    }
    if (addressWanted()) {
        // Has no address to show until navigate hands it one.
        view_ = std::make_unique<AddressView>();
        return;
    }
    juce::String why;
    auto program = EmbeddedWebView::bundledProgram(why);
    view_ = std::make_unique<EmbeddedWebView>(std::move(program), why);
}

LoopbackWebBackend::~LoopbackWebBackend() = default;

bool LoopbackWebBackend::pageInView() const {
    const auto* embedded = dynamic_cast<const EmbeddedWebView*>(view_.get());
    return embedded != nullptr && !embedded->showsAddress();
}

void LoopbackWebBackend::navigate(const juce::String& path) {
    path_ = path;
    if (session_ == nullptr) return;
    // Reads path_ when it is called, not now, so an address made later still opens the page last
    // navigated to.
    const auto fresh = [this] { return address(); };
    if (auto* text = dynamic_cast<AddressView*>(view_.get())) text->show(fresh);
    if (auto* embedded = dynamic_cast<EmbeddedWebView*>(view_.get())) embedded->show(fresh);
}

void LoopbackWebBackend::evaluate(const juce::String& script, WebBrowserComponent::EvaluationCallback completion) {
    if (session_ == nullptr) {
        const juce::String none("no page");
        // Posted rather than called here, so the callback never runs inside evaluate, just as with
        // a real result.
        if (completion)
            onMessageThread([completion = std::move(completion), none] { completion(WebBrowserComponent::EvaluationResult::error(none)); });
        return;
    }
    // Id 0 marks a script without a callback, and only such a script may name a stream: one
    // superseded while waiting would leave its callback unanswered. Ids with a callback start at
    // 1.
    std::int64_t id = 0;
    if (completion) completions_.emplace(id = ++lastId_, std::move(completion));
    // The editor's live display pushes: each frame of a stream supersedes the one before, so while
    // the page is behind only the newest waits. Everything else the editor sends is state and goes in order.
    session_->evaluate(id, script, id == 0 ? display_calls::streamOf(script.toRawUTF8()) : std::string_view());
}

void LoopbackWebBackend::stop() {
    if (session_ != nullptr) session_->dropPage();
}

// Only the session goes; later calls to navigate and evaluate take their branches for a missing
// session.
void LoopbackWebBackend::close() { session_.reset(); }

std::optional<LoopbackServer::Handler::Document> LoopbackWebBackend::document(const std::string& target) {
    auto resource = serve(juce::String::fromUTF8(target.data(), int(target.size())));
    if (!resource) return std::nullopt;
    return Document{std::string(reinterpret_cast<const char*>(resource->data.data()), resource->data.size()),
                    resource->mimeType.toStdString()};
}

void LoopbackWebBackend::pageMessage(const juce::var& message) {
    onMessageThread([this, message] {
        const auto kind = message["kind"].toString();
        if (kind == "event")
            emit(message["name"].toString(), message["payload"]);
        else if (kind == "loaded")
            finished(message["url"].toString());
    });
}

void LoopbackWebBackend::evaluated(std::int64_t id, const juce::var& value, const juce::String* error) {
    // The error text is copied into the result here, because the pointer need not outlive this
    // call.
    auto result = error != nullptr ? WebBrowserComponent::EvaluationResult::error(*error)
                                   : WebBrowserComponent::EvaluationResult::value(value);
    onMessageThread([this, id, result = std::move(result)] {
        const auto it = completions_.find(id);
        // Scripts sent with id 0 have no entry, so their results end here.
        if (it == completions_.end()) return;
        // Taken out of the map before it runs, so the callback may call evaluate again and a
        // second result for the same id finds nothing.
        auto completion = std::move(it->second);
        completions_.erase(it);
        completion(result);
    });
}

void LoopbackWebBackend::pageClosed() {
    onMessageThread([this] { closed(); });
}

void LoopbackWebBackend::entered() {
    onMessageThread([this] {
        // The address on show may be the one just used, and its token opens nothing a second time.
        if (auto* text = dynamic_cast<AddressView*>(view_.get())) text->renew();
        if (auto* embedded = dynamic_cast<EmbeddedWebView*>(view_.get())) embedded->entered();
    });
}

std::unique_ptr<WebBrowserComponent::Backend> makeDefaultBackend(WebBrowserComponent& owner) {
    try {
        return std::make_unique<LoopbackWebBackend>(owner, true);
    } catch (const std::exception& e) {
        // The editor stays blank instead of taking the host down.
        editorTrace(juce::String("the web view could not be made: ") + e.what(), true);
        return makeBlankBackend(owner);
    }
}

}  // namespace velorin
