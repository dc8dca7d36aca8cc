// The page's patch library against the plug-in's real library on a folder of its own: the list
// it pushes, the patch the page recognises and reports back to the processor, what of it the host
// is told, the move of what the page's storage held into the folder, the factory export, and the
// fallback when the folder cannot be written.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { FACTORY_BANK } from "../../../web/presets/factory-bank.mjs";
import { eventually, PATIENCE_MS, sleep, startRun, until } from "./harness.mjs";

// Records what the page sends to the plug-in.
const instrument = `(() => {
  const send = WebSocket.prototype.send;
  window.__sent = [];
  WebSocket.prototype.send = function (text) {
    try {
      const m = JSON.parse(text);
      if (m.kind === "event") window.__sent.push(m.payload);
    } catch {}
    return send.call(this, text);
  };
})();`;
// The page's storage as an earlier run left it, holding patches of the browser store.
const seed = (entries, configHome) => run.plantStorage({ "velorin-presets": JSON.stringify(entries) }, configHome);

const patchFile = (dir, file, id, name, values) =>
  writeFileSync(path.join(dir, file), JSON.stringify({ schema: "velorin.patch", format: 12, id, name, author: "", tags: [], values, routes: [] }));

const sentTypes = (page) => page.evaluate(() => window.__sent.map((m) => m.type));

// Opens the editor and waits for the boot's list request (the last step that concerns the library).
async function openLibraryPage(context, host) {
  const page = await context.newPage();
  page.on("pageerror", (err) => run.check(false, `the page threw: ${err.message}`));
  page.setDefaultTimeout(PATIENCE_MS);
  await page.goto(await host.address());
  await page.waitForFunction(() => window.__sent.some((m) => m.type === "listPatches"));
  return page;
}

