// The page side of the plug-in's bridge, put into the page before its own scripts run: it gives
// the page window.__JUCE__.backend.emitEvent(name, object) and carries events, page loads and the
// plug-in's evaluations over one socket to the page's own server.
//
// When the socket closes the bridge says so in a small notice of its own and in the window event
// "velorin-bridge-state" ({state, reason, queued, lost}; state "connecting", "open", "replaced" or
// "disconnected"). A socket lost by accident is opened again after a growing pause; a page that a
// newer window replaced waits until the player takes the editor back. Events emitted meanwhile wait
// in a bounded queue and go first once the socket is open again; any the queue could not keep are
// counted and named as not delivered. Every opening announces the page again, so the plug-in
// offers it the whole state anew.
//
// It also gives the page window.velorinStorage (getItem, setItem, removeItem, as the browser's own
// storage has them), the page's storage kept by the plug-in: what was stored comes with the page's
// document, and every change goes over the socket (changes made while it is away wait, the last
// one for each key, and go first once it is open again). The browser's own storage of this origin is
// never read: whoever held this port before could have written it.
(function () {
  "use strict";
  if (window.__JUCE__ && window.__JUCE__.backend) return;

  const REPLACED = 4001; // the server's close code for a page a newer window replaced
  const MAX_QUEUED = 1000;
  const MAX_QUEUED_CHARS = 16 << 20; // the server takes no larger message
  const FIRST_PAUSE_MS = 500;
  const LONGEST_PAUSE_MS = 10000;
  const STORAGE_QUOTA = 5 << 20; // UTF-16 code units of keys and values, as the plug-in counts them
  const MAX_MESSAGE_BYTES = 16 << 20; // the server takes no larger message

  // The session's folder ("/.page/<key>"), whose socket this page's is.
  const folder = (location.pathname.match(/^\/\.page\/[0-9a-f]+/) || [""])[0];
  const address = "ws://" + location.host + folder + "/.bridge";

  // ---- the page's storage -------------------------------------------------------------------
  const stored = new Map();
  const storedBlock = document.getElementById("velorin-stored");
  try {
    const entries = JSON.parse(storedBlock ? storedBlock.textContent : "{}");
    for (const key of Object.keys(entries)) if (typeof entries[key] === "string") stored.set(key, entries[key]);
  } catch (err) {
    console.error("velorin bridge: what the page stored could not be read: " + err);
  }
  if (storedBlock) storedBlock.remove();
  let storedUnits = 0;
  for (const [key, text] of stored) storedUnits += key.length + text.length;
  const unsentStores = new Map(); // key -> text, or null for a removal, until the socket is open

  function storageError(name, message) {
    const err = new Error(message);
    err.name = name;
    return err;
  }

  function checkKey(key) {
    if (!/^velorin[-.]/.test(key)) throw storageError("TypeError", "the page's storage keeps only keys beginning velorin- or velorin.");
  }

  const storeMessage = (key, text) => JSON.stringify({ kind: "store", key, value: text });

  function persist(key, text, message = storeMessage(key, text)) {
    if (isOpen()) socket.send(message);
    else unsentStores.set(key, text);
  }

  const velorinStorage = Object.freeze({
    getItem(key) {
      const text = stored.get(String(key));
      return text === undefined ? null : text;
    },
    setItem(key, value) {
      key = String(key);
      const text = String(value);
      checkKey(key);
      const before = stored.has(key) ? key.length + stored.get(key).length : 0;
      const units = storedUnits - before + key.length + text.length;
      // The message must fit the socket: at most three bytes a code unit, six for an escaped control.
      const message = storeMessage(key, text);
      const tooLong = message.length * 3 > MAX_MESSAGE_BYTES && new TextEncoder().encode(message).length > MAX_MESSAGE_BYTES;
      if (units > STORAGE_QUOTA || tooLong) throw storageError("QuotaExceededError", "the page's storage is full");
      stored.set(key, text);
      storedUnits = units;
      persist(key, text, message);
    },
    removeItem(key) {
      key = String(key);
      if (!stored.has(key)) return;
      storedUnits -= key.length + stored.get(key).length;
      stored.delete(key);
      persist(key, null);
    },
  });

  const queue = []; // event texts not yet sent, oldest first
  let queuedChars = 0;
  let lost = 0; // events dropped from a full queue since the socket was last open
  let lostBeforeOpen = 0; // the same, said for a while after the socket opened again
  let lostTimer = 0;
  let socket = null;
  let state = "connecting";
  let reason = "";
  let announced = false; // the page load has been announced on this socket
  let pause = FIRST_PAUSE_MS;
  let retry = 0;
  let leaving = false;

  const isOpen = () => socket !== null && socket.readyState === WebSocket.OPEN;

  // ---- the notice -------------------------------------------------------------------------
  let notice = null;
  let noticeText = null;
  let takeBack = null;

  function buildNotice() {
    notice = document.createElement("div");
    notice.id = "velorin-bridge-notice";
    notice.setAttribute("role", "status");
    notice.setAttribute("aria-live", "polite");
    Object.assign(notice.style, {
      position: "fixed", left: "50%", bottom: "16px", transform: "translateX(-50%)", zIndex: "2147483647",
      maxWidth: "min(90vw, 560px)", padding: "8px 12px", borderRadius: "6px", display: "none",
      font: "13px/1.4 system-ui, sans-serif", color: "#fff", background: "rgba(32, 32, 36, 0.94)",
      boxShadow: "0 2px 10px rgba(0, 0, 0, 0.4)", alignItems: "center", gap: "12px",
    });
    noticeText = document.createElement("span");
    takeBack = document.createElement("button");
    takeBack.type = "button";
    takeBack.textContent = "Take back";
    Object.assign(takeBack.style, { font: "inherit", cursor: "pointer" });
    takeBack.addEventListener("click", () => {
      clearTimeout(retry);
      connect();
    });
    notice.append(noticeText, takeBack);
    (document.body || document.documentElement).appendChild(notice);
  }

  function plural(n, word) {
    return n + " " + word + (n === 1 ? "" : "s");
  }

  function showState() {
    const detail = { state, reason, queued: queue.length, lost };
    window.dispatchEvent(new CustomEvent("velorin-bridge-state", { detail }));
    if (leaving) return;
    const quiet = state === "open" || (state === "connecting" && notice === null);
    if (quiet && lost === 0 && (state !== "open" || lostBeforeOpen === 0)) {
      if (notice !== null) notice.style.display = "none";
      return;
    }
    if (notice === null) buildNotice();
    const parts = [];
    if (state === "replaced") parts.push(reason || "replaced by a newer window");
    else if (state !== "open") parts.push("disconnected, reconnecting\u2026" + (reason ? " (" + reason + ")" : ""));
    if (queue.length > 0) parts.push(plural(queue.length, "edit") + " waiting to be sent");
    if (lost > 0) parts.push(plural(lost, "edit") + " not delivered");
    if (state === "open") {
      parts.push(plural(lostBeforeOpen, "edit") + " made while disconnected " + (lostBeforeOpen === 1 ? "was" : "were") +
        " not delivered");
    }
    noticeText.textContent = "Velorin: " + parts.join("; ");
    takeBack.style.display = state === "replaced" ? "" : "none";
    notice.style.display = "flex";
  }

  // ---- the socket -------------------------------------------------------------------------
  function connect() {
    const ws = new WebSocket(address);
    socket = ws;
    announced = false;
    state = "connecting";
    showState();
    ws.addEventListener("open", () => {
      if (ws !== socket) return;
      pause = FIRST_PAUSE_MS;
      // What was stored and the edits made while away go first, then the page announces itself for
      // a fresh state.
      for (const [key, text] of unsentStores) ws.send(storeMessage(key, text));
      unsentStores.clear();
      for (const text of queue.splice(0)) ws.send(text);
      queuedChars = 0;
      if (lost > 0) {
        console.warn("velorin bridge: " + plural(lost, "edit") + " made while disconnected were not delivered");
        lostBeforeOpen = lost;
        lost = 0;
        clearTimeout(lostTimer);
        lostTimer = setTimeout(() => {
          lostBeforeOpen = 0;
          showState();
        }, 8000);
      }
      state = "open";
      reason = "";
      announce();
      showState();
    });
    ws.addEventListener("message", (event) => {
      if (ws === socket) received(event.data);
    });
    ws.addEventListener("close", (event) => {
      if (ws !== socket || leaving) return;
      socket = null;
      reason = event.reason || "";
      if (event.code === REPLACED) {
        // Never taken back on its own: two windows would take it from each other for ever.
        state = "replaced";
      } else {
        state = "disconnected";
        retry = setTimeout(connect, pause * (0.75 + Math.random() / 2));
        pause = Math.min(pause * 2, LONGEST_PAUSE_MS);
      }
      showState();
    });
  }

  function send(message) {
    let text;
    try {
      text = JSON.stringify(message);
    } catch (err) {
      if (message.kind !== "result") {
        console.error("velorin bridge: not sent, the payload is not JSON: " + err);
        return;
      }
      text = JSON.stringify({ kind: "result", id: message.id, error: "the value is not JSON" });
    }
    if (isOpen()) {
      socket.send(text);
      return;
    }
    // An answer or an announcement belongs to the socket it was meant for; events wait.
    if (message.kind !== "event") return;
    queue.push(text);
    queuedChars += text.length;
    while (queue.length > MAX_QUEUED || queuedChars > MAX_QUEUED_CHARS) {
      queuedChars -= queue.shift().length;
      lost++;
    }
    if (state !== "connecting") showState();
  }

  function announce() {
    if (announced || !isOpen() || document.readyState !== "complete") return;
    announced = true;
    send({ kind: "loaded", url: location.href });
  }

  // The plug-in's pushes (many a second, some of tens of kilobytes) are calls on
  // window.velorinFromHost with one JSON argument, in its guarded form or also testing the function.
  // Such a call is made directly, its argument read as JSON, rather than compiled as a fresh script
  // each time; anything else, or anything this cannot take exactly as the script would, is
  // evaluated.
  const NOT_CALLED = {};
  const CALL = /^window\.velorinFromHost && window\.velorinFromHost\.([A-Za-z_$][\w$]*)(?: && window\.velorinFromHost\.\1)?\(([\s\S]*)\);$/;

  function called(script) {
    const call = CALL.exec(script);
    if (call === null) return NOT_CALLED;
    const target = window.velorinFromHost;
    if (!target || typeof target[call[1]] !== "function") return NOT_CALLED;
    let argument;
    try {
      argument = JSON.parse(call[2]);
    } catch (err) {
      return NOT_CALLED;
    }
    return target[call[1]](argument);
  }

  function received(data) {
    let message;
    try {
      message = JSON.parse(data);
    } catch (err) {
      return;
    }
    if (message && message.kind === "refused") {
      console.error("velorin bridge: the plug-in refused a message: " + message.reason);
      return;
    }
    if (!message || message.kind !== "eval" || typeof message.script !== "string") return;
    let reply;
    try {
      let value = called(message.script);
      // Indirect: the script runs in the global scope, as a web view's evaluation does.
      if (value === NOT_CALLED) value = (0, eval)(message.script);
      reply = value === undefined ? { kind: "result", id: message.id } : { kind: "result", id: message.id, value };
    } catch (err) {
      reply = { kind: "result", id: message.id, error: String((err && err.message) || err) };
    }
    if (message.id) send(reply);
  }

  Object.defineProperty(window, "velorinStorage", { value: velorinStorage, enumerable: true });

  window.__JUCE__ = Object.freeze({
    backend: Object.freeze({
      emitEvent(name, payload) {
        send({ kind: "event", name: String(name), payload: payload === undefined ? null : payload });
      },
    }),
  });

  window.addEventListener("pagehide", () => {
    leaving = true;
    clearTimeout(retry);
  });
  window.addEventListener("pageshow", (event) => {
    if (!event.persisted) return;
    // Back from the browser's page cache: the socket is gone.
    leaving = false;
    if (!isOpen()) connect();
  });
  if (document.readyState !== "complete") window.addEventListener("load", announce, { once: true });
  connect();
})();
