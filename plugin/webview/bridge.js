// The page side of the plug-in's bridge, put into the page before its own scripts run: it gives
// the page window.__JUCE__.backend.emitEvent(name, object) and carries events, page loads and the
// plug-in's evaluations over one socket to the page's own server.
//
// Whatever answers at the page's address must first prove it is this page's editor: it signs the
// page's fresh challenge with the session's key, which the page's document carries and neither side
// ever sends, and the page then signs the server's. Until then the page sends nothing of its own and
// takes nothing: a tab left open after its editor has gone may reach another user's program there.
//
// When the socket closes the bridge says so in a small notice of its own and in the window event
// "velorin-bridge-state" ({state, reason, queued, lost}; state "connecting", "open", "replaced",
// "disconnected" or "gone"). A socket lost by accident is opened again after a growing pause; a
// page that a newer window replaced waits until the player takes the editor back. Events emitted
// meanwhile wait in a bounded queue and go first once the socket is open again; any the queue could
// not keep are counted and named as not delivered. Every opening announces the page again, so the
// plug-in offers it the whole state anew. A page whose editor has gone (closed, or a server at its
// address that does not prove itself, or not within a few seconds, or none there for several tries)
// says so and stops: nothing more is sent, and what waited to be stored is not kept.
//
// It also gives the page window.velorinStorage (getItem, setItem, removeItem, as the browser's own
// storage has them), the page's storage kept by the plug-in: what was stored comes with the page's
// document, with the limits the plug-in keeps, and every change goes over the socket (changes made
// while it is away wait, and go first once it is open again). The browser's own storage of this
// origin is never read: whoever held this port before could have written it.
//
// As a browser's storage does when full, setItem throws for a change beyond the limits. A change
// within them is read back at once, and the plug-in answers it once it is on disk; one it could not
// keep reads again as it was, and the window event "velorin-storage-state" ({saving, reason,
// notice}) says so. whenKept(key) gives a promise of {ok, error} for the key's last change;
// status() gives {saving, reason, notices}, notices being what the player must be told once.
(function () {
  "use strict";
  if (window.__JUCE__ && window.__JUCE__.backend) return;

  const REPLACED = 4001; // the server's close code for a page a newer window replaced
  const CLOSED = 4002; // and for a page whose editor was closed
  const MAX_UNPROVEN = 4; // openings in a row that met no server proving itself: the editor has gone
  // From opening the socket to the server's proof: a server that takes longer is not the editor's
  // (which answers at once, on a thread of its own) but something holding its address.
  const PROOF_DEADLINE_MS = 5000;
  const MAX_QUEUED = 1000;
  const MAX_QUEUED_CHARS = 16 << 20; // the server takes no larger message
  const FIRST_PAUSE_MS = 500;
  const LONGEST_PAUSE_MS = 10000;
  const MAX_MESSAGE_BYTES = 16 << 20; // the server takes no larger message

  // The socket carries none of the session's secrets: the page and the server prove themselves over it.
  const address = "ws://" + location.host + "/.bridge";

  // Read once, then taken out of the document like the stored entries below.
  function readBlock(id) {
    const block = document.getElementById(id);
    let value = {};
    try {
      value = JSON.parse(block ? block.textContent : "{}") || {};
    } catch (err) {
      console.error("velorin bridge: " + id + " could not be read: " + err);
    }
    if (block) block.remove();
    return value;
  }

  // ---- the proof ----------------------------------------------------------------------------
  // The session this page belongs to: its name, and its key (hexadecimal).
  const session = readBlock("velorin-session");
  const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  const challenge = () => hex(crypto.getRandomValues(new Uint8Array(16)));
  let signingKey = null;

  // HMAC-SHA-256 of the text under the session's key, as the server computes it.
  async function sign(text) {
    if (signingKey === null) {
      const key = typeof session.key === "string" ? session.key : "";
      const bytes = new Uint8Array((key.match(/[0-9a-f]{2}/g) || []).map((h) => parseInt(h, 16)));
      signingKey = crypto.subtle.importKey("raw", bytes, { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
    }
    return hex(new Uint8Array(await crypto.subtle.sign("HMAC", await signingKey, new TextEncoder().encode(text))));
  }

  // The server's first message against the page's challenge: {pass} when it proved itself (pass:
  // the page's own proof, of the server's challenge), else {why} the page is not to trust it.
  async function checkProof(data, asked) {
    let m = null;
    try {
      m = JSON.parse(data);
    } catch (err) {
      m = null;
    }
    if (!m || m.kind !== "proof" || typeof m.proof !== "string" || typeof m.challenge !== "string") {
      return { why: "another program answers at its address" };
    }
    try {
      if (m.proof !== (await sign("server " + asked))) return { why: "another program answers at its address" };
      return { pass: await sign("page " + m.challenge) };
    } catch (err) {
      return { why: "this browser cannot check that the server is the editor's (" + String((err && err.message) || err) + ")" };
    }
  }

  // ---- the page's storage -------------------------------------------------------------------
  // What the plug-in handed over: entries, limits, why changes are not being kept, notices.
  const boot = readBlock("velorin-stored");
  const given = boot.limits && typeof boot.limits === "object" ? boot.limits : {};
  const count = (v) => (Number.isFinite(v) && v >= 0 ? v : 0); // without the plug-in's word, nothing fits
  const limits = {
    quota: count(given.quota),
    maxKeyChars: count(given.maxKeyChars),
    maxKeys: count(given.maxKeys),
    prefixes: Array.isArray(given.prefixes) ? given.prefixes.filter((p) => typeof p === "string" && p !== "") : [],
  };

  const stored = new Map(); // what the page reads
  const kept = new Map(); // what the plug-in has on disk, as far as this page knows
  const entries = boot.entries && typeof boot.entries === "object" ? boot.entries : {};
  for (const key of Object.keys(entries)) {
    if (typeof entries[key] !== "string") continue;
    stored.set(key, entries[key]);
    kept.set(key, entries[key]);
  }
  let storedUnits = 0;
  for (const [key, text] of stored) storedUnits += key.length + text.length;
  const changes = new Map(); // seq -> {key, text (null: removed)}, not yet answered
  const latest = new Map(); // key -> the seq of its last change, until that is answered
  const keptWaiters = new Map(); // key -> resolvers of whenKept
  let lastSeq = 0;
  let storageState = { saving: !boot.unsaved, reason: typeof boot.unsaved === "string" ? boot.unsaved : "" };
  const notices = Array.isArray(boot.notices) ? boot.notices.filter((n) => typeof n === "string" && n !== "") : [];

  function storageError(name, message) {
    const err = new Error(message);
    err.name = name;
    return err;
  }

  // The plug-in's rule for keys: a prefix, a length in characters, no control character.
  function checkKey(key) {
    if (!limits.prefixes.some((p) => key.startsWith(p))) {
      throw storageError("TypeError", "the page's storage keeps only keys beginning " + limits.prefixes.join(" or "));
    }
    if ([...key].length > limits.maxKeyChars) throw storageError("TypeError", "a key has at most " + limits.maxKeyChars + " characters");
    if (/[\u0000-\u001f\u007f]/.test(key)) throw storageError("TypeError", "a key holds no control character");
  }

  const storeMessage = (key, text, seq) => JSON.stringify({ kind: "store", key, value: text, seq });

  function setStored(key, text) {
    if (stored.has(key)) storedUnits -= key.length + stored.get(key).length;
    if (text === null) {
      stored.delete(key);
    } else {
      stored.set(key, text);
      storedUnits += key.length + text.length;
    }
  }

  function change(key, text, message) {
    const seq = ++lastSeq;
    setStored(key, text);
    changes.set(seq, { key, text });
    latest.set(key, seq);
    if (isOpen()) socket.send(message ? message(seq) : storeMessage(key, text, seq));
    else if (state === "gone") queueMicrotask(() => storedAnswer({ seq, error: NOT_KEPT }));
  }

  // Every change still unanswered goes (again) on a socket just opened: one sent on a socket that
  // closed may never have been answered. A change a later one replaced needs no answer.
  function sendUnanswered(ws) {
    for (const [seq, c] of changes) {
      if (latest.get(c.key) === seq) ws.send(storeMessage(c.key, c.text, seq));
      else changes.delete(seq);
    }
  }

  function announceStorage(notice) {
    const detail = { saving: storageState.saving, reason: storageState.reason, notice };
    window.dispatchEvent(new CustomEvent("velorin-storage-state", { detail }));
  }

  function storedAnswer(message) {
    const c = changes.get(message.seq);
    const error = typeof message.error === "string" ? message.error : "";
    const notice = typeof message.notice === "string" ? message.notice : "";
    if (notice) notices.push(notice);
    if (c) {
      changes.delete(message.seq);
      if (!error) {
        if (c.text === null) kept.delete(c.key);
        else kept.set(c.key, c.text);
      }
      if (latest.get(c.key) === message.seq) {
        latest.delete(c.key);
        // Not kept: the key reads again as the plug-in keeps it.
        if (error) setStored(c.key, kept.has(c.key) ? kept.get(c.key) : null);
        for (const resolve of keptWaiters.get(c.key) || []) resolve({ ok: !error, error });
        keptWaiters.delete(c.key);
      }
    }
    const was = storageState;
    storageState = error ? { saving: false, reason: error } : { saving: true, reason: "" };
    if (notice || was.saving !== storageState.saving || was.reason !== storageState.reason) announceStorage(notice);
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
      if (!stored.has(key) && stored.size >= limits.maxKeys) {
        throw storageError("QuotaExceededError", "the editor's storage holds as many keys as it may (" + limits.maxKeys + ")");
      }
      if (units > limits.quota) throw storageError("QuotaExceededError", "the editor's storage is full");
      // The message must fit the socket: at most three bytes a code unit, six for an escaped control.
      const message = (seq) => storeMessage(key, text, seq);
      const sample = message(Number.MAX_SAFE_INTEGER);
      if (sample.length * 3 > MAX_MESSAGE_BYTES && new TextEncoder().encode(sample).length > MAX_MESSAGE_BYTES) {
        throw storageError("QuotaExceededError", "the editor's storage is full");
      }
      change(key, text, message);
    },
    removeItem(key) {
      key = String(key);
      if (!stored.has(key)) return;
      change(key, null);
    },
    // {ok, error} once the key's last change is answered; at once when none waits.
    whenKept(key) {
      key = String(key);
      if (!latest.has(key)) return Promise.resolve({ ok: true, error: "" });
      return new Promise((resolve) => {
        if (!keptWaiters.has(key)) keptWaiters.set(key, []);
        keptWaiters.get(key).push(resolve);
      });
    },
    status() {
      return { saving: storageState.saving, reason: storageState.reason, notices: notices.slice() };
    },
  });

  const NOT_KEPT = "the editor has gone, so this was not kept";
  const queue = []; // event texts not yet sent, oldest first
  let queuedChars = 0;
  let lost = 0; // events dropped from a full queue since the socket was last open
  let lostBeforeOpen = 0; // the same, said for a while after the socket opened again
  let lostTimer = 0;
  let socket = null;
  let proven = false; // the socket's server has proved itself, and the page has sent its own proof
  let unproven = 0; // openings in a row that ended before a server proved itself
  let state = "connecting";
  let reason = "";
  let announced = false; // the page load has been announced on this socket
  let pause = FIRST_PAUSE_MS;
  let retry = 0;
  let proofTimer = 0;
  let leaving = false;

  const isOpen = () => socket !== null && proven && socket.readyState === WebSocket.OPEN;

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
    else if (state === "gone") parts.push("the editor has gone (" + reason + "); open it again to go on");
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
    if (state === "gone") return;
    const ws = new WebSocket(address);
    const asked = challenge();
    let answered = false; // the server's first message has come
    clearTimeout(proofTimer);
    proofTimer = setTimeout(() => {
      if (ws === socket && !answered) gone("another program answers at its address");
    }, PROOF_DEADLINE_MS);
    socket = ws;
    proven = false;
    announced = false;
    state = "connecting";
    showState();
    ws.addEventListener("open", () => {
      if (ws === socket) ws.send(JSON.stringify({ kind: "hello", session: String(session.id || ""), challenge: asked }));
    });
    ws.addEventListener("message", (event) => {
      if (ws !== socket) return;
      if (proven) return received(event.data);
      // One message, the proof, and nothing more until the page has checked it.
      if (answered) return gone("another program answers at its address");
      answered = true;
      clearTimeout(proofTimer);
      checkProof(event.data, asked).then((checked) => {
        if (ws !== socket) return;
        if (checked.why) return gone(checked.why);
        ws.send(JSON.stringify({ kind: "pass", proof: checked.pass }));
        opened(ws);
      });
    });
    ws.addEventListener("close", (event) => closed(ws, event));
  }

  // The socket's server proved itself and the page did.
  function opened(ws) {
    proven = true;
    unproven = 0;
    pause = FIRST_PAUSE_MS;
    // What was stored and the edits made while away go first, then the page announces itself for
    // a fresh state.
    sendUnanswered(ws);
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
  }

  function closed(ws, event) {
    if (ws !== socket || leaving) return;
    clearTimeout(proofTimer);
    const wasProven = proven;
    socket = null;
    proven = false;
    reason = event.reason || "";
    // Only a server that proved itself is taken at its word that a newer window took over.
    if (event.code === REPLACED && wasProven) {
      // Never taken back on its own: two windows would take it from each other for ever.
      state = "replaced";
    } else if (event.code === CLOSED) {
      return gone("it was closed");
    } else {
      unproven = wasProven ? 0 : unproven + 1;
      if (unproven >= MAX_UNPROVEN) return gone("it can no longer be reached");
      state = "disconnected";
      retry = setTimeout(connect, pause * (0.75 + Math.random() / 2));
      pause = Math.min(pause * 2, LONGEST_PAUSE_MS);
    }
    showState();
  }

  // The editor this page belongs to has gone: said so, and from now on nothing is sent or taken.
  // What waited to be sent is not delivered, and what waited to be stored is not kept.
  function gone(why) {
    clearTimeout(retry);
    clearTimeout(proofTimer);
    state = "gone";
    reason = why;
    proven = false;
    if (socket !== null) {
      const ws = socket;
      socket = null;
      ws.close();
    }
    lost += queue.length;
    queue.length = 0;
    queuedChars = 0;
    for (const seq of [...changes.keys()]) storedAnswer({ seq, error: NOT_KEPT });
    showState();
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
    if (state === "gone") {
      lost++;
      showState();
      return;
    }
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
    if (message && message.kind === "stored") {
      storedAnswer(message);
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
    clearTimeout(proofTimer);
  });
  window.addEventListener("pageshow", (event) => {
    if (!event.persisted) return;
    // Back from the browser's page cache: the socket is gone.
    leaving = false;
    if (!isOpen() && state !== "gone") connect();
  });
  if (document.readyState !== "complete") window.addEventListener("load", announce, { once: true });
  connect();
})();
