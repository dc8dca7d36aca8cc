#include "PluginEditor.h"

#include <cstring>
#include <limits>
#include <optional>

#include "BinaryData.h"
#include "PageCalls.h"

namespace {

using Resource = velorin::WebBrowserComponent::Resource;

// The page's documents by path, whole and case-sensitive: no query strings, no percent-decoding,
// no directory index but the root. Called on the web view's own thread: it reads only constants.
std::optional<Resource> resourceForUrl(const juce::String& path) {
    struct Document {
        const char* path;
        const char* data;
        int size;
        const char* mimeType;
    };
    static const Document documents[] = {
        {"index.html", BinaryData::index_html, BinaryData::index_htmlSize, "text/html; charset=utf-8"},
        {"app.js", BinaryData::app_js, BinaryData::app_jsSize, "text/javascript; charset=utf-8"},
        {"style.css", BinaryData::style_css, BinaryData::style_cssSize, "text/css; charset=utf-8"},
        {"presets/factory-bank.mjs", BinaryData::factorybank_mjs, BinaryData::factorybank_mjsSize,
         "text/javascript; charset=utf-8"},
    };
    auto name = path.isEmpty() || path == "/" ? juce::String("/index.html") : path;
    // One slash only: "//app.js" keeps the second and is not found.
    if (name.startsWithChar('/')) name = name.substring(1);
    for (const auto& d : documents) {
        if (name != d.path) continue;
        Resource r;
        r.data.resize(std::size_t(d.size));
        std::memcpy(r.data.data(), d.data, r.data.size());
        r.mimeType = d.mimeType;
        return r;
    }
    return std::nullopt;
}

}  // namespace

VelorinAudioProcessorEditor::VelorinAudioProcessorEditor(VelorinAudioProcessor& processor)
    : juce::AudioProcessorEditor(processor), processor_(processor) {
    const std::weak_ptr<Life> life = life_;
    const auto options = WebView::Options{}
                             .withNativeIntegrationEnabled()
                             .withResourceProvider(resourceForUrl)
                             .withEventListener("velorin", [this, life](juce::var payload) {
                                 if (!life.expired()) handleUiEvent(payload);
                             });
    webView_ = std::make_unique<WebView>(options);
    // Before navigation starts, so that the first completed load cannot be missed.
    webView_->onPageFinished = [this, life] {
        if (life.expired()) return;
        releasePageNotes();
        restartPageStreams();
    };
    // A browser tab closed or lost with no page after it: nothing else would release its keys.
    webView_->onPageClosed = [this, life] {
        if (!life.expired()) releasePageNotes();
    };
    addAndMakeVisible(*webView_);
    webView_->goToURL(WebView::getResourceProviderRoot());

    {
        auto& files = processor_.patchFiles();
        const juce::ScopedLock lock(files.sinkLock);
        files.sink = [this, life](const juce::String& name, const juce::String& json) {
            if (!life.expired() && webView_ != nullptr)
                webView_->evaluateJavascript(velorin::functionTestedCall(name, json));
        };
    }

    const auto& parameters = processor_.getParameters();
    // NaN: the first comparison of every parameter counts as a change.
    lastSentToUi_.assign(std::size_t(parameters.size()), std::numeric_limits<float>::quiet_NaN());
    cachedParams_.clear();
    cachedParams_.reserve(std::size_t(parameters.size()));
    auto& tree = processor_.parameterTree();
    for (auto* parameter : parameters) {
        const auto id = parameterIdOf(parameter);
        tree.addParameterListener(id, this);
        cachedParams_.push_back({id.isEmpty() ? juce::Identifier() : juce::Identifier(id), tree.getRawParameterValue(id)});
    }

    setResizable(true, true);
    setResizeLimits(kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setSize(kInitialWidth, kInitialHeight);
    // Last: no tick runs before everything above exists.
    startTimer(33);
}

VelorinAudioProcessorEditor::~VelorinAudioProcessorEditor() {
    stopTimer();
    // A change made just before the window closed still marks the host's project changed.
    processor_.tellHostOfSessionChanges();
    releasePageNotes();
    // From here every listener call, sink delivery, page load and completion does nothing.
    life_.reset();
    auto& files = processor_.patchFiles();
    {
        const juce::ScopedLock lock(files.sinkLock);
        files.sink = nullptr;
    }
    files.listening.store(false);
    // A check waiting on the network is cancelled and joined, never left running: its thread
    // must not outlive the plug-in's code. The transfer's deadlines bound the wait.
    updateCheck_.stop();
    auto& tree = processor_.parameterTree();
    for (auto* parameter : processor_.getParameters()) tree.removeParameterListener(parameterIdOf(parameter), this);
    if (webView_ != nullptr) {
        webView_->onPageFinished = nullptr;
        webView_->onPageClosed = nullptr;
        // The page hears that its editor was closed before the web view goes.
        webView_->closePage();
        webView_->stop();
        removeChildComponent(webView_.get());
        webView_.reset();
    }
}

juce::String VelorinAudioProcessorEditor::parameterIdOf(juce::AudioProcessorParameter* parameter) {
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter)) return ranged->paramID;
    return {};
}

void VelorinAudioProcessorEditor::resized() {
    if (webView_ != nullptr) webView_->setBounds(0, 0, getWidth(), getHeight());
}

void VelorinAudioProcessorEditor::parameterChanged(const juce::String&, float) { paramsDirty_.store(true); }

void VelorinAudioProcessorEditor::releasePageNotes() {
    for (int note = 0; note < 128; ++note)
        if (pageNotes_.test(std::size_t(note)) && processor_.queueUiNote(note, 0.0f, false)) pageNotes_.reset(std::size_t(note));
}

void VelorinAudioProcessorEditor::restartPageStreams() {
    readyPending_ = true;
    // A push to the page before this one answers nothing more; the ready message carries every value.
    paramsInFlight_ = false;
    ++paramsPushes_;
    readyDelivered_ = false;
    readyInFlight_ = false;
    layoutInFlight_ = false;
    fxShapeDelivered_ = false;
    fxMetersWanted_ = true;
    heldNotesSent_ = false;
    lastModFrame_.clear();
    lastFxFrame_.clear();
    lastArpFrame_.clear();
    lastScopeChannels_ = -1;
    modIdleTicks_ = fxIdleTicks_ = arpIdleTicks_ = analysisIdleTicks_ = 0;
}
