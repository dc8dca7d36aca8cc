// The editor's page in a real browser against the real editor: the host program
// (tests/plugin/editor_page_host.cpp) runs the processor, renders audio on its own thread and
// serves the page; headless Debian chromium, driven by playwright-core, opens it.
//
//   const run = await startRun("name");            // skips (exit 77) without chromium outside CI
//   const host = await run.host({ rate: 48000 });   // one host program
//   const page = await run.openEditor(host);        // a booted page
//   run.check(ok, "what");  await run.shot(page, "state");  await run.finish();
//   run.plantStorage({key: text}); await run.storedValue(key, expected)  // the page's storage, as
//                                                   // the host keeps it in its configuration folder
//
// Screenshots of each checked state go to $VELORIN_SCREENSHOTS/<name>/ (CTest points it into the
// build folder), else a fresh temporary folder; the path is printed for a person to look at.

import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

import { eventually, PATIENCE_MS, until } from "./eventually.mjs";

export const chromiumPath = process.env.VELORIN_CHROMIUM || "/usr/bin/chromium";
export const chromiumArgs = ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required"];

function skip(what) {
  if (process.env.CI) {
    console.error(`browser test: ${what}`);
    process.exit(1);
  }
  console.log(`browser test skipped: ${what} (scripts/setup.sh and npm ci in tests/web install it)`);
  process.exit(77);
}

export async function loadPlaywright() {
  if (!existsSync(chromiumPath)) skip(`no chromium at ${chromiumPath}`);
  try {
    return (await import("playwright-core")).chromium;
  } catch {
    skip("playwright-core is not installed (npm ci in tests/web)");
  }
  return null;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One host program and its output lines; commands get their answer lines back.
class Host {
  constructor(binary, args, env) {
    this.lines = [];
    this.waiters = [];
    this.proc = spawn(binary, args, { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, ...env } });
    createInterface({ input: this.proc.stdout }).on("line", (line) => {
      this.lines.push(line);
      for (const w of this.waiters.splice(0)) w();
    });
    this.exited = new Promise((resolve) => this.proc.on("exit", resolve));
  }

  // The first line (from index `from`) that passes the test.
  async waitForLine(test, ms = PATIENCE_MS, from = 0) {
    const end = Date.now() + ms;
    for (;;) {
      const line = this.lines.slice(from).find(test);
      if (line !== undefined) return line;
      if (Date.now() > end) throw new Error("the host did not print the expected line");
      await new Promise((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 100);
      });
    }
  }

  // Sends a command and returns its answer: the first new line that begins with `prefix`.
  async ask(command, prefix) {
    const from = this.lines.length;
    this.proc.stdin.write(command + "\n");
    return this.waitForLine((l) => l.startsWith(prefix + " ") || l === prefix, PATIENCE_MS, from);
  }

  send(command) {
    this.proc.stdin.write(command + "\n");
  }

  // A fresh address of the open editor: each opens the page once.
  async address() {
    await this.waitForLine((l) => l.startsWith("address "));
    const line = await this.ask("address", "address");
    return line.slice("address ".length);
  }

  async reopen() {
    const line = await this.ask("reopen", "address");
    return line.slice("address ".length);
  }

  async param(id) {
    return Number((await this.ask(`get ${id}`, `value ${id}`)).split(" ")[2]);
  }

  async engineParam(id) {
    return Number((await this.ask(`engine ${id}`, `engine ${id}`)).split(" ")[2]);
  }

  async routes() {
    const words = (await this.ask("routes", "routes")).split(" ").slice(2);
    return words.map((w) => w.split(":").map(Number)).map(([slot, source, destination]) => ({ slot, source, destination }));
  }

  // {rms, peak} in dBFS over the last ms of output.
  async level(ms = 200) {
    const [, rms, peak] = (await this.ask(`level ${ms}`, "level")).split(" ").map(Number);
    return { rms, peak };
  }

  // Plays the key through the host's MIDI, released after hold ms of rendered audio; {rms, peak} in
  // dBFS over ms of output from `from` ms after the release. The note's length and the window are
  // both on the rendered audio, however late the page or the host's threads run.
  async note(key, velocity, hold, from, ms) {
    const [, rms, peak] = (await this.ask(`note ${key} ${velocity} ${hold} ${from} ${ms}`, "note")).split(" ").map(Number);
    return { rms, peak };
  }

  // Ends every voice and effect tail, so the next sound is heard against silence; returns once
  // 250 ms of the quiet engine are rendered, so a level of up to that length reads none of the tail.
  async quiet() {
    await this.ask("quiet", "quiet");
  }

  async patchIdentity() {
    const line = await this.ask("patch", "patch");
    const [edited, rest] = [line.slice(6, 7), line.slice(8)];
    const [id, name] = rest.split("\t");
    return { edited: edited === "1", id, name };
  }

  // Waits until the host parameter's change line arrives, and returns its value.
  async paramChange(id, from = 0) {
    const line = await this.waitForLine((l) => l.startsWith(`param ${id} `), PATIENCE_MS, from);
    return Number(line.split(" ")[2]);
  }

  async stop() {
    if (this.proc.exitCode === null) {
      this.proc.stdin.end();
      const quit = await Promise.race([this.exited.then(() => true), sleep(10000).then(() => false)]);
      if (!quit) this.proc.kill("SIGKILL");
    }
    await this.exited;
  }
}

