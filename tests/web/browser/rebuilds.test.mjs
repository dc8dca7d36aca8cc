// An evening's use: the console is rebuilt on every page switch, undo and redo, and repainted in
// place on every patch load; a rebuild must leave nothing of the old console behind, nor a patch
// load anything of the patch before. After the first rebuild of each kind, 10
// more (VELORIN_REBUILDS sets another count) must keep the document's nodes and event listeners
// within 2 % of what they were after that first, as the browser counts them after a forced
// garbage collection, and the JavaScript heap's objects within 4 %: the heap without its compiled
// code, which grows as the engine optimises what runs often and is no part of what the page keeps
// (the heap's whole size is printed beside). A console holds about 11,000 nodes and 8,800
// listeners, so a rebuild that leaves about 20 of either behind fails, as does one that leaves
// about 50 KB of objects; the counts themselves move by a few nodes over hundreds of rebuilds, the
// objects by up to 1.3 % over the first ten. Each kind goes back and forth between two states
// (two pages, two patches, undone and redone), so the counts compare the same console.
import { FACTORY_BANK } from "../../../web/presets/factory-bank.mjs";
import { startRun } from "./harness.mjs";

const REBUILDS = Number(process.env.VELORIN_REBUILDS) || 10;
const BOUND = { dom: 1.02, objects: 1.04 };

