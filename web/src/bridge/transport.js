// The one way out of the page: every message to the plug-in leaves through postToEngine, which by
// default emits the event "velorin" through the web view's page-side bridge object.

function webViewTransport(msg) {
  const juce = globalThis.window && globalThis.window.__JUCE__;
  const backend = juce && juce.backend;
  if (backend && typeof backend.emitEvent === "function") backend.emitEvent("velorin", msg);
}

let engineTransport = webViewTransport;

// Replaces the transport (tests, or a page shown outside the plug-in).
export function setEngineTransport(fn) {
  engineTransport = typeof fn === "function" ? fn : webViewTransport;
}

// Hands the message over unchanged. Outside the plug-in it is dropped without an error.
export function postToEngine(msg) {
  engineTransport(msg);
}

// A "loadScl" or "loadTun" message built by the tuning-file picker.
export function requestTuningLoad(msg) {
  postToEngine(msg);
}

// The plug-in measures the live engine's filter slot; the request carries no values.
export function requestFilterResponse(slot) {
  postToEngine({ type: "filterResponse", slot });
}
