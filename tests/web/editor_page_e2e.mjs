// The editor's page in a real browser: chromium (through playwright-core) opens the address that
// the editor's host prints, and the page's server admits it and nobody else.
//   node editor_page_e2e.mjs <editor_page_host> [transport|messages]
// "messages" also runs the page bridge's round trip: the ready message, a "setParam" that changes
// the host parameter, and a "paramsChanged" push after the host changes one.
// Exit 77 (skipped) when chromium or playwright-core is missing outside CI; inside CI that fails.

import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import http from "node:http";
import { createInterface } from "node:readline";

const [hostPath, scenario = "transport"] = process.argv.slice(2);
const chromiumPath = process.env.VELORIN_CHROMIUM || "/usr/bin/chromium";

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

// The host, and its output lines as they come.
const host = spawn(hostPath, [], { stdio: ["pipe", "pipe", "inherit"] });
const lines = [];
let lineArrived = () => {};
createInterface({ input: host.stdout }).on("line", (line) => {
  lines.push(line);
  lineArrived();
});
async function waitForLine(test, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const line = lines.find(test);
    if (line !== undefined) return line;
    if (Date.now() > end) throw new Error("the host did not print the expected line");
    await new Promise((resolve) => {
      lineArrived = resolve;
      setTimeout(resolve, 100);
    });
  }
}

// A request as another program on this machine would make it.
function request(port, path, headers = {}, upgrade = false) {
  return new Promise((resolve, reject) => {
    const extra = upgrade
      ? { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==" }
      : {};
    const req = http.request({ host: "127.0.0.1", port, path, headers: { ...extra, ...headers } });
    req.on("response", (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve(res.statusCode);
    });
    req.on("error", reject);
    req.end();
  });
}

let browser;
try {
  const address = (await waitForLine((l) => l.startsWith("address "))).slice("address ".length);
  const { origin, port } = new URL(address);
  const token = address.split("/.session/")[1].split("/")[0];

  browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox"] });
  const page = await browser.newPage();
  const response = await page.goto(address);
  check(response.ok() && page.url() === origin + "/", "the address opens the page at the server's root");
  await page.waitForFunction(() => typeof window.velorinFromHost?.ready === "function");
  check(await page.evaluate(() => typeof window.__JUCE__?.backend?.emitEvent === "function"),
    "the page has the bridge's emitEvent");
  check(await page.evaluate(async () => (await fetch("style.css")).ok), "the page loads its own documents");
  check(await page.evaluate(async () => (await fetch("/APP.JS")).status === 404), "other paths are not found");

  const cookie = (await page.context().cookies()).map((c) => `${c.name}=${c.value}`).join("; ");
  check((await request(port, "/")) === 403, "a request without the token is refused");
  check((await request(port, `/.session/${"0".repeat(token.length)}/`)) === 403, "a wrong token is refused");
  check((await request(port, "/", { cookie })) === 200, "the token's holder is served");
  check((await request(port, "/app.js", { cookie, origin: "http://evil.invalid" })) === 403,
    "a request from another origin is refused");
  check((await request(port, "/", { cookie, host: `localhost:${port}` })) === 403, "another host name is refused");
  check((await request(port, "/.bridge", { cookie, origin: "http://evil.invalid" }, true)) === 403,
    "a socket from another origin is refused");
  check((await request(port, "/.bridge", { cookie }, true)) === 403, "a socket without an origin is refused");

  if (scenario === "messages") {
    await page.waitForFunction(() => /^Ready: [1-9]\d* parameters/.test(document.getElementById("status").textContent));
    check(true, "the page took the ready message");
    await page.fill("#param-id", "volume");
    await page.fill("#param-value", "0.25");
    await page.click("#param-send");
    const changed = await waitForLine((l) => l.startsWith("param volume "));
    check(Math.abs(Number(changed.split(" ")[2]) - 0.25) < 1e-6, "setParam changed the host parameter");
    host.stdin.write("set volume 0.5\n");
    await page.waitForFunction(() => document.getElementById("param-current").textContent === "0.5");
    const pushes = await page.textContent('#pushes tr[data-name="paramsChanged"] .count');
    check(Number(pushes) >= 1, "the host's change arrived as paramsChanged");
  }
} catch (err) {
  check(false, String(err && err.message ? err.message : err));
} finally {
  if (browser) await browser.close();
  host.stdin.end();
}
await new Promise((resolve) => (host.exitCode !== null ? resolve() : host.on("exit", resolve)));
process.exit(failures ? 1 : 0);