const run = await startRun("rebuilds");
await run.main(async () => {
  const host = await run.host({ audio: false });
  const page = await run.openEditor(host);
  const cdp = await page.context().newCDPSession(page);
  const counts = async () => {
    // Twice: what the first collection frees can hold more (listeners, observers' records).
    await cdp.send("HeapProfiler.collectGarbage");
    await cdp.send("HeapProfiler.collectGarbage");
    const dom = await cdp.send("Memory.getDOMCounters");
    const heap = await cdp.send("Runtime.getHeapUsage");
    return { nodes: dom.nodes, listeners: dom.jsEventListeners, heapMb: heap.usedSize / 1e6, objectsMb: await heapObjectsMb() };
  };
  // The self sizes of a heap snapshot's nodes, but for those of compiled code.
  const heapObjectsMb = async () => {
    const chunks = [];
    const take = (e) => chunks.push(e.chunk);
    cdp.on("HeapProfiler.addHeapSnapshotChunk", take);
    await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
    cdp.off("HeapProfiler.addHeapSnapshotChunk", take);
    const { snapshot: { meta }, nodes } = JSON.parse(chunks.join(""));
    const stride = meta.node_fields.length;
    const type = meta.node_fields.indexOf("type");
    const size = meta.node_fields.indexOf("self_size");
    const code = meta.node_types[0].indexOf("code");
    let bytes = 0;
    for (let i = 0; i < nodes.length; i += stride) if (nodes[i + type] !== code) bytes += nodes[i + size];
    return bytes / 1e6;
  };

  // Marks the console's first rail as the one on show now (a console put aside and brought back
  // holds an older mark).
  const mark = () => page.evaluate(() => {
    window.velorinMark = (window.velorinMark || 0) + 1;
    document.querySelector("#sections [data-rail]").velorinMark = window.velorinMark;
  });

  // One rebuild: the gesture, then the wait until the console's first rail is another element.
  const rebuild = async (gesture) => {
    await mark();
    await gesture();
    await page.waitForFunction(() => {
      const rail = document.querySelector("#sections [data-rail]");
      return rail !== null && rail.velorinMark !== window.velorinMark;
    });
  };

  // A patch load: the gesture, then the wait until the chip names another patch, on the same rails.
  const load = async (gesture) => {
    await mark();
    await page.evaluate(() => {
      window.velorinChipBefore = document.getElementById("patch-chip-name").textContent;
    });
    await gesture();
    await page.waitForFunction(() => document.getElementById("patch-chip-name").textContent !== window.velorinChipBefore);
    const kept = await page.evaluate(() => document.querySelector("#sections [data-rail]").velorinMark === window.velorinMark);
    if (!kept) throw new Error("a patch load built the console anew");
  };

  // The console's hosts: the pages' pane and the output strips beside it.
  const CONSOLE = ["#controls-pane", "#vca-stacks"];
  // What the console shows: each control's text, classes and tooltip, each jack's classes, value
  // and ring as drawn (a source jack's tooltip is written when first wanted), the mod rows, and the
  // audio sockets and output jacks with the rail each stands in.
  const SHOWN = (CONSOLE) => {
    const out = {};
    // A knob's value arc as drawn, and whether it is there at all.
    const dialArc = (n) => {
      const arc = n.querySelector(":scope > .knob .knob-fill");
      return arc ? `arc ${arc.getAttribute("d")}` : "no arc";
    };
    const kinds = ["[data-param]", ".jack", ".matrix-content", ".audio-socket", ".audio-out"];
    const nodes = [...document.querySelectorAll(CONSOLE.flatMap((host) => kinds.map((k) => `${host} ${k}`)).join(", "))];
    nodes.forEach((n, i) => {
      const audio = n.dataset.audioIn ? `in:${n.dataset.audioIn}` : n.dataset.audioOut ? `out:${n.dataset.audioOut}` : "";
      const key = n.dataset.param || n.dataset.jack || audio || `${n.className}#${i}`;
      const title = n.dataset.jack ? "" : n.getAttribute("title");
      out[key] = [n.textContent, [...n.classList].sort().join(" "), title, n.getAttribute("aria-valuetext"), n.hidden,
        audio ? n.closest("[data-rail]")?.dataset.rail : "", n.dataset.jack ? n.querySelector(".jack-ring")?.innerHTML : dialArc(n)].join("|");
    });
    return out;
  };

  // A switch to the Voice page builds its effects rails just after its first picture.
  const effectsBuilt = () => page.waitForFunction(() => document.querySelector("#sections-fx [data-rail]") !== null);

  // The page on show built anew in place (a page switch brings a kept Voice console back instead):
  // the custom layout switched on and off again.
  const buildAfresh = async () => {
    await rebuild(() => page.evaluate(() => {
      const box = document.getElementById("settings-drag-modules");
      box.click();
      box.click();
    }));
    await effectsBuilt();
  };
  const differences = (a, b) => Object.keys(b).filter((k) => a[k] !== b[k]);
  const describe = (a, b, keys) => keys.slice(0, 5).map((k) => `${k}: ${a[k]} / ${b[k]}`).join("; ");

  let step = 0;
  const PATHS = [
    ["page switch", () => page.click(`#page-tabs .page-tab[data-page="${step % 2 ? "voice" : "arp"}"]`)],
    ["patch load", () => page.click(step % 2 ? "#patch-prev" : "#patch-next"), load],
    ["undo and redo", () => page.click(step % 2 ? "#redo-btn" : "#undo-btn")],
  ];
  for (const [what, gesture, wait = rebuild] of PATHS) {
    step = 0;
    await wait(gesture);
    const first = await counts();
    for (step = 1; step <= REBUILDS; step++) await wait(gesture);
    const last = await counts();
    const figures = (c) => `${c.nodes} nodes, ${c.listeners} listeners, ${c.objectsMb.toFixed(2)} MB of objects (${c.heapMb.toFixed(1)} MB heap)`;
    run.check(last.nodes <= first.nodes * BOUND.dom && last.listeners <= first.listeners * BOUND.dom &&
      last.objectsMb <= first.objectsMb * BOUND.objects,
      `${what}: ${REBUILDS} more rebuilds keep nodes and listeners within 2 %, the heap's objects within 4 % ` +
      `(after the first ${figures(first)}; ${REBUILDS} later ${figures(last)})`);
    await run.shot(page, what.replaceAll(" ", "-"));
    // The others on the Voice page, the one a player has open most.
    if (what === "page switch") {
      await rebuild(() => page.click('#page-tabs .page-tab[data-page="voice"]'));
      await effectsBuilt();
    }
    if (what === "patch load") {
      // The console repainted in place shows the patch as a console built for it does.
      const painted = await page.evaluate(SHOWN, CONSOLE);
      await buildAfresh();
      const built = await page.evaluate(SHOWN, CONSOLE);
      const differ = differences(painted, built);
      run.check(differ.length === 0 && Object.keys(painted).length === Object.keys(built).length,
        `a patch load repaints every control, jack and mod row as a rebuild draws them (${Object.keys(built).length} compared` +
        `${differ.length ? `; differ: ${describe(painted, built, differ)}` : ""})`);
      // An audio input moved from outside repaints its socket in place as a rebuild draws it.
      const selector = () => document.querySelector('[data-param="filter1_in"]')?.textContent;
      const selectorBefore = await page.evaluate(selector);
      host.send(`set filter1_in ${(await host.param("filter1_in")) > 0 ? 0 : 1}`);
      await page.waitForFunction((was) => document.querySelector('[data-param="filter1_in"]')?.textContent !== was, selectorBefore);
      // The cables and sockets follow on the next frame.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const repatched = await page.evaluate(SHOWN, CONSOLE);
      await buildAfresh();
      const rebuilt = await page.evaluate(SHOWN, CONSOLE);
      const socketDiffer = differences(repatched, rebuilt);
      run.check(socketDiffer.length === 0 && repatched["in:filter1_in"] !== undefined,
        `an audio input the plug-in moves repaints the sockets as a rebuild draws them` +
        `${socketDiffer.length ? ` (differ: ${describe(repatched, rebuilt, socketDiffer)})` : ""}`);
    }
  }

  // The Voice console a switch to the Seq page put aside comes back as a build draws it, after a
  // patch load on the Seq page changed values and routes and the host changed values: by the Voice
  // tab, then by the FX tab from that patch to the next.
  let drivingSeen = 0;
  for (const tab of ["voice", "fx"]) {
    await buildAfresh();
    const before = await page.evaluate(SHOWN, CONSOLE);
    const paramKeys = new Set(await page.evaluate(() => [...document.querySelectorAll("#controls-pane [data-param], #vca-stacks [data-param]")].map((n) => n.dataset.param)));
    await page.evaluate(() => {
      document.querySelector("#sections [data-rail]").velorinVoice = true;
    });
    await rebuild(() => page.click('#page-tabs .page-tab[data-page="arp"]'));
    await load(() => page.click("#patch-next"));
    const level = () => document.querySelector('#vca-stacks [data-param="outa_level"] [aria-valuenow]')?.getAttribute("aria-valuenow");
    const levelBefore = await page.evaluate(level);
    host.send(`set cutoff ${tab === "fx" ? 777 : 500}`);
    // Levels of each round's own, so the second round's differs from what the first left shown.
    const outa = await host.param("outa_level");
    host.send(`set outa_level ${(tab === "fx" ? [0.75, 1.25] : [1.5, 0.5]).find((v) => Math.abs(v - outa) > 1e-6)}`);
    await page.waitForFunction((was) => document.querySelector('#vca-stacks [data-param="outa_level"] [aria-valuenow]')?.getAttribute("aria-valuenow") !== was, levelBefore);
    await rebuild(() => page.click(`#page-tabs .page-tab[data-page="${tab}"]`));
    const broughtBack = await page.evaluate(() => document.querySelector("#sections [data-rail]").velorinVoice === true);
    await effectsBuilt();
    const back = await page.evaluate(SHOWN, CONSOLE);
    await buildAfresh();
    const fresh = await page.evaluate(SHOWN, CONSOLE);
    // A source jack is marked driving while a route starts at it: the routes of the patch on show.
    const name = await page.evaluate(() => document.getElementById("patch-chip-name").textContent);
    const preset = FACTORY_BANK.presets.find((p) => p.name === name);
    if (!preset) throw new Error(`no factory patch named ${name}`);
    const sources = new Set(preset.routes.map((r) => `src:${r.source}`));
    const marked = (shown) => Object.keys(shown).filter((k) => k.startsWith("src:") && shown[k].split("|")[1].split(" ").includes("jack--driving")).sort();
    const driving = Object.keys(fresh).filter((k) => sources.has(k)).sort();
    drivingSeen += driving.length;
    run.check(marked(fresh).join() === driving.join() && marked(back).join() === driving.join(),
      `by the ${tab === "fx" ? "FX" : "Voice"} tab, the console's source jacks marked driving are those routes start at ` +
      `(${name}: ${driving.join(", ") || "none"}; built anew ${marked(fresh).join(", ") || "none"}; kept ${marked(back).join(", ") || "none"})`);
    const moved = differences(before, fresh);
    const wrong = differences(back, fresh);
    run.check(broughtBack && wrong.length === 0 && Object.keys(back).length === Object.keys(fresh).length &&
      ["cutoff", "outa_level"].every((id) => moved.includes(id)) && moved.some((k) => !paramKeys.has(k)),
      `by the ${tab === "fx" ? "FX" : "Voice"} tab, the kept Voice console comes back showing every control, jack and mod row as a build draws them ` +
      `(${broughtBack ? "kept" : "built anew"}; ${moved.length} of ${Object.keys(fresh).length} changed meanwhile, ` +
      `${moved.filter((k) => !paramKeys.has(k)).length} of them jacks or mod rows${wrong.length ? `; differ: ${describe(back, fresh, wrong)}` : ""})`);
  }
  run.check(drivingSeen > 0, `the patches stepped through drive ${drivingSeen} of the console's source jacks`);
});
