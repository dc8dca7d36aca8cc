#include "WebBrowserComponent.h"

#include "WebBackends.h"

namespace velorin {

namespace {

// Message thread only: set by ScopedBackend, read when a view is created.
WebBrowserComponent::BackendFactory& installedFactory() {
    static WebBrowserComponent::BackendFactory factory;
    return factory;
}

}  // namespace

WebBrowserComponent::ScopedBackend::ScopedBackend(BackendFactory f) : previous_(std::move(installedFactory())) {
    installedFactory() = std::move(f);
}

WebBrowserComponent::ScopedBackend::~ScopedBackend() { installedFactory() = std::move(previous_); }

WebBrowserComponent::WebBrowserComponent(const Options& options) : options_(options) {
    backend_ = installedFactory() ? installedFactory()(*this) : makeDefaultBackend(*this);
    if (auto* v = backend_->view()) addAndMakeVisible(v);
}

WebBrowserComponent::~WebBrowserComponent() {
    // The back end goes first: its threads may still call serve() on this view.
    if (auto* v = backend_->view()) removeChildComponent(v);
    backend_.reset();
}

juce::String WebBrowserComponent::getResourceProviderRoot() { return "velorin-page://root/"; }

bool WebBrowserComponent::goToURL(const juce::String& url) {
    const auto root = getResourceProviderRoot();
    // Only the page's own documents: a path below the root, never another scheme or host.
    if (!url.startsWith(root)) return false;
    backend_->navigate("/" + url.substring(root.length()));
    return true;
}

void WebBrowserComponent::evaluateJavascript(const juce::String& script, EvaluationCallback completion) {
    backend_->evaluate(script, std::move(completion));
}

void WebBrowserComponent::stop() { backend_->stop(); }

void WebBrowserComponent::closePage() { backend_->close(); }

void WebBrowserComponent::pageFinishedLoading(const juce::String&) {}

void WebBrowserComponent::pageClosed() {}

void WebBrowserComponent::resized() {
    if (auto* v = backend_->view()) v->setBounds(getLocalBounds());
}

void WebBrowserComponent::deliverEvent(const juce::String& name, const juce::var& payload) {
    if (!options_.nativeIntegration) return;
    for (const auto& [event, listener] : options_.listeners)
        if (event.toString() == name && listener) listener(payload);
}

std::optional<WebBrowserComponent::Resource> WebBrowserComponent::Backend::serve(const juce::String& path) const {
    const auto& provider = owner_.options_.provider;
    if (!provider) return std::nullopt;
    return provider(path);
}

}  // namespace velorin
