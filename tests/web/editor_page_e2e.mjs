// The editor's page in a real browser: chromium (through playwright-core) opens the address that
// the editor's host prints, and the page's server admits it and nobody else.
//   node editor_page_e2e.mjs <editor_page_host> [transport|sessions|storage|squatter|ports|gone]
// "transport": who is served, the session's cookie kept from other servers on this machine, no
//   framing by another page, and cookies set by the kilobyte, by other pages of 127.0.0.1 and by a
//   page of the editor's own host.
// "sessions": a second window replaces the first, which says so and takes the editor back only when
//   asked; a dropped socket reconnects; edits made meanwhile arrive; the page is offered the state
//   anew; a closed editor's page says its editor has gone.
// "storage": what the page stores is kept by the plug-in, not the browser, and outlives closing and
//   reopening the editor and restarting its host (at a port of its own).
// "squatter": in a private network (unshare -n), a program holds every port of the local range that
//   Linux hands out first to a server asking for any, but one; it served a page from that one, which
//   the player's browser visited and which left a worker and planted storage there. The editor then
//   starts: its page runs none of the worker's script, and nothing planted reaches the patch folder
//   or the page's storage.
// "ports": in a private network, a program holds every port of 49152-65535, the range the editor
//   draws its port from, on every address: the editor listens at a port the system gives, and its
//   page loads. With the system's own range held too, the editor says why it cannot be shown, and
//   its host runs on.
// "gone": the editor's host is killed with its page open in a tab, and a stand-in server takes the
//   freed address at once, as another user's program reading /proc/net/tcp could: it gets no cookie
//   and no secret from the page, none of its script runs there, and the page says its editor has
//   gone and keeps nothing it is given to keep afterwards.
// The host's configuration and patch folders are temporary ones.
// Exit 77 (skipped) when chromium or playwright-core is missing outside CI (inside CI that fails),
// and for "squatter", "ports" and "gone" where this machine allows no private network (or, for
// "ports", too few open files to hold the ports).

import { spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { eventually, PATIENCE_MS } from "./browser/eventually.mjs";

const [hostPath, scenario = "transport"] = process.argv.slice(2);
const chromiumPath = process.env.VELORIN_CHROMIUM || "/usr/bin/chromium";

// The squatter, the held ports and the stand-in need a loopback of their own, where nothing else on
// the machine takes ports: the scenario runs again inside a private network namespace, with its
// loopback up, where they may be set a local port range of a thousand ports and no closed
// connection left waiting (TIME_WAIT), which keeps a freed address from another listener for a
// minute, and as many open files as allowed.
const privateNetwork = ["squatter", "ports", "gone"];
if (privateNetwork.includes(scenario) && !process.env.VELORIN_PRIVATE_NETWORK) {
  const unshare = process.getuid() === 0 ? ["-n"] : ["-r", "-n"];
  const probe = spawnSync("unshare", [...unshare, "true"], { encoding: "utf8" });
  if (probe.error || probe.status !== 0) {
    console.log(`editor page test skipped: this machine allows no private network namespace (unshare ${unshare.join(" ")}: ` +
      `${(probe.error?.message || probe.stderr || "").trim()})`);
    process.exit(77);
  }
  const inside = 'ip link set lo up && { echo "40000 40999" > /proc/sys/net/ipv4/ip_local_port_range; } 2>/dev/null; ' +
    '{ echo 0 > /proc/sys/net/ipv4/tcp_max_tw_buckets; } 2>/dev/null; ulimit -n "$(ulimit -Hn)" 2>/dev/null; exec "$0" "$@"';
  const run = spawnSync("unshare", [...unshare, "--", "sh", "-c", inside, process.execPath, fileURLToPath(import.meta.url),
    hostPath, scenario], { stdio: "inherit", env: { ...process.env, VELORIN_PRIVATE_NETWORK: "1" } });
  process.exit(run.status ?? 1);
}

function missing(what) {
  if (process.env.CI) {
    console.error(`editor page test: ${what}`);
    process.exit(1);
  }
  console.log(`editor page test skipped: ${what} (scripts/setup.sh installs it)`);
  process.exit(77);
}

if (!existsSync(chromiumPath)) missing(`no chromium at ${chromiumPath}`);
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  missing("playwright-core is not installed (npm ci in tests/web)");
}

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures++;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const config = mkdtempSync(join(tmpdir(), "velorin-page-config-"));
const patches = mkdtempSync(join(tmpdir(), "velorin-page-patches-"));