export async function startRun(name, { hostBinary = process.argv[2] } = {}) {
  const chromium = await loadPlaywright();
  if (!hostBinary || !existsSync(hostBinary)) throw new Error(`usage: node ${name}.mjs <editor_page_host>`);
  const shotsRoot = process.env.VELORIN_SCREENSHOTS || mkdtempSync(path.join(tmpdir(), "velorin-shots-"));
  const shots = path.join(shotsRoot, name);
  rmSync(shots, { recursive: true, force: true });
  mkdirSync(shots, { recursive: true });
  // A home of its own: the patch folder, the page's storage and the browser profile stay inside it.
  const home = mkdtempSync(path.join(tmpdir(), `velorin-${name}-`));
  const hosts = [];
  const browsers = [];
  let failures = 0;
  let shotCount = 0;

  const run = {
    home,
    shots,
    env: { HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), VELORIN_PATCH_DIR: path.join(home, "patches") },

    check(ok, what) {
      console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
      if (!ok) failures++;
      return ok;
    },

    async host({ rate = 48000, block = 256, audio = true, env = {} } = {}) {
      const args = ["--rate", String(rate), "--block", String(block)];
      if (!audio) args.push("--no-audio");
      const host = new Host(hostBinary, args, { ...run.env, ...env });
      hosts.push(host);
      await host.address();
      return host;
    },

    // The file in which a host with this configuration folder keeps the page's storage.
    storageFile(configHome = run.env.XDG_CONFIG_HOME) {
      return path.join(configHome, "Velorin", "page-storage.json");
    },

    // What that file holds, {} when nothing.
    stored(configHome) {
      try {
        return JSON.parse(readFileSync(run.storageFile(configHome), "utf8")).entries ?? {};
      } catch {
        return {};
      }
    },

    // Adds entries to it (null removes one), as a page of another run would have left them; a host
    // reads the file again when it serves a page.
    plantStorage(entries, configHome) {
      const file = run.storageFile(configHome);
      mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
      chmodSync(path.dirname(file), 0o700);
      const next = { ...run.stored(configHome), ...entries };
      for (const key of Object.keys(next)) if (next[key] === null) delete next[key];
      writeFileSync(file, JSON.stringify({ schema: "velorin.page-storage", entries: next }), { mode: 0o600 });
    },

    // Waits until the host has written the key's value (null: no such key), and returns what it holds.
    async storedValue(key, expected, { configHome, ms = PATIENCE_MS } = {}) {
      return eventually(() => run.stored(configHome)[key] ?? null, (value) => value === expected, { ms });
    },

    // A browser with its own profile folder.
    async browser(profile = "default") {
      const context = await chromium.launchPersistentContext(path.join(home, `profile-${profile}`), {
        executablePath: chromiumPath, headless: true, args: chromiumArgs, viewport: { width: 1360, height: 860 },
      });
      browsers.push(context);
      return context;
    },

    // Opens the editor's address and waits until the page has booted from the ready message.
    async openEditor(host, { context, width = 1360, height = 860, address } = {}) {
      const ctx = context || (await run.browser());
      const page = ctx.pages()[0] && ctx.pages()[0].url() === "about:blank" ? ctx.pages()[0] : await ctx.newPage();
      page.on("pageerror", (err) => run.check(false, `the page threw: ${err.message}`));
      // Playwright's own waits (a click, waitForFunction) are as patient as eventually().
      page.setDefaultTimeout(PATIENCE_MS);
      await page.setViewportSize({ width, height });
      await page.goto(address || (await host.address()));
      await waitForBoot(page);
      return page;
    },

    async shot(page, state) {
      shotCount++;
      const file = path.join(shots, `${String(shotCount).padStart(2, "0")}-${state}.png`);
      await page.screenshot({ path: file });
      return file;
    },

    async finish() {
      for (const b of browsers) await b.close().catch(() => {});
      for (const h of hosts) await h.stop();
      rmSync(home, { recursive: true, force: true });
      console.log(`screenshots: ${shots}`);
      process.exit(failures ? 1 : 0);
    },

    // Runs the body, counts a thrown error as a failure, and finishes.
    async main(body) {
      try {
        await body();
      } catch (err) {
        run.check(false, String(err && err.stack ? err.stack : err));
      }
      await run.finish();
    },
  };
  return run;
}

// The page has booted when the ready message built its controls.
export async function waitForBoot(page, ms = PATIENCE_MS) {
  await page.waitForFunction(() => document.querySelector("[data-param]") !== null, null, { timeout: ms });
}

// After a resize or a page switch: the page's own repack (a timer of at most 150 ms, started when
// the resize reaches it) has run and been drawn. Timed on the page's clock, so a busy machine slows
// both alike.
export async function waitForRepack(page) {
  await page.evaluate(() => new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(() => requestAnimationFrame(() => resolve()), 300));
  }));
}

// The middle of an element's box, and a mouse drag from one element to another.
export const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });

export async function drag(page, from, to, steps = 10) {
  await from.scrollIntoViewIfNeeded();
  const a = centre(await from.boundingBox());
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  const b = centre(await to.boundingBox());
  await page.mouse.move(b.x, b.y, { steps });
  await page.mouse.up();
}

export { eventually, PATIENCE_MS, sleep, until };
