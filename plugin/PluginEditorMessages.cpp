// The editor's dispatcher of page messages: every event "velorin" from the page arrives here.

#include <cmath>
#include <limits>

#include "HttpsLink.h"
#include "JsonText.h"
#include "LinkOpener.h"
#include "PageCalls.h"
#include "PluginEditor.h"

namespace {

bool has(const juce::var& message, const char* key) { return message.hasProperty(key); }

// An integer field, truncated toward zero; the default when absent, and any value outside the
// 32-bit range limited to it (every such value is out of range for its field anyway).
int intField(const juce::var& message, const char* key, int fallback) {
    if (!has(message, key)) return fallback;
    const double d = static_cast<double>(message[key]);
    if (std::isnan(d)) return fallback;
    return static_cast<int>(std::clamp(std::trunc(d), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

double doubleField(const juce::var& message, const char* key, double fallback) {
    return has(message, key) ? static_cast<double>(message[key]) : fallback;
}

juce::String textField(const juce::var& message, const char* key) {
    return has(message, key) ? message[key].toString() : juce::String();
}

}  // namespace

float VelorinAudioProcessorEditor::snappedNormalisedValue(juce::RangedAudioParameter& parameter, double value) {
    auto v = static_cast<float>(value);
    const auto& range = parameter.getNormalisableRange();
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&parameter))
        v = std::clamp(std::round(v), 0.0f, static_cast<float>(choice->choices.size() - 1));
    else if (dynamic_cast<juce::AudioParameterInt*>(&parameter) != nullptr)
        v = std::clamp(std::round(v), range.start, range.end);
    else if (range.start == 0.0f && range.end == 1.0f && range.interval == 1.0f)  // an on/off toggle
        v = std::clamp(std::floor(v + 0.5f), 0.0f, 1.0f);
    else
        v = std::clamp(v, range.start, range.end);
    return std::clamp(parameter.convertTo0to1(v), 0.0f, 1.0f);
}

bool VelorinAudioProcessorEditor::isOpenableUrl(const juce::String& url) { return velorin_update::httpsLink(url).has_value(); }

void VelorinAudioProcessorEditor::handleUiEvent(const juce::var& message) {
    const auto type = message.isObject() ? message["type"].toString() : juce::String();

    if (type == "setParam") {
        auto* parameter = processor_.parameterTree().getParameter(textField(message, "id"));
        const double value = doubleField(message, "value", 0.0);
        if (parameter != nullptr && !std::isnan(value)) {
            const float before = parameter->getValue();
            parameter->setValueNotifyingHost(snappedNormalisedValue(*parameter, value));
            if (parameter->getValue() != before) processor_.noteSessionChangeFromUi();
        }
    } else if (type == "setModRoute") {
        processor_.setModRouteFromUi(intField(message, "slot", -1),
                                     {true, intField(message, "source", 0), intField(message, "destination", 0)});
    } else if (type == "clearModRoute") {
        processor_.setModRouteFromUi(intField(message, "slot", -1), {});
    } else if (type == "noteOn") {
        const auto velocity = static_cast<float>(doubleField(message, "vel", 1.0));
        const int note = intField(message, "note", 60);
        if (processor_.queueUiNote(note, velocity > 1.0f ? 1.0f : (velocity > 0.0f ? velocity : 0.0f), true))
            pageNotes_.set(std::size_t(note));
    } else if (type == "noteOff") {
        // A release queued by a page while its connection was down comes after the editor released
        // the note; passed on, it would end the same note played since from elsewhere.
        const int note = intField(message, "note", 60);
        if (note >= 0 && note < 128 && pageNotes_.test(std::size_t(note)) && processor_.queueUiNote(note, 0.0f, false))
            pageNotes_.reset(std::size_t(note));
    } else if (type == "notePatch") {
        processor_.setPatchIdentityFromUi(textField(message, "id"), textField(message, "name"),
                                          has(message, "edited") && static_cast<bool>(message["edited"]));
    } else if (type == "setWindowSize") {
        setSize(std::clamp(intField(message, "width", kInitialWidth), kMinWidth, kMaxWidth),
                std::clamp(intField(message, "height", kInitialHeight), kMinHeight, kMaxHeight));
    } else if (type == "loadScl" || type == "loadTun") {
        const auto result = processor_.loadTuningTextFromUi(type == "loadScl", textField(message, "text"), textField(message, "kbm"));
        if (webView_ != nullptr) {
            auto* reply = new juce::DynamicObject();
            const juce::var replyVar(reply);
            reply->setProperty("ok", result.ok);
            reply->setProperty("name", result.name);
            reply->setProperty("file", textField(message, "file"));
            reply->setProperty("loaded", result.ok);
            webView_->evaluateJavascript(velorin::guardedCall("tuning", velorin::json_text::oneLine(replyVar)));
        }
    } else if (type == "analysisView") {
        const bool spectrum = textField(message, "view") == "spectrum";
        if (spectrum != spectrumView_) lastScopeChannels_ = -1;
        spectrumView_ = spectrum;
        // The page also says whether any display of the effect meters is on show; a page that does
        // not say wants them. Wanted again, the stream sends its next frame at once.
        const bool fxWanted = !has(message, "fxMeters") || static_cast<bool>(message["fxMeters"]);
        if (fxWanted && !fxMetersWanted_) {
            lastFxFrame_.clear();
            fxIdleTicks_ = 0;
        }
        fxMetersWanted_ = fxWanted;
    } else if (type == "fxShape") {
        fxShapeDelivered_ = false;
    } else if (type == "filterResponse") {
        pushFilterResponse(intField(message, "slot", -1));
    } else if (type == "openUrl") {
        const auto link = velorin_update::httpsLink(textField(message, "url"));
        if (link && velorin::pageLinkRate().take(juce::Time::getMillisecondCounterHiRes() / 1000.0)) linkOpener_.open(*link);
    } else if (type == "checkForUpdate") {
        startUpdateCheck();
    } else {
        processor_.patchFiles().handleMessage(type, message);
    }
}
