#pragma once
// The plug-in's whole native interface: a web view that fills the window and shows the embedded
// page. The editor serves the page's documents, hands every page event to its dispatcher, installs
// the patch library's reply sink, listens to every host parameter and pushes state to the page
// from a 33 ms timer. One processor sees any number of editors: everything that must outlive the
// window belongs to the processor.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "HeldNoteMasks.h"
#include "LinkOpener.h"
#include "PluginProcessor.h"
#include "ReleaseCheck.h"
#include "webview/WebBrowserComponent.h"

class VelorinAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                          private juce::Timer,
                                          private juce::AudioProcessorValueTreeState::Listener {
public:
    static constexpr int kMinWidth = 900, kMaxWidth = 2400;
    static constexpr int kMinHeight = 640, kMaxHeight = 1600;
    static constexpr int kInitialWidth = 1360, kInitialHeight = 860;

    explicit VelorinAudioProcessorEditor(VelorinAudioProcessor& processor);
    ~VelorinAudioProcessorEditor() override;

    void resized() override;
    void visibilityChanged() override;

    // A page write of `value`, snapped to the parameter's legal values and normalised (public for
    // programs that load a patch as the page does).
    static float snappedNormalisedValue(juce::RangedAudioParameter& parameter, double value);

private:
    // The lifetime token: callbacks that can run after a return to the message loop hold a weak
    // pointer to it and do nothing once the editor has reset it.
    struct Life {};

    struct CachedParam {
        juce::Identifier id;
        std::atomic<float>* value = nullptr;  // null when the parameter tree has no such id
    };

    class WebView final : public velorin::WebBrowserComponent {
    public:
        using WebBrowserComponent::WebBrowserComponent;
        void pageFinishedLoading(const juce::String&) override {
            if (onPageFinished) onPageFinished();
        }
        void pageClosed() override {
            if (onPageClosed) onPageClosed();
        }
        std::function<void()> onPageFinished, onPageClosed;
    };

    // Any thread (hosts automate from the audio thread): only marks the values for the next push.
    void parameterChanged(const juce::String& id, float value) override;
    void timerCallback() override;

    // The page's messages, on the message thread.
    void handleUiEvent(const juce::var& message);
    // After every completed page load: a fresh page is offered the handshake and every stream again.
    void restartPageStreams();
    void releasePageNotes();
    static juce::String parameterIdOf(juce::AudioProcessorParameter* parameter);
    // Links the page may open in the system's browser.
    static bool isOpenableUrl(const juce::String& url);

    // The tick's pushes (message thread; the web view exists).
    void evaluate(const juce::String& script);
    void pushReadyPayload();
    juce::var buildRoutesPayload() const;
    void pushParamsChanged();
    void pushPatchIdentity();
    void pushHeldNotes();
    void pushAnalysis();
    void pushModSnapshot();
    void pushArpState();
    template <typename Read, typename Text>
    void pushDisplayFrame(int n, int limit, Read read, std::vector<float>& last, std::int32_t& idleTicks, Text text);
    void pushFxMeters();
    void pushFilterResponse(int slot);
    // Whether the page is out of sight: it shows only in this window, which is not on screen.
    bool pageUnseen() const;
    // Pauses the live display pushes while the page is unseen; a page seen again gets every
    // stream's frame at once. False while they are paused.
    bool framesWanted();
    void tracePageLayout();
    void startUpdateCheck();

    // The release check: one at a time; the destructor cancels and joins it.
    velorin_update::CheckThread updateCheck_;
    velorin::CheckedLinkOpener linkOpener_;
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    VelorinAudioProcessor& processor_;
    std::unique_ptr<WebView> webView_;

    // Written by parameterChanged on any thread, exchanged by the tick.
    std::atomic<bool> paramsDirty_{true};
    // One parameter push at a time: the next waits for the page's answer and then carries the
    // latest value of everything changed meanwhile, so a page that stops reading is not sent a
    // push per tick. The count tells a stale answer (of a page since reloaded) from the current one.
    bool paramsInFlight_ = false;
    std::uint32_t paramsPushes_ = 0;
    bool readyPending_ = false;
    std::int32_t readyTicks_ = 0;
    bool readyInFlight_ = false;
    std::int32_t lastRoutingGeneration_ = -1;
    std::int32_t lastPatchIdentityGeneration_ = -1;
    bool readyDelivered_ = false;
    // With the trace on: the page's laid-out size as last traced, and whether it is being asked.
    juce::String lastLayoutTrace_;
    bool layoutInFlight_ = false;
    std::int32_t tick_ = 0;
    std::vector<float> lastSentToUi_;
    std::vector<CachedParam> cachedParams_;
    bool fxShapeDelivered_ = false;
    // Whether the page shows any display of the effect meters (its "analysisView" says so); the
    // stream is not sent while it does not.
    bool fxMetersWanted_ = true;
    std::vector<float> lastModFrame_, lastFxFrame_, lastArpFrame_;
    bool spectrumView_ = true;
    std::int32_t modIdleTicks_ = 0, fxIdleTicks_ = 0, arpIdleTicks_ = 0, analysisIdleTicks_ = 0;
    // The live display pushes wait while the page is unseen (a host may hide the editor without
    // closing it).
    bool framesPaused_ = false;
    std::array<float, 4096> fftBuffer_{};
    std::array<std::array<float, 2048>, 2> scopeNow_{}, scopeLast_{};
    std::int32_t lastScopeChannels_ = -1, lastVoices_ = -1, lastSentNote_ = -1;
    velorin::HeldNoteMasks::Bits lastHeldNotes_{};
    bool heldNotesSent_ = false;
    // Notes the page started and has not released. A page that goes away (a reload, the window
    // closing, its connection ending) cannot release them itself, so the editor does; the page's
    // own releases count only for these, so none reaches a note it no longer holds.
    std::bitset<128> pageNotes_;
    std::int32_t lastAudioPatchRejected_ = -1;
    juce::dsp::FFT fft_{11};

    friend struct EditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelorinAudioProcessorEditor)
};
