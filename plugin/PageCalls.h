#pragma once
// The only texts the plug-in evaluates in the page: calls on window.velorinFromHost, guarded so
// that a call made before the page has defined its bridge object does nothing. The argument is the
// payload as one-line JSON text.

#include "webview/WebBrowserComponent.h"

namespace velorin {

// Does nothing before the bridge object exists.
inline juce::String guardedCall(const juce::String& name, const juce::String& argument) {
    return "window.velorinFromHost && window.velorinFromHost." + name + "(" + argument + ");";
}

// Also does nothing when the bridge object lacks that one function.
inline juce::String functionTestedCall(const juce::String& name, const juce::String& argument) {
    return "window.velorinFromHost && window.velorinFromHost." + name + " && window.velorinFromHost." + name + "(" +
           argument + ");";
}

// Evaluates to true only when the page took the call.
inline juce::String acknowledgedReadyCall(const juce::String& argument) {
    return "(function(){ if (window.velorinFromHost) { window.velorinFromHost.ready(" + argument +
           "); return true; } return false; })();";
}

inline juce::String acknowledgedFxMetersCall(const juce::String& argument) {
    return "(function(){ if (!window.velorinFromHost) return false; window.velorinFromHost.fxMeters(" + argument +
           "); return true; })()";
}

// An acknowledged call counts as taken only when it produced a value (not an error) that is true.
inline bool isAcknowledged(const WebBrowserComponent::EvaluationResult& result) {
    const auto* value = result.getResult();
    return value != nullptr && static_cast<bool>(*value);
}

}  // namespace velorin