const run = await startRun("library");
await run.main(async () => {
  const dir = run.env.VELORIN_PATCH_DIR;
  mkdirSync(dir, { recursive: true });
  patchFile(dir, "night-keys.p1.json", "p1", "Night Keys", { cutoff: 500 });

  seed([{ id: "b1", name: "Moved Pad", format: 12, values: { cutoff: 900 }, routes: [] }]);
  const host = await run.host({ audio: false });
  host.send("set cutoff 500");
  await host.waitForLine((l) => l.startsWith("param cutoff "));
  const context = await run.browser();
  await context.addInitScript(instrument);
  const page = await openLibraryPage(context, host);

  await until(async () => (await host.patchIdentity()).name === "Night Keys", "the processor holds the recognised patch");
  const id = await host.patchIdentity();
  run.check(id.id === "p1" && !id.edited, "the listed file that holds the panel's sound is the loaded patch, unedited");
  const chip = () => page.evaluate(() => ({
    name: document.getElementById("patch-chip-name").textContent,
    dot: !document.getElementById("patch-chip-dot").classList.contains("hidden"),
    edited: document.getElementById("patch-chip").dataset.edited,
  }));
  const unedited = JSON.stringify({ name: "Night Keys", dot: false, edited: "0" });
  run.check(await eventually(async () => JSON.stringify(await chip()) === unedited), "the header chip names the patch");

  await until(() => readdirSync(dir).some((f) => f.endsWith(".b1.json")), "the browser-stored patch is in the folder");
  const moved = JSON.parse(readFileSync(path.join(dir, readdirSync(dir).find((f) => f.endsWith(".b1.json"))), "utf8"));
  run.check(moved.name === "Moved Pad" && moved.values.cutoff === 900 && moved.madeWith === "", "the move wrote the browser-stored patch as a file");
  await until(() => run.stored()["velorin-presets-migrated"] !== undefined, "the move is recorded");
  run.check(true, "the completed move is recorded so it does not run again");

  const reso = await host.param("reso");
  host.send(`set reso ${reso + 2}`);
  await until(async () => (await host.patchIdentity()).edited, "the processor hears of the edit");
  run.check(await eventually(async () => (await chip()).dot), "the chip's dot shows the edit");
  await run.shot(page, "edited");
  host.send(`set reso ${reso}`);
  await until(async () => !(await host.patchIdentity()).edited, "the edit is undone");
  run.check(true, "a host edit marks the patch edited, and turning it back unedited");

  const types = await sentTypes(page);
  run.check(!types.includes("exportFactory"), "no factory export is asked for when the sidecar records the bank");
  // The Factory folder holds the bank document's patches, by their ids.
  const factoryIds = () => readdirSync(path.join(dir, "Factory")).filter((f) => f.endsWith(".json"))
    .map((f) => JSON.parse(readFileSync(path.join(dir, "Factory", f), "utf8")).id).sort();
  const bankIds = FACTORY_BANK.presets.map((p) => p.id).sort();
  run.check(await eventually(() => JSON.stringify(factoryIds()) === JSON.stringify(bankIds)), `the library's own export wrote the bank's ${bankIds.length} patches by their ids`);

  // The host hears nothing of the page opening and naming the sound, nor of its own edit; it hears
  // once of a patch loaded from the browser.
  const told = () => host.lines.filter((l) => l === "changed").length;
  run.check(told() === 0, "opening the editor, the page naming the sound and the host's own edit tell the host nothing");
  const shipped = FACTORY_BANK.presets[0];
  await page.click("#patch-chip");
  await page.locator(`#preset-browser .preset-row[data-id="${shipped.id}"]`).click();
  await until(async () => (await host.patchIdentity()).id === shipped.id, `${shipped.name} is loaded`);
  await host.waitForLine((l) => l === "changed");
  run.check(true, "a patch loaded from the browser tells the host that the session changed");
  await page.click("#preset-browser .preset-close");
  const sidecarPath = path.join(dir, "library.json");
  const sidecar = JSON.parse(readFileSync(sidecarPath, "utf8"));
  writeFileSync(sidecarPath, JSON.stringify({ ...sidecar, factoryExported: 0 }));
  await page.reload();
  await page.waitForFunction(() => window.__sent.some((m) => m.type === "listPatches"));
  await until(() => existsSync(path.join(dir, "Factory", "init.json")), "the page's factory export wrote Init");
  run.check((await sentTypes(page)).filter((t) => t === "exportFactory").length === 1, "a stale sidecar makes the page ask for the factory export once");
  run.check(await eventually(() => JSON.stringify(factoryIds()) === JSON.stringify(["factory:init", ...bankIds].sort())),
    "the page's export adds Init to the bank's patches");
  await run.shot(page, "writable-folder");
  run.check(told() === 1, "once, and not again for the page reloaded on the session");

  // A folder the library cannot write into (its write probe is blocked by a directory).
  const ro = path.join(run.home, "readonly");
  mkdirSync(path.join(ro, ".velorin-write-probe"), { recursive: true });
  const markup = '<img src=x onerror="window.__markup = 1">';
  patchFile(ro, "ro-lead.r1.json", "r1", markup, { cutoff: 500 });
  // Another host, with a configuration folder of its own.
  const config2 = path.join(run.home, "config-readonly");
  seed([{ id: "b2", name: "Kept Here", format: 12, values: {}, routes: [] }], config2);
  const host2 = await run.host({ audio: false, env: { VELORIN_PATCH_DIR: ro, XDG_CONFIG_HOME: config2 } });
  host2.send("set cutoff 500");
  await host2.waitForLine((l) => l.startsWith("param cutoff "));
  const context2 = await run.browser("readonly");
  await context2.addInitScript(instrument);
  const page2 = await openLibraryPage(context2, host2);
  await until(async () => (await host2.patchIdentity()).name === markup, "the read-only folder's patch is recognised");
  run.check(true, "the files of a folder that cannot be written are still listed and recognised");
  const shown = await eventually(() => page2.evaluate(() => ({
    text: document.getElementById("patch-chip-name").textContent,
    elements: document.getElementById("patch-chip").querySelectorAll("img").length,
    ran: window.__markup === 1,
  })), (sh) => sh.text === markup);
  run.check(shown.text === markup && shown.elements === 0 && !shown.ran, "a patch name made of markup shows as text");
  await sleep(500); // time to do what it must not
  const types2 = await sentTypes(page2);
  run.check(!types2.includes("migrateFromBrowserStore") && !types2.includes("exportFactory"), "nothing is moved into or exported to a folder that cannot be written");
  const kept = JSON.parse(run.stored(config2)["velorin-presets"]).map((e) => e.id);
  run.check(kept.includes("b2") && !readdirSync(ro).some((f) => f.includes("b2")), "the page's storage keeps its patch");
  await run.shot(page2, "read-only-folder");
});
