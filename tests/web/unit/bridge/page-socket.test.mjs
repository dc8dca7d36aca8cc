// The plug-in's bridge script (put into the page by its server) against a fake socket and clock:
// when the page gives up on what answers at its address, and when it tries again.
import assert from "node:assert/strict";
import { createHmac } from "node:crypto";
import { readFileSync } from "node:fs";
import { after, mock, test } from "node:test";
import vm from "node:vm";

const source = readFileSync(new URL("../../../../plugin/webview/bridge.js", import.meta.url), "utf8");
const KEY = "ab".repeat(32);
const SESSION = "cd".repeat(16);
const proofOf = (text) => createHmac("sha256", Buffer.from(KEY, "hex")).update(text).digest("hex");

// The page's window: the bridge's script runs in it once, with a socket class that records each
// socket the page opens and lets the test play the server.
function loadPage() {
  const sockets = [];
  const states = [];
  const listeners = new Map();
  class FakeSocket {
    static OPEN = 1;
    constructor(url) {
      this.url = url;
      this.readyState = 0;
      this.sent = [];
      this.handlers = {};
      this.closedByPage = false;
      sockets.push(this);
    }
    addEventListener(type, fn) {
      (this.handlers[type] ||= []).push(fn);
    }
    send(text) {
      this.sent.push(JSON.parse(text));
    }
    close() {
      this.closedByPage = true;
      this.readyState = 3;
    }
    fire(type, event = {}) {
      for (const fn of this.handlers[type] || []) fn(event);
    }
    // The server's side.
    open() {
      this.readyState = FakeSocket.OPEN;
      this.fire("open");
    }
    say(message) {
      this.fire("message", { data: JSON.stringify(message) });
    }
    end(code, reason = "") {
      this.readyState = 3;
      this.fire("close", { code, reason });
    }
  }
  const element = () => ({
    style: {},
    setAttribute() {},
    append() {},
    appendChild() {},
    addEventListener() {},
    remove() {},
    textContent: "",
  });
  const blocks = {
    "velorin-session": JSON.stringify({ id: SESSION, key: KEY }),
    "velorin-stored": JSON.stringify({ entries: {}, limits: {} }),
  };
  const window = {
    addEventListener(type, fn) {
      (listeners.get(type) || listeners.set(type, []).get(type)).push(fn);
    },
    dispatchEvent(event) {
      if (event.type === "velorin-bridge-state") states.push(event.detail);
      for (const fn of listeners.get(event.type) || []) fn(event);
      return true;
    },
    document: {
      readyState: "complete",
      body: element(),
      documentElement: element(),
      getElementById: (id) => (id in blocks ? { ...element(), textContent: blocks[id] } : null),
      createElement: element,
    },
    location: { host: "127.1.2.3:50000", href: "http://127.1.2.3:50000/.page/k/editor/page/" },
    WebSocket: FakeSocket,
    CustomEvent: class {
      constructor(type, init = {}) {
        this.type = type;
        this.detail = init.detail;
      }
    },
    crypto: globalThis.crypto,
    TextEncoder,
    console: { log() {}, warn() {}, error() {} },
    // Looked up on each call, so that the test's mocked clock drives them.
    setTimeout: (...args) => globalThis.setTimeout(...args),
    clearTimeout: (id) => globalThis.clearTimeout(id),
    queueMicrotask,
  };
  window.window = window;
  vm.runInNewContext(source, window);
  return { sockets, states, last: () => states.at(-1) };
}

// Lets the page's proof (the browser's asynchronous HMAC) run until done() holds (a generous limit
// on the real clock; only the page's timers are mocked).
async function settle(done) {
  const end = Date.now() + 10000;
  while (!done() && Date.now() < end) await new Promise((resolve) => setImmediate(resolve));
}