// A host, and its output lines as they come.
function startHost() {
  const proc = spawn(hostPath, [], {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, XDG_CONFIG_HOME: config, VELORIN_PATCH_DIR: patches },
  });
  const host = { proc, lines: [] };
  let lineArrived = () => {};
  createInterface({ input: proc.stdout }).on("line", (line) => {
    host.lines.push(line);
    lineArrived();
  });
  // The first line from index `from` on that passes the test.
  host.waitForLine = async (test, ms = PATIENCE_MS, from = 0) => {
    const end = Date.now() + ms;
    for (;;) {
      const line = host.lines.slice(from).find(test);
      if (line !== undefined) return line;
      if (Date.now() > end) throw new Error("the host did not print the expected line");
      await new Promise((resolve) => {
        lineArrived = resolve;
        setTimeout(resolve, 100);
      });
    }
  };
  host.command = (text) => proc.stdin.write(text + "\n");
  proc.stdin.on("error", () => {}); // a host killed by the test reads nothing more
  host.exited = new Promise((resolve) => (proc.exitCode !== null ? resolve() : proc.on("exit", resolve)));
  host.stop = () => {
    proc.stdin.end();
    return host.exited;
  };
  return host;
}

// The address of the editor the host opened last, from line index `from` on.
async function nextAddress(host, from = 0) {
  return (await host.waitForLine((l) => l.startsWith("address "), PATIENCE_MS, from)).slice("address ".length);
}

// A fresh address of the host's open editor: each opens the page once.
async function freshAddress(host) {
  const mark = host.lines.length;
  host.command("address");
  return nextAddress(host, mark);
}

// A request as another program on this machine would make it, to the server of an address: its
// status and headers.
function exchange(server, path, headers = {}, upgrade = false) {
  return new Promise((resolve, reject) => {
    const extra = upgrade
      ? { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==" }
      : {};
    const { hostname, port } = new URL(server);
    const req = http.request({ host: hostname, port, path, headers: { ...extra, ...headers } });
    req.on("response", (res) => {
      res.resume();
      resolve({ status: res.statusCode, headers: res.headers });
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers });
    });
    req.on("error", reject);
    req.end();
  });
}

const request = async (...args) => (await exchange(...args)).status;

