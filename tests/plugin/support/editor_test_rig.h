#pragma once
// An editor on the headless web view for the tests of its messages and pushes: the tick driven by
// the test, the page's scripts read back, and page messages sent as the page sends them.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "PluginEditor.h"
#include "processor_host.h"
#include "webview/HeadlessWebView.h"

struct EditorTestAccess {
    static void tick(VelorinAudioProcessorEditor& e) { e.timerCallback(); }
    static bool isOpenableUrl(const juce::String& url) { return VelorinAudioProcessorEditor::isOpenableUrl(url); }
    static bool readyDelivered(const VelorinAudioProcessorEditor& e) { return e.readyDelivered_; }
    static const velorin_update::CheckThread& updateCheck(const VelorinAudioProcessorEditor& e) { return e.updateCheck_; }
    static bool readyPending(const VelorinAudioProcessorEditor& e) { return e.readyPending_; }
    static std::atomic<bool>& paramsDirty(VelorinAudioProcessorEditor& e) { return e.paramsDirty_; }
    static const std::vector<float>& lastSentToUi(const VelorinAudioProcessorEditor& e) { return e.lastSentToUi_; }
    static const auto& cachedParams(const VelorinAudioProcessorEditor& e) { return e.cachedParams_; }
    // Everything the page-load hook resets, set to what a page that took its streams leaves.
    static void deliverEverything(VelorinAudioProcessorEditor& e) {
        e.readyPending_ = false;
        e.readyDelivered_ = e.readyInFlight_ = e.fxShapeDelivered_ = e.heldNotesSent_ = true;
        e.lastModFrame_ = e.lastFxFrame_ = e.lastArpFrame_ = {1.0f};
        e.lastScopeChannels_ = 2;
        e.modIdleTicks_ = e.fxIdleTicks_ = e.arpIdleTicks_ = e.analysisIdleTicks_ = 25;
        e.tick_ = 7;
        e.paramsDirty_ = false;
        e.spectrumView_ = false;
    }
    static bool everythingRestarted(const VelorinAudioProcessorEditor& e) {
        return e.readyPending_ && !e.readyDelivered_ && !e.readyInFlight_ && !e.fxShapeDelivered_ &&
               !e.heldNotesSent_ && e.lastModFrame_.empty() && e.lastFxFrame_.empty() && e.lastArpFrame_.empty() &&
               e.lastScopeChannels_ == -1 && e.modIdleTicks_ == 0 && e.fxIdleTicks_ == 0 && e.arpIdleTicks_ == 0 &&
               e.analysisIdleTicks_ == 0;
    }
    static bool leftAlone(const VelorinAudioProcessorEditor& e) {
        return e.tick_ == 7 && !e.paramsDirty_ && !e.spectrumView_;
    }
};

namespace editor_test {

inline const std::string kGuard = "window.velorinFromHost && window.velorinFromHost.";
inline const std::string kReadyOpen = "(function(){ if (window.velorinFromHost) { window.velorinFromHost.ready(";
inline const std::string kFxDescriptionOpen = "(function(){ if (!window.velorinFromHost) return false; window.velorinFromHost.fxMeters(";

struct Rig {
    velorin::HeadlessWebViews views;  // before the editor, so it outlives it
    VelorinAudioProcessor processor;
    std::unique_ptr<VelorinAudioProcessorEditor> editor = std::make_unique<VelorinAudioProcessorEditor>(processor);
    velorin::HeadlessWebPage& page = views.last();
    std::size_t seen = 0;

    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) EditorTestAccess::tick(*editor);
    }
    // The scripts evaluated since the last call.
    std::vector<std::string> fresh() {
        std::vector<std::string> out;
        for (; seen < page.evaluations.size(); ++seen) out.push_back(page.evaluations[seen].script.toStdString());
        return out;
    }
    // Index of the last evaluation whose script starts with `open`, or -1.
    int lastIndexOf(const std::string& open) const {
        for (int i = int(page.evaluations.size()) - 1; i >= 0; --i)
            if (page.evaluations[std::size_t(i)].script.startsWith(open)) return i;
        return -1;
    }
    void send(const juce::String& json) {
        juce::var message;
        ASSERT_TRUE(juce::JSON::parse(json, message).wasOk()) << json;
        ASSERT_TRUE(page.emitEvent("velorin", message));
    }
    // Loads the page and lets it take "ready" at once.
    void loadAndTakeReady() {
        page.finishLoading();
        tick();
        const int ready = lastIndexOf(kReadyOpen);
        ASSERT_GE(ready, 0);
        page.answer(std::size_t(ready), true);
        ASSERT_TRUE(EditorTestAccess::readyDelivered(*editor));
        fresh();
    }
};

inline bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

inline int countStarting(const std::vector<std::string>& scripts, const std::string& open) {
    int n = 0;
    for (const auto& s : scripts) n += startsWith(s, open) ? 1 : 0;
    return n;
}

}  // namespace editor_test