// The server's side of the proof, as the editor's server gives it.
async function prove(socket) {
  socket.open();
  const hello = socket.sent[0];
  socket.say({ kind: "proof", proof: proofOf("server " + hello.challenge), challenge: "ee".repeat(16) });
  await settle(() => socket.sent.some((m) => m.kind === "pass"));
}

// Each page runs on a clock of its own, from 0.
function freshClock() {
  mock.timers.reset();
  mock.timers.enable({ apis: ["setTimeout"] });
}
after(() => mock.timers.reset());

test("what answers at the address and does not prove itself within 5 s is taken for another program, and the page stops", async () => {
  const cases = [
    { what: "a server that takes the socket and never answers the greeting", serve: (s) => s.open() },
    { what: "a server that never finishes the socket's opening", serve: () => {} },
  ];
  for (const c of cases) {
    {
      freshClock();
      const page = loadPage();
      assert.equal(page.sockets.length, 1);
      c.serve(page.sockets[0]);
      mock.timers.tick(4900);
      assert.equal(page.last().state, "connecting", c.what + ": still waiting before the deadline");
      mock.timers.tick(200);
      assert.deepEqual({ state: page.last().state, reason: page.last().reason },
        { state: "gone", reason: "another program answers at its address" });
      assert.ok(page.sockets[0].closedByPage);
      mock.timers.tick(120000);
      assert.equal(page.sockets.length, 1, "never tried again");
      assert.ok(page.sockets[0].sent.every((m) => m.kind === "hello"), c.what + ": nothing but the greeting was sent");
    }
  }
});

test("a server that proves itself in time keeps the page connected past the deadline", async () => {
  freshClock();
  const page = loadPage();
  await prove(page.sockets[0]);
  assert.equal(page.last().state, "open");
  assert.equal(page.sockets[0].sent[1].kind, "pass");
  assert.equal(page.sockets[0].sent[1].proof, proofOf("page " + "ee".repeat(16)));
  mock.timers.tick(60000);
  assert.equal(page.last().state, "open");
  assert.equal(page.sockets.length, 1);
});

test("how a proved socket's close is taken: closed stops at once, anything else tries again", async () => {
  const cases = [
    { code: 4002, reason: "the editor was closed", state: "gone", stateReason: "it was closed", retries: false },
    { code: 1001, reason: "the editor closed the page", state: "disconnected", stateReason: "the editor closed the page", retries: true },
    { code: 1006, reason: "", state: "disconnected", stateReason: "", retries: true },
    { code: 4001, reason: "replaced by a newer window", state: "replaced", stateReason: "replaced by a newer window", retries: false },
  ];
  for (const c of cases) {
    {
      freshClock();
      const page = loadPage();
      await prove(page.sockets[0]);
      page.sockets[0].end(c.code, c.reason);
      assert.deepEqual({ state: page.last().state, reason: page.last().reason }, { state: c.state, reason: c.stateReason }, String(c.code));
      mock.timers.tick(20000);
      assert.equal(page.sockets.length > 1, c.retries, String(c.code));
    }
  }
});

test("an unproved socket closed with the closed code stops at once, before its deadline", () => {
  freshClock();
  const page = loadPage();
  page.sockets[0].open();
  page.sockets[0].end(4002, "the editor was closed");
  assert.deepEqual({ state: page.last().state, reason: page.last().reason }, { state: "gone", reason: "it was closed" });
  mock.timers.tick(60000);
  assert.equal(page.sockets.length, 1);
  assert.equal(page.last().state, "gone");
});

test("a reconnection gets its own deadline", async () => {
  freshClock();
  const page = loadPage();
  await prove(page.sockets[0]);
  page.sockets[0].end(1006);
  mock.timers.tick(1000); // the first pause is at most 0.75 s
  assert.equal(page.sockets.length, 2);
  page.sockets[1].open();
  mock.timers.tick(4900);
  assert.equal(page.last().state, "connecting");
  mock.timers.tick(200);
  assert.equal(page.last().state, "gone");
  assert.equal(page.last().reason, "another program answers at its address");
});