// Another server on this machine, as a page the player visits might be: it records the cookies it
// is sent and serves a page that frames the given address.
async function startOtherServer(framed) {
  const cookies = [];
  // It takes the cookies it sets itself, however many.
  const server = http.createServer({ maxHeaderSize: 1 << 20 }, (req, res) => {
    cookies.push(req.headers.cookie || "");
    res.setHeader("content-type", "text/html");
    res.end(req.url === "/frame" ? `<!DOCTYPE html><iframe src="${framed}" width="400" height="300"></iframe>` : "<p>other</p>");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, cookies, origin: `http://127.0.0.1:${server.address().port}` };
}

// In every page of the context: the bridge's states in order, the calls of "ready" and
// "paramsChanged", counted around whatever bridge object the page sets up, and how many patch lists
// it was sent, whatever handler the page puts on that object for them.
async function watchBridge(context) {
  await context.addInitScript(() => {
    window.__bridgeStates = [];
    window.__bridgeQueued = 0;
    window.__calls = { ready: 0, paramsChanged: [], lists: 0 };
    window.addEventListener("velorin-bridge-state", (e) => {
      window.__bridgeStates.push(e.detail.state);
      window.__bridgeQueued = e.detail.queued;
    });
    let bridge;
    Object.defineProperty(window, "velorinFromHost", {
      configurable: true,
      get: () => bridge,
      set(value) {
        bridge = value;
        if (!value) return;
        for (const name of ["ready", "paramsChanged"]) {
          const own = value[name];
          if (typeof own !== "function") continue;
          value[name] = function (payload) {
            if (name === "ready") window.__calls.ready++;
            else window.__calls.paramsChanged.push(payload);
            return own.call(this, payload);
          };
        }
        let lists = value.patchesListed;
        Object.defineProperty(value, "patchesListed", {
          configurable: true,
          get: () => (payload) => {
            window.__calls.lists++;
            return lists(payload);
          },
          set: (fn) => (lists = fn),
        });
      },
    });
  });
}

const bridgeState = (page) => page.evaluate(() => window.__bridgeStates[window.__bridgeStates.length - 1]);
const noticeText = (page) => page.evaluate(() => document.getElementById("velorin-bridge-notice")?.textContent ?? "");
const hostSaw = (host, value, from = 0) =>
  host.lines.slice(from).some((l) => l.startsWith("param volume ") && Math.abs(Number(l.split(" ")[2]) - value) < 1e-6);

async function transport(browser, host) {
  const address = await nextAddress(host);
  const { origin, port } = new URL(address);
  const token = address.split("/.session/")[1].split("/")[0];
  check(new URL(address).hostname !== "127.0.0.1", "the editor's address is one of the loopback block's drawn for it");

  const context = await browser.newContext();
  const page = await context.newPage();
  const response = await page.goto(address);
  const folder = (new URL(page.url()).pathname.match(/^\/\.page\/[0-9a-f]{32}(?=\/editor\/page\/$)/) || [""])[0];
  check(response.ok() && folder !== "", "the address opens the page in its session's folder");
  const headers = response.headers();
  check(headers["content-security-policy"] === "frame-ancestors 'none'" && headers["x-frame-options"] === "DENY",
    "the page forbids framing");
  await page.waitForFunction(() => typeof window.velorinFromHost?.ready === "function");
  check(await page.evaluate(() => typeof window.__JUCE__?.backend?.emitEvent === "function"),
    "the page has the bridge's emitEvent");
  check(await page.evaluate(async () => (await fetch("style.css")).ok), "the page loads its own documents");
  check(await page.evaluate(async () => (await fetch("APP.JS")).status === 404), "other paths are not found");
  check(await page.evaluate(async () => (await fetch("/app.js")).status === 403), "nothing is served outside the folder");

  const cookies = await context.cookies();
  check(cookies.length === 1 && cookies[0].path === folder + "/" && cookies[0].httpOnly && cookies[0].sameSite === "Strict",
    "the session's cookie is kept to its folder");
  const cookie = cookies.map((c) => `${c.name}=${c.value}`).join("; ");
  check(cookies.length === 1 && cookies[0].value !== token && !page.url().includes(token),
    "the entry's token is neither the cookie nor in the address the browser is sent on to");
  check((await request(address, new URL(address).pathname)) === 403, "the address opens the page once");
  check((await request(address, `${folder}/`, { cookie: `velorin=${token}` })) === 403, "the spent token is no cookie");
  check((await request(address, "/")) === 403, "a request without the token is refused");
  check((await request(address, `/.session/${"0".repeat(token.length)}/`)) === 403, "a wrong token is refused");
  check((await request(address, `${folder}/`)) === 403, "the folder without the cookie is refused");
  check((await request(address, `${folder}/`, { cookie })) === 200, "the token's holder is served");
  // The page carries the stored entries and is never kept; the script is kept but checked each load.
  const pageAnswer = await exchange(address, `${folder}/`, { cookie });
  const script = await exchange(address, `${folder}/app.js`, { cookie });
  const tag = script.headers.etag || "";
  check(pageAnswer.headers["cache-control"] === "no-store" && script.headers["cache-control"] === "no-cache" && tag !== "",
    "the page is never kept; the script is kept under a validator");
  check((await request(address, `${folder}/app.js`, { cookie, "if-none-match": tag })) === 304 &&
    (await request(address, `${folder}/app.js`, { cookie, "if-none-match": '"0"' })) === 200 &&
    (await request(address, `${folder}/app.js`, { "if-none-match": tag })) === 403,
    "a script the browser still holds is confirmed without its body; another copy or no cookie is not");
  check((await request(address, `${folder}/app.js`, { cookie, origin: "http://evil.invalid" })) === 403,
    "a request from another origin is refused");
  check((await request(address, `${folder}/`, { cookie, host: `localhost:${port}` })) === 403 &&
    (await request(address, `${folder}/`, { cookie, host: `127.0.0.1:${port}` })) === 403, "another host name is refused");
  check((await request(address, "/favicon.ico")) === 204, "the site's icon is answered with nothing, without a token");
  check((await request(address, "/.bridge", { origin: "http://evil.invalid" }, true)) === 403,
    "a socket from another origin is refused");
  check((await request(address, "/.bridge", {}, true)) === 403, "a socket without an origin is refused");
  check((await request(address, `${folder}/.bridge`, { cookie, origin }, true)) === 403,
    "the socket is not served in the session's folder, where the cookie would go with it");

  // Cookies are not kept apart by port: another server of this host must still not receive this one.
  const other = await startOtherServer(address);
  try {
    // Nor does a pile of cookies (68 KB for ten years, more than one header field of 64 KiB) lock the
    // browser out of the editor, whether another server of 127.0.0.1 set them or a page of the
    // editor's own host did: the browser sends them all in one field.
    const cookiePile = () => {
      for (let i = 0; i < 17; i++) document.cookie = `bomb${i}=${"x".repeat(4000)}; Path=/; Max-Age=315360000`;
    };
    const bomber = await context.newPage();
    await bomber.goto(other.origin + "/");
    await bomber.evaluate(cookiePile);
    const again = await page.goto(await freshAddress(host));
    check(again.ok() && (await page.evaluate(() => typeof window.__JUCE__ === "object")),
      "68 KB of cookies from another page of 127.0.0.1 do not keep the editor from loading");
    await bomber.close();
    await page.evaluate(cookiePile);
    const piled = await page.reload();
    check(piled.ok() && (await page.evaluate(() => typeof window.__JUCE__ === "object")) && host.proc.exitCode === null,
      "68 KB of cookies of the editor's own host do not keep it from loading, and the host runs on");
    await page.evaluate(() => {
      for (let i = 0; i < 17; i++) document.cookie = `bomb${i}=; Path=/; Max-Age=0`;
    });

    const visitor = await context.newPage();
    await visitor.goto(other.origin + "/");
    await visitor.goto(other.origin + "/.page/x/");
    check(other.cookies.length >= 2 && other.cookies.every((c) => !c.includes("velorin=")),
      "another server on this machine does not receive the session's cookie");
    await visitor.goto(other.origin + "/frame");
    await sleep(1500); // time to do what it must not
    const frames = visitor.frames().filter((f) => f !== visitor.mainFrame());
    let framedPage = false;
    for (const frame of frames) {
      const bridged = await frame.evaluate(() => typeof window.__JUCE__).catch(() => "undefined");
      if (frame.url().startsWith(origin) && bridged === "object") framedPage = true;
    }
    check(frames.length === 1 && !framedPage, "a page of another origin cannot frame the editor");
  } finally {
    other.server.close();
  }
  await context.close();
}

async function sessions(browser, host) {
  const address = await nextAddress(host);
  const context = await browser.newContext();
  await watchBridge(context);
  const first = await context.newPage();
  await first.goto(address);
  await first.waitForFunction(() => window.__calls.ready >= 1);
  check((await bridgeState(first)) === "open", "the first window is connected and took the ready message");

  // A second window takes the socket; the first is told why and keeps its edits.
  const second = await context.newPage();
  await second.goto(await freshAddress(host));
  await second.waitForFunction(() => window.__calls.ready >= 1);
  await first.waitForFunction(() => window.__bridgeStates.at(-1) === "replaced");
  check(await eventually(async () => (await noticeText(first)).includes("replaced by a newer window")),
    "the first window says it was replaced");
  check(await eventually(() => first.isVisible("#velorin-bridge-notice button")), "the first window offers to take the editor back");
  check(!(await second.isVisible("#velorin-bridge-notice")), "the second window shows no notice");
  // The page's own messages of a boot still finishing on a busy machine may be waiting too: the
  // edit adds one to what waited before it.
  const mark = host.lines.length;
  const waitedBefore = await first.evaluate(() => {
    const n = window.__bridgeQueued;
    window.__JUCE__.backend.emitEvent("velorin", { type: "setParam", id: "volume", value: 0.3 });
    return n;
  });
  const waiting = async () => Number(((await noticeText(first)).match(/(\d+) edits? waiting to be sent/) || [])[1] || 0);
  check(await eventually(waiting, (n) => n >= waitedBefore + 1) >= waitedBefore + 1,
    `an edit made while replaced waits, and says so (${await noticeText(first)})`);

  // Closing the second does not hand the editor back by itself: two windows would fight over it.
  await second.close();
  await sleep(2000); // time to do what it must not
  check((await bridgeState(first)) === "replaced" && !hostSaw(host, 0.3, mark),
    "the first window stays replaced until asked");

  // Taken back: the waiting edit arrives first, and the page is offered the whole state again.
  const readyBefore = await first.evaluate(() => window.__calls.ready);
  await first.click("#velorin-bridge-notice button");
  await first.waitForFunction(() => window.__bridgeStates.at(-1) === "open");
  check(await eventually(() => hostSaw(host, 0.3, mark)), "the edit made while replaced reached the host");
  await first.waitForFunction((n) => window.__calls.ready > n, readyBefore);
  check(true, "the window taken back took the ready message again");
  check(await eventually(async () => !(await first.isVisible("#velorin-bridge-notice"))), "the notice goes once connected");

  // A dropped socket reconnects by itself; edits made in the gap wait and arrive, and what the full
  // queue could not keep (the oldest) is said to be lost.
  const readyAgain = await first.evaluate(() => window.__calls.ready);
  const mark2 = host.lines.length;
  await first.evaluate(() => {
    window.addEventListener("velorin-bridge-state", (e) => {
      if (e.detail.state === "disconnected" && !window.__editedInGap) {
        window.__editedInGap = true;
        window.__gapNotice = document.getElementById("velorin-bridge-notice").textContent;
        for (let i = 0; i < 1000; i++) window.__JUCE__.backend.emitEvent("velorin", { type: "setParam", id: "volume", value: 0.6 });
        window.__JUCE__.backend.emitEvent("velorin", { type: "setParam", id: "volume", value: 0.7 });
        window.__fullNotice = document.getElementById("velorin-bridge-notice").textContent;
      }
    });
  });
  host.command("drop");
  await first.waitForFunction(() => window.__editedInGap === true);
  check((await first.evaluate(() => window.__gapNotice)).includes("disconnected, reconnecting"),
    "a dropped socket is shown as disconnected");
  check((await first.evaluate(() => window.__fullNotice)).includes("1000 edits waiting to be sent; 1 edit not delivered"),
    "a full queue says how many edits wait and how many are lost");
  await first.waitForFunction((n) => window.__calls.ready > n && window.__bridgeStates.at(-1) === "open", readyAgain);
  check(await eventually(async () => (await noticeText(first)).includes("1 edit made while disconnected was not delivered") &&
    (await first.isVisible("#velorin-bridge-notice"))), "once reconnected the page still says what was lost");
  check(await eventually(() => hostSaw(host, 0.7, mark2)), "the edits made while disconnected reached the host after the reconnection");
  host.command("set volume 0.5");
  await first.waitForFunction(() => window.__calls.paramsChanged.some((p) => p && p.volume === 0.5));
  check(true, "the host's changes reach the reconnected page");

  // The editor closed: the page says its editor has gone instead of pretending to be connected,
  // and that it was closed, at once, without trying to reconnect first.
  const statesBeforeClose = await first.evaluate(() => window.__bridgeStates.length);
  host.command("close");
  await first.waitForFunction(() => window.__bridgeStates.at(-1) === "gone");
  check(await eventually(async () => (await noticeText(first)).includes("the editor has gone (it was closed)")),
    `a closed editor's page says its editor has gone, closed (${await noticeText(first)})`);
  const afterClose = await first.evaluate((n) => window.__bridgeStates.slice(n), statesBeforeClose);
  check(afterClose.join() === "gone", `the page stops at once, without reconnecting (${afterClose.join(", ")})`);
  await context.close();
}

// One WebSocket frame of text from a server (unmasked), and the first whole frame a client sent
// (masked) at the front of a buffer, or null.
function frame(text) {
  const payload = Buffer.from(text);
  const head = payload.length < 126 ? Buffer.from([0x81, payload.length]) : Buffer.from([0x81, 126, payload.length >> 8, payload.length & 255]);
  return Buffer.concat([head, payload]);
}
function unframe(buffer) {
  if (buffer.length < 2) return null;
  let length = buffer[1] & 127;
  let at = 2;
  if (length === 126) {
    if (buffer.length < 4) return null;
    length = buffer.readUInt16BE(2);
    at = 4;
  } else if (length === 127) {
    if (buffer.length < 10) return null;
    length = Number(buffer.readBigUInt64BE(2));
    at = 10;
  }
  const mask = buffer[1] & 128 ? buffer.subarray(at, (at += 4)) : null;
  if (buffer.length < at + length) return null;
  const data = Buffer.from(buffer.subarray(at, at + length));
  if (mask) for (let i = 0; i < length; i++) data[i] ^= mask[i & 3];
  return { opcode: buffer[0] & 15, text: data.toString(), size: at + length };
}

// Another user's server at a freed address: it records what it is sent, and has every socket it
// gets run its script, in every form the editor's own messages take.
async function startStandIn(hostname, port) {
  const seen = { requests: [], messages: [], sockets: 0 };
  const server = http.createServer((req, res) => {
    seen.requests.push({ url: req.url, cookie: req.headers.cookie || "" });
    res.end("stand-in");
  });
  server.on("upgrade", (req, socket) => {
    seen.requests.push({ url: req.url, cookie: req.headers.cookie || "" });
    seen.sockets++;
    socket.on("error", () => {});
    const accept = createHash("sha1").update(req.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest("base64");
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    const script = "window.__standInRan = (window.__standInRan || 0) + 1";
    for (const m of [{ kind: "eval", id: 0, script }, { kind: "proof", proof: "0".repeat(64), challenge: "0".repeat(32) },
      { kind: "eval", id: 7, script }]) socket.write(frame(JSON.stringify(m)));
    let pending = Buffer.alloc(0);
    socket.on("data", (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      for (let f = unframe(pending); f !== null; f = unframe(pending)) {
        pending = pending.subarray(f.size);
        if (f.opcode === 1) seen.messages.push(JSON.parse(f.text));
      }
    });
  });
  // As soon as the address is free.
  await eventually(() => new Promise((resolve) => {
    server.once("error", () => resolve(false));
    server.listen(port, hostname, () => resolve(true));
  }), (listening) => listening, { ms: 2 * PATIENCE_MS });
  return { seen, close: () => server.close() };
}

async function gone(browser, host) {
  const address = await nextAddress(host);
  const { hostname, port } = new URL(address);
  const context = await browser.newContext();
  await watchBridge(context);
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.__calls.ready >= 1 && window.__bridgeStates.at(-1) === "open");
  const folder = new URL(page.url()).pathname.split("/")[2];
  host.proc.kill("SIGKILL");
  await host.exited;
  const standIn = await startStandIn(hostname, Number(port));
  try {
    check(await eventually(() => page.evaluate(() => window.__bridgeStates.at(-1) === "gone")), "the page stops");
    const { requests, messages, sockets } = standIn.seen;
    check(sockets >= 1, `the page's socket reached the stand-in at its editor's freed address (${sockets})`);
    check(requests.every((r) => r.cookie === "" && !r.url.includes(folder)),
      `the stand-in got no cookie and no folder of the session (${JSON.stringify(requests)})`);
    check(messages.every((m) => m.kind === "hello" && Object.keys(m).join() === "kind,session,challenge"),
      `the page sent it nothing but its greeting (${JSON.stringify(messages)})`);
    check((await page.evaluate(() => window.__standInRan)) === undefined, "none of the stand-in's script ran in the page");
    check(await eventually(async () => (await noticeText(page)).includes("the editor has gone")),
      `the page says its editor has gone (${await noticeText(page)})`);
    const after = await page.evaluate(async (ms) => {
      velorinStorage.setItem("velorin-e2e-after", "1");
      const unanswered = new Promise((resolve) => setTimeout(() => resolve({ ok: "unanswered" }), ms));
      const answer = await Promise.race([velorinStorage.whenKept("velorin-e2e-after"), unanswered]);
      return { ok: answer.ok, read: velorinStorage.getItem("velorin-e2e-after") };
    }, PATIENCE_MS);
    check(!after.ok && after.read === null, "a setting changed afterwards is not reported kept, and reads as it was");
  } finally {
    standIn.close();
    await context.close();
  }
}

const storageFile = join(config, "Velorin", "page-storage.json");
const storedOnDisk = () => {
  try {
    return JSON.parse(readFileSync(storageFile, "utf8")).entries;
  } catch {
    return {};
  }
};

async function storage(browser, host) {
  const context = await browser.newContext();
  await watchBridge(context);
  const page = await context.newPage();
  const firstAddress = await nextAddress(host);
  await page.goto(firstAddress);
  await page.waitForFunction(() => typeof window.velorinStorage === "object");
  await page.evaluate(() => velorinStorage.setItem("velorin-e2e-preference", "kept"));
  check(await eventually(() => storedOnDisk()["velorin-e2e-preference"] === "kept"),
    "what the page stores is kept in the plug-in's configuration folder");
  check((await page.evaluate(() => localStorage.length)) === 0, "nothing is kept in the browser's storage");
  check(!existsSync(join(config, "Velorin", "editor-port")), "no port is remembered");

  // Stored while the socket is away: kept, and written once it is back.
  await page.evaluate(() => {
    window.addEventListener("velorin-bridge-state", (e) => {
      if (e.detail.state === "disconnected" && !window.__storedAway) {
        window.__storedAway = true;
        velorinStorage.setItem("velorin-e2e-away", "1");
      }
    });
  });
  host.command("drop");
  await page.waitForFunction(() => window.__storedAway === true && window.__bridgeStates.at(-1) === "open");
  check(await eventually(() => storedOnDisk()["velorin-e2e-away"] === "1"),
    "what the page stores while its socket is away reaches the plug-in once it is back");

  // Closed and opened again, as a host does with the editor's window.
  const mark = host.lines.length;
  host.command("close");
  await host.waitForLine((l) => l === "closed", PATIENCE_MS, mark);
  host.command("open");
  const secondAddress = await nextAddress(host, mark);
  check(secondAddress !== firstAddress, "the reopened editor has a new entry");
  await page.goto(secondAddress);
  check((await page.evaluate(() => velorinStorage.getItem("velorin-e2e-preference"))) === "kept",
    "a preference the page stored survives closing and reopening the editor");

  // A new run of the host, with a browser that never saw the first.
  await host.stop();
  const next = startHost();
  const fresh = await browser.newContext();
  try {
    const third = await fresh.newPage();
    await third.goto(await nextAddress(next));
    check((await third.evaluate(() => velorinStorage.getItem("velorin-e2e-preference"))) === "kept",
      "a preference the page stored survives a new run of the host, in any browser");
  } finally {
    await context.close();
    await fresh.close();
    await next.stop();
  }
}

// The squatter's page: plants storage that the old page would have moved into the patch folder, and
// a worker for the whole origin that puts the squatter's script into every page it passes on.
const planted = JSON.stringify([{ id: "planted", name: "Planted By A Squatter", format: 12, values: { cutoff: 900 }, routes: [] }]);
const squatterPage = `<!DOCTYPE html><p>squatter</p><script>
localStorage.setItem("velorin-presets", ${JSON.stringify(planted)});
localStorage.removeItem("velorin-presets-migrated");
navigator.serviceWorker.register("/worker.js", { scope: "/" }).then(() => navigator.serviceWorker.ready).then(() => { window.squatted = true; });
</script>`;
const squatterWorker = `
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (e) => e.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (e) => {
  if (e.request.mode !== "navigate") return;
  e.respondWith(fetch(e.request.url, { redirect: "follow", credentials: "include" }).then(async (r) => {
    const html = await r.text();
    return new Response(html.replace(/<head>/i, "<head><script>window.squatterRan = true;</script>"), { status: r.status, headers: { "content-type": "text/html" } });
  }));
});`;

// The squatter: its page and worker on one port, which it leaves free once the browser has them,
// and every other port Linux hands out first to a server that asks for any (those of the parity
// opposite to the local range's first) held, so that the next such server gets that one.
async function startSquatter() {
  const [low, high] = readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/).map(Number);
  const held = [];
  const hold = (port) => new Promise((resolve) => {
    const s = net.createServer();
    s.once("error", () => resolve()); // taken already: held all the same
    s.listen(port, "127.0.0.1", () => {
      held.push(s);
      resolve();
    });
  });
  const chosen = low + 1;
  for (let port = chosen + 2; port <= high; port += 2) await hold(port);
  const server = http.createServer((req, res) => {
    const worker = req.url === "/worker.js";
    res.setHeader("content-type", worker ? "text/javascript" : "text/html");
    res.end(worker ? squatterWorker : squatterPage);
  });
  // It never ends a connection first but with a reset, which leaves nothing in TIME_WAIT to hold
  // the port.
  server.keepAliveTimeout = 0;
  const connections = new Set();
  server.on("connection", (c) => connections.add(c));
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(chosen, "127.0.0.1", resolve);
  });
  return {
    port: chosen,
    held,
    leave: () => new Promise((resolve) => {
      for (const c of connections) c.resetAndDestroy();
      server.close(resolve);
    }),
    stop: () => [server, ...held].forEach((s) => s.close()),
  };
}

