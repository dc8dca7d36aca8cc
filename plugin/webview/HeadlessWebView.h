#pragma once
// A web view without a page, for tests: it records every navigation and every evaluated script in
// order, answers evaluations when the test says so, serves documents through the view's resource
// provider and fires page events and page loads on the test's request. Message thread only.

#include "WebBrowserComponent.h"

#include <memory>
#include <vector>

namespace velorin {

class HeadlessWebPage {
public:
    using Resource = WebBrowserComponent::Resource;

    struct Evaluation {
        juce::String script;
        WebBrowserComponent::EvaluationCallback completion;  // empty when none was given or once answered
    };

    std::vector<juce::String> navigations;  // paths below the resource root, as the view passed them
    std::vector<Evaluation> evaluations;
    int stops = 0;
    int closes = 0;
    bool closedBeforeStopped = false;  // the page was closed for good before its connection was dropped
    // Whether the view answers that the page shows in it (as the plug-in's embedded page does).
    bool inView = false;

    // The evaluated scripts in order.
    std::vector<juce::String> scripts() const;
    // Answers evaluation i with the script's value or an error; false when it has no completion
    // left. It answers even after the view is gone, as a late platform answer would.
    bool answer(std::size_t i, const juce::var& value);
    bool fail(std::size_t i, const juce::String& message);

    // The page's side; each is false (or no resource) once the view is gone.
    bool alive() const noexcept { return backend_ != nullptr; }
    std::optional<Resource> fetch(const juce::String& path) const;
    bool emitEvent(const juce::String& name, const juce::var& payload);
    // A completed load of the last page navigated to.
    bool finishLoading();

private:
    friend class HeadlessWebBackend;
    bool complete(std::size_t i, WebBrowserComponent::EvaluationResult result);
    class HeadlessWebBackend* backend_ = nullptr;
};

// Every web view created while this lives gets a headless page, collected in `pages`.
class HeadlessWebViews {
public:
    HeadlessWebViews();
    std::vector<std::shared_ptr<HeadlessWebPage>> pages;
    HeadlessWebPage& last() { return *pages.back(); }

private:
    WebBrowserComponent::ScopedBackend scope_;
};

}  // namespace velorin
