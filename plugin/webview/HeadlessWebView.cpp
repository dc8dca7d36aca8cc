/*
 * Stands in for a browser engine: what the view asks reaches a backend, which records it in a
 * shared HeadlessWebPage, and what a test asks of the page goes back through that backend to the
 * view. The page can outlive the backend and is cut off from it when the backend is destroyed. A
 * second backend discards what it is told.
 */
#include "HeadlessWebView.h"

#include "WebBackends.h"

namespace velorin {

class HeadlessWebBackend final : public WebBrowserComponent::Backend {
public:
    HeadlessWebBackend(WebBrowserComponent& owner, std::shared_ptr<HeadlessWebPage> page)
        : Backend(owner), page_(std::move(page)) {
        // A plain pointer back, since the backend already holds a share of the page; the
        // destructor clears it, so the page's later calls return false or no resource.
        page_->backend_ = this;
    }
    ~HeadlessWebBackend() override { page_->backend_ = nullptr; }

    void navigate(const juce::String& path) override { page_->navigations.push_back(path); }
    void evaluate(const juce::String& script, WebBrowserComponent::EvaluationCallback completion) override {
        page_->evaluations.push_back({script, std::move(completion)});
    }
    void stop() override { ++page_->stops; }
    void close() override {
        ++page_->closes;
        // Once set, the flag stays set, even if a stop follows the close.
        if (page_->stops == 0) page_->closedBeforeStopped = true;
    }
    bool pageInView() const override { return page_->inView; }

    std::optional<WebBrowserComponent::Resource> fetch(const juce::String& path) const { return serve(path); }
    void fire(const juce::String& name, const juce::var& payload) { emit(name, payload); }
    void loaded(const juce::String& url) { finished(url); }

private:
    std::shared_ptr<HeadlessWebPage> page_;
};

std::vector<juce::String> HeadlessWebPage::scripts() const {
    std::vector<juce::String> out;
    out.reserve(evaluations.size());
    for (const auto& e : evaluations) out.push_back(e.script);
    return out;
}

bool HeadlessWebPage::complete(std::size_t i, WebBrowserComponent::EvaluationResult result) {
    if (i >= evaluations.size() || !evaluations[i].completion) return false;
    // Moved out first: the completion may evaluate more scripts and grow the list.
    auto completion = std::move(evaluations[i].completion);
    // A moved-from callback need not be empty, so it is cleared here; a second answer for the same
    // i then returns false.
    evaluations[i].completion = nullptr;
    completion(std::move(result));
    return true;
}

bool HeadlessWebPage::answer(std::size_t i, const juce::var& value) {
    return complete(i, WebBrowserComponent::EvaluationResult::value(value));
}

bool HeadlessWebPage::fail(std::size_t i, const juce::String& message) {
    return complete(i, WebBrowserComponent::EvaluationResult::error(message));
}

std::optional<HeadlessWebPage::Resource> HeadlessWebPage::fetch(const juce::String& path) const {
    return backend_ != nullptr ? backend_->fetch(path) : std::nullopt;
}

bool HeadlessWebPage::emitEvent(const juce::String& name, const juce::var& payload) {
    if (backend_ == nullptr) return false;
    backend_->fire(name, payload);
    return true;
}

bool HeadlessWebPage::finishLoading() {
    if (backend_ == nullptr) return false;
    const auto path = navigations.empty() ? juce::String("/") : navigations.back();
    // The path's first character is dropped: "/" gives the root alone, and "/a.html" the root
    // followed by "a.html".
    backend_->loaded(WebBrowserComponent::getResourceProviderRoot() + path.substring(1));
    return true;
}

HeadlessWebViews::HeadlessWebViews()
    : scope_([this](WebBrowserComponent& owner) {
          // The list holds its own share of the page, so its records can still be read after the
          // view is gone.
          pages.push_back(std::make_shared<HeadlessWebPage>());
          return std::make_unique<HeadlessWebBackend>(owner, pages.back());
      }) {}

namespace {

// Shows nothing and keeps nothing: the editor's pushes, which go on while it is open, are dropped.
class BlankWebBackend final : public WebBrowserComponent::Backend {
public:
    using Backend::Backend;
    void navigate(const juce::String&) override {}
    // The completion is dropped without being called, so nothing may wait for an answer.
    void evaluate(const juce::String&, WebBrowserComponent::EvaluationCallback) override {}
    void stop() override {}
};

}  // namespace

std::unique_ptr<WebBrowserComponent::Backend> makeBlankBackend(WebBrowserComponent& owner) {
    return std::make_unique<BlankWebBackend>(owner);
}

}  // namespace velorin