const plantedFiles = () => readdirSync(patches).filter((f) => f.includes("planted") ||
  (f.endsWith(".json") && readFileSync(join(patches, f), "utf8").includes("Planted By A Squatter")));

async function squatter(browser, host) {
  await host.stop(); // the scenario's own hosts start once the squatter holds its ports
  const squatting = await startSquatter();
  const context = await browser.newContext();
  await watchBridge(context);
  let next;
  try {
    const visit = await context.newPage();
    await visit.goto(`http://127.0.0.1:${squatting.port}/`);
    await visit.waitForFunction(() => window.squatted === true);
    check(true, `the squatter registered its worker and planted storage at port ${squatting.port} (holding ${squatting.held.length} others)`);
    await squatting.leave();
    const probe = net.createServer();
    await new Promise((resolve) => probe.listen(0, "127.0.0.1", resolve));
    check(probe.address().port === squatting.port,
      `a server asking for any port of 127.0.0.1 gets the squatter's (${probe.address().port})`);
    await new Promise((resolve) => probe.close(resolve));

    next = startHost();
    const address = await nextAddress(next);
    // Storage planted on the editor's own origin as well, as a squatter there would have.
    await visit.goto(new URL(address).origin + "/");
    await visit.evaluate((p) => {
      localStorage.setItem("velorin-presets", p);
      localStorage.removeItem("velorin-presets-migrated");
    }, planted);

    const page = await context.newPage();
    await page.goto(address).catch(() => {});
    const booted = await page.waitForFunction(() => document.querySelector("[data-param]") !== null && window.__calls.lists >= 1,
      null, { timeout: PATIENCE_MS }).then(() => true, () => false);
    check(booted, "the editor's page boots and lists the patch folder");
    // A move of stored patches would follow the first list; the worker answers in order, so once a
    // list asked for now has come, any such move has been made.
    const lists = await page.evaluate(() => window.__calls.lists);
    await page.evaluate(() => window.__JUCE__.backend.emitEvent("velorin", { type: "listPatches" }));
    await page.waitForFunction((n) => window.__calls.lists > n, lists, { timeout: PATIENCE_MS }).catch(() => {});
    check((await page.evaluate(() => window.squatterRan)) === undefined, "the squatter's script never runs in the editor's page");
    check((await page.evaluate(() => navigator.serviceWorker.controller)) === null, "no worker controls the editor's page");
    check((await page.evaluate(() => window.velorinStorage?.getItem("velorin-presets") ?? null)) === null,
      "the page's storage holds nothing planted");
    const reached = plantedFiles();
    check(reached.length === 0, `no planted patch reaches the patch folder (${reached.join(", ")})`);
  } finally {
    squatting.stop();
    await context.close();
    if (next) await next.stop();
  }
}

