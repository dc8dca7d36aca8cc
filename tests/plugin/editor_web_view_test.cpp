// The web view layer on its headless back end: only the page's own addresses load, events reach
// the listener of their name, and completions carry values or errors.

#include <gtest/gtest.h>

#include "webview/HeadlessWebView.h"

namespace {

using velorin::HeadlessWebViews;
using velorin::WebBrowserComponent;

// The listeners keep a reference to heard, so the vector must outlive every view built from these
// options.
WebBrowserComponent::Options optionsWithListeners(std::vector<juce::String>& heard) {
    return WebBrowserComponent::Options{}
        .withNativeIntegrationEnabled()
        .withEventListener("velorin", [&heard](juce::var payload) { heard.push_back("velorin:" + payload["type"].toString()); })
        .withEventListener("other", [&heard](juce::var) { heard.push_back("other"); });
}

TEST(WebView, NavigatesOnlyBelowItsOwnRoot) {
    HeadlessWebViews views;
    WebBrowserComponent view(WebBrowserComponent::Options{});
    const auto root = WebBrowserComponent::getResourceProviderRoot();
    EXPECT_TRUE(view.goToURL(root));
    EXPECT_TRUE(view.goToURL(root + "style.css"));
    // The root ends in a slash, and these cases probe that boundary: the root without its slash, a
    // longer name that merely begins like the root, and the root in capitals, which shows that the
    // match is case-sensitive.
    for (const auto& url : std::vector<juce::String>{"https://example.invalid/", "http://127.0.0.1:1/", "file:///etc/passwd",
                                   "javascript:alert(1)", "about:blank", "", root.dropLastCharacters(1),
                                   root.dropLastCharacters(1) + "x/", root.toUpperCase()})
        EXPECT_FALSE(view.goToURL(url)) << url;
    // Accepted addresses are recorded relative to the root with their leading slash, so the root
    // itself becomes "/". Refused ones leave no entry.
    EXPECT_EQ(views.last().navigations, (std::vector<juce::String>{"/", "/style.css"}));
}

TEST(WebView, EventsReachTheListenerOfTheirNameOnlyWithNativeIntegration) {
    HeadlessWebViews views;
    std::vector<juce::String> heard;
    {
        WebBrowserComponent view(optionsWithListeners(heard));
        auto message = std::make_unique<juce::DynamicObject>();
        message->setProperty("type", "setParam");
        // release() hands the object to the var, whose reference count then owns it.
        EXPECT_TRUE(views.last().emitEvent("velorin", juce::var(message.release())));
        EXPECT_TRUE(views.last().emitEvent("other", {}));
        // True here means only that the page could send the event: neither this name, which
        // differs in case, nor the next one has a listener, and heard gains nothing from them.
        EXPECT_TRUE(views.last().emitEvent("Velorin", {}));
        EXPECT_TRUE(views.last().emitEvent("unknown", {}));
    }
    EXPECT_EQ(heard, (std::vector<juce::String>{"velorin:setParam", "other"}));
    EXPECT_FALSE(views.last().emitEvent("velorin", {}));  // the view is gone

    heard.clear();
    // The later call overrides the true set inside optionsWithListeners, while both listeners stay
    // registered.
    WebBrowserComponent closed(optionsWithListeners(heard).withNativeIntegrationEnabled(false));
    views.last().emitEvent("velorin", {});
    EXPECT_TRUE(heard.empty());
}

TEST(WebView, RecordsScriptsInOrderAndAnswersAsTheTestSays) {
    HeadlessWebViews views;
    WebBrowserComponent view(WebBrowserComponent::Options{});
    std::vector<juce::String> results;
    // A null error marks success, and only then is the result pointer read.
    auto record = [&results](WebBrowserComponent::EvaluationResult r) {
        results.push_back(r.getError() != nullptr ? "error " + r.getError()->message : r.getResult()->toString());
    };
    view.evaluateJavascript("a();");
    view.evaluateJavascript("b();", record);
    view.evaluateJavascript("c();", record);
    auto& page = views.last();
    EXPECT_EQ(page.scripts(), (std::vector<juce::String>{"a();", "b();", "c();"}));
    // The number is the script's position in the recorded list, counted from 0, so 0 is "a();",
    // which was evaluated without a callback.
    EXPECT_FALSE(page.answer(0, true));  // no completion
    // Script 2 is completed before script 1, so its error comes first in results: completions run
    // in the order they are answered, not the order they were asked.
    EXPECT_TRUE(page.fail(2, "no page"));
    EXPECT_TRUE(page.answer(1, 42));
    EXPECT_FALSE(page.answer(1, 42));  // answered once
    EXPECT_EQ(results, (std::vector<juce::String>{"error no page", "42"}));
}

}  // namespace
