// The page side of the plug-in's bridge, put into the page before its own scripts run: it gives
// the page window.__JUCE__.backend.emitEvent(name, object) and carries events, page loads and the
// plug-in's evaluations over one socket to the page's own server.
(function () {
  "use strict";
  if (window.__JUCE__ && window.__JUCE__.backend) return;

  const waiting = [];
  const socket = new WebSocket("ws://" + location.host + "/.bridge");
  const send = (message) => {
    let text;
    try {
      text = JSON.stringify(message);
    } catch (err) {
      if (message.kind !== "result") return;
      text = JSON.stringify({ kind: "result", id: message.id, error: "the value is not JSON" });
    }
    if (socket.readyState === WebSocket.OPEN) socket.send(text);
    else if (socket.readyState === WebSocket.CONNECTING) waiting.push(text);
  };

  window.__JUCE__ = Object.freeze({
    backend: Object.freeze({
      emitEvent(name, payload) {
        send({ kind: "event", name: String(name), payload: payload === undefined ? null : payload });
      },
    }),
  });

  socket.addEventListener("open", () => {
    for (const text of waiting.splice(0)) socket.send(text);
  });
  socket.addEventListener("message", (event) => {
    let message;
    try {
      message = JSON.parse(event.data);
    } catch (err) {
      return;
    }
    if (!message || message.kind !== "eval" || typeof message.script !== "string") return;
    let reply;
    try {
      // Indirect: the script runs in the global scope, as a web view's evaluation does.
      const value = (0, eval)(message.script);
      reply = value === undefined ? { kind: "result", id: message.id } : { kind: "result", id: message.id, value };
    } catch (err) {
      reply = { kind: "result", id: message.id, error: String((err && err.message) || err) };
    }
    if (message.id) send(reply);
  });

  const loaded = () => send({ kind: "loaded", url: location.href });
  if (document.readyState === "complete") loaded();
  else window.addEventListener("load", loaded, { once: true });
})();