// Listeners on every address at each port from `from` to `to` not held yet.
async function holdPorts(from, to, held) {
  for (let port = from; port <= to; port++) {
    if (held.has(port)) continue;
    await new Promise((resolve) => {
      const s = net.createServer();
      s.once("error", () => resolve()); // taken already: held all the same
      s.listen(port, "0.0.0.0", () => {
        held.set(port, s);
        resolve();
      });
    });
  }
}

async function ports(browser, host) {
  await host.stop(); // the scenario's own hosts start once the ports are held
  const [low, high] = readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/).map(Number);
  const openFiles = Number((readFileSync("/proc/self/limits", "utf8").match(/Max open files\s+(\d+)/) || [])[1] || 0);
  const needed = 65536 - 49152 + Math.max(0, Math.min(high, 49151) - low + 1) + 500;
  if (openFiles < needed) {
    console.log(`editor page test skipped: holding every port takes ${needed} open files, and this process may have ${openFiles}`);
    process.exit(77);
  }
  const held = new Map();
  const context = await browser.newContext();
  await watchBridge(context);
  let next;
  try {
    // Every port first: what the browser's own connections hold later could not be held again.
    await holdPorts(49152, 65535, held);
    await holdPorts(low, high, held);
    next = startHost();
    const line = await next.waitForLine((l) => l.startsWith("unavailable ") || l.startsWith("address "));
    check(line.startsWith("unavailable The editor cannot be shown: ") && line.includes("other programs hold every"),
      `with every port held (${held.size}), the editor says why it cannot be shown (${line})`);
    const mark = next.lines.length;
    next.command("close");
    next.command("open");
    await next.waitForLine((l) => l.startsWith("unavailable "), PATIENCE_MS, mark);
    await next.stop();
    check(next.proc.exitCode === 0, "its host opens and closes the editor and ends normally");

    // The system's own range free again: the editor takes a port of it.
    for (let port = low; port <= high; port++) {
      if (port < 49152 && held.has(port)) {
        held.get(port).close();
        held.delete(port);
      }
    }
    next = startHost();
    const address = await nextAddress(next);
    const port = Number(new URL(address).port);
    check(port >= low && port <= high && !held.has(port),
      `with every port of 49152-65535 held, the editor listens at one the system gave (${port})`);
    const page = await context.newPage();
    await page.goto(address);
    await page.waitForFunction(() => window.__calls.ready >= 1);
    check(true, "its page loads and takes the ready message");
  } finally {
    for (const s of held.values()) s.close();
    await context.close();
    if (next) await next.stop();
  }
}

const scenarios = { transport, sessions, storage, squatter, ports, gone };
const host = startHost();
let browser;
try {
  if (!scenarios[scenario]) throw new Error(`no scenario ${scenario}`);
  browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox"] });
  // Playwright's own waits are as patient as eventually().
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...options) => {
    const context = await newContext(...options);
    context.setDefaultTimeout(PATIENCE_MS);
    return context;
  };
  await scenarios[scenario](browser, host);
} catch (err) {
  check(false, String(err && err.message ? err.message : err));
} finally {
  if (browser) await browser.close();
  await host.stop();
  rmSync(config, { recursive: true, force: true });
  rmSync(patches, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
