// The editor's tick: the host told of the player's changes, the ready handshake, the state pushes
// (parameters, routes, patch identity, held notes) and the schedule of the live display pushes.

#include <cmath>

#include "EditorHandshake.h"
#include "JsonText.h"
#include "PageCalls.h"
#include "PluginEditor.h"
#include "webview/EditorTrace.h"
#include "webview/ForeignWindowTrap.h"

namespace handshake = velorin::handshake;

void VelorinAudioProcessorEditor::timerCallback() {
    processor_.tellHostOfSessionChanges();
    if (webView_ == nullptr) return;

    if (readyPending_) {
        if (handshake::readyOfferDue(readyTicks_)) pushReadyPayload();
        ++readyTicks_;
    } else {
        readyTicks_ = 0;
    }

    if (!paramsInFlight_ && paramsDirty_.exchange(false)) pushParamsChanged();

    const auto routing = processor_.routingGeneration();
    if (routing != lastRoutingGeneration_) {
        lastRoutingGeneration_ = routing;
        evaluate(velorin::guardedCall("routesChanged", velorin::json_text::oneLine(buildRoutesPayload())));
    }

    // The tick count wraps instead of overflowing; the phase of the schedule is arbitrary anyway.
    const auto t = tick_;
    tick_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + 1u) & 0x7fffffff;
    if (!readyDelivered_) return;

    pushPatchIdentity();
    pushHeldNotes();
    if (t % 15 == 0 && velorin::editorTracing()) tracePageLayout();
    if (!framesWanted()) return;
    // The analysis frame also carries what shows a note (the voice count, the last note): a change
    // there goes out on this tick rather than waiting for the frame's turn.
    if (t % 3 == 0 || processor_.activeVoices() != lastVoices_ || processor_.lastNote() != lastSentNote_) pushAnalysis();
    if ((t + 1) % 2 == 0) {
        pushModSnapshot();
    } else {
        if (fxMetersWanted_) pushFxMeters();
        pushArpState();
    }
}

bool VelorinAudioProcessorEditor::pageUnseen() const {
    if (webView_ == nullptr || !webView_->backend().pageInView()) return false;
    if (!isShowing()) return true;
    auto* peer = getPeer();
    return peer != nullptr && !velorin::windowViewable(peer->getNativeHandle());
}

bool VelorinAudioProcessorEditor::framesWanted() {
    const bool unseen = pageUnseen();
    if (unseen == framesPaused_) return !unseen;
    framesPaused_ = unseen;
    if (unseen) {
        velorin::editorTrace("the editor is hidden: the live displays pause");
        return false;
    }
    // Each stream sends its frame now, unchanged or not, and goes on under its idle rule.
    velorin::editorTrace("the editor is shown: the live displays go on");
    modIdleTicks_ = fxIdleTicks_ = arpIdleTicks_ = analysisIdleTicks_ = 0;
    pushAnalysis();
    pushModSnapshot();
    if (fxMetersWanted_) pushFxMeters();
    pushArpState();
    return false;
}

void VelorinAudioProcessorEditor::visibilityChanged() {
    // Once the window has followed: the toolkit maps or unmaps it after this returns.
    juce::MessageManager::callAsync([this, life = std::weak_ptr<Life>(life_)] {
        if (!life.expired() && webView_ != nullptr && readyDelivered_) framesWanted();
    });
}

void VelorinAudioProcessorEditor::evaluate(const juce::String& script) { webView_->evaluateJavascript(script); }

juce::var VelorinAudioProcessorEditor::buildRoutesPayload() const { return handshake::routesPayload(processor_); }

void VelorinAudioProcessorEditor::pushReadyPayload() {
    if (readyInFlight_) return;
    // The generations are read before what they guard, so a change made in between is sent again.
    lastRoutingGeneration_ = processor_.routingGeneration();
    lastPatchIdentityGeneration_ = processor_.patchIdentityGeneration();
    const auto ready = handshake::readyPayload(processor_, processor_.patchIdentity(), lastSentToUi_);

    readyInFlight_ = true;
    webView_->evaluateJavascript(velorin::acknowledgedReadyCall(velorin::json_text::oneLine(ready)),
                                 [this, life = std::weak_ptr<Life>(life_)](velorin::WebBrowserComponent::EvaluationResult r) {
                                     if (life.expired()) return;
                                     readyInFlight_ = false;
                                     if (velorin::isAcknowledged(r)) {
                                         readyPending_ = false;
                                         readyDelivered_ = true;
                                         velorin::editorTrace("the page is ready");
                                     }
                                 });
}

// The page's laid-out size beside the editor's, traced whenever either changes: how a host's
// console (and the host tests) see whether the page follows the window the host gives it.
void VelorinAudioProcessorEditor::tracePageLayout() {
    if (layoutInFlight_) return;
    layoutInFlight_ = true;
    webView_->evaluateJavascript("innerWidth + ' x ' + innerHeight",
                                 [this, life = std::weak_ptr<Life>(life_)](velorin::WebBrowserComponent::EvaluationResult r) {
                                     if (life.expired()) return;
                                     layoutInFlight_ = false;
                                     const auto* size = r.getResult();
                                     if (size == nullptr) return;
                                     const auto text = "the page lays out at " + size->toString() + " in an editor of " +
                                                       juce::String(getWidth()) + " x " + juce::String(getHeight());
                                     if (text == lastLayoutTrace_) return;
                                     lastLayoutTrace_ = text;
                                     velorin::editorTrace(text);
                                 });
}

void VelorinAudioProcessorEditor::pushParamsChanged() {
    const auto n = std::min(cachedParams_.size(), lastSentToUi_.size());
    juce::DynamicObject::Ptr changed = new juce::DynamicObject();
    for (std::size_t i = 0; i < n; ++i) {
        if (cachedParams_[i].value == nullptr) continue;
        const float v = cachedParams_[i].value->load();
        const float last = lastSentToUi_[i];
        if (v == last && !std::isnan(v)) continue;
        changed->setProperty(cachedParams_[i].id, static_cast<double>(v));
        lastSentToUi_[i] = v;
    }
    if (changed->getProperties().isEmpty()) return;
    const auto push = ++paramsPushes_;
    paramsInFlight_ = true;
    // Any answer will do, an error included (no page, the page gone): the page has taken the push or
    // never will.
    webView_->evaluateJavascript(velorin::guardedCall("paramsChanged", velorin::json_text::oneLine(juce::var(changed.get()))),
                                 [this, life = std::weak_ptr<Life>(life_), push](velorin::WebBrowserComponent::EvaluationResult) {
                                     if (!life.expired() && push == paramsPushes_) paramsInFlight_ = false;
                                 });
}

void VelorinAudioProcessorEditor::pushPatchIdentity() {
    const auto generation = processor_.patchIdentityGeneration();
    if (generation == lastPatchIdentityGeneration_) return;
    lastPatchIdentityGeneration_ = generation;
    const auto identity = handshake::patchPayload(processor_.patchIdentity());
    evaluate(velorin::guardedCall("patchIdentity", velorin::json_text::oneLine(identity)));
}

void VelorinAudioProcessorEditor::pushHeldNotes() {
    const auto held = processor_.heldNotes().all();
    if (heldNotesSent_ && held == lastHeldNotes_) return;
    lastHeldNotes_ = held;
    heldNotesSent_ = true;
    evaluate(velorin::guardedCall("heldNotes", juce::String(handshake::heldNotesArgument(held))));
}
