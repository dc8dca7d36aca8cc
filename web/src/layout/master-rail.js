// The chrome every page shows: the master strip (Volume and the output meter), the title row's
// Pan and Spread, the voice-global band with its PITCH cluster and LED features, VCA 2's "On" dot
// and the envelope sockets seated into the two VCA Volume knobs.

import { registerAfterWrite } from "../bridge/params.js";
import { defsById, state } from "../bridge/registry.js";
import { SOURCE_UNDER_LABEL, controlKindFor } from "../kit/control-kind.js";
import { makeKnob } from "../kit/knob.js";
import { makeControl, makeParamToggle } from "../kit/make-control.js";
import { $, el } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { BAND_KEEP_TOGETHER, MASTER_TOGGLE_IDS, masterHostFor, resolveMaster } from "../vocab/master.js";
import { bandGroup } from "./band.js";
import { builtCtlById, moduleEls } from "./built.js";
import { outbEngaged } from "./chrome-laws.js";
import { WARMTH_ID, forgetWarmthArc, installWarmthArc } from "./warmth-arc.js";

export function buildBandMasterCluster(band) {
  const cluster = el("section", { class: "strip-cluster strip-cluster--master control-module", "data-family": "util", "data-rail": "master" },
    el("h3", { class: "module-title", text: "PITCH" }),
    el("div", { class: "module-knobs" }));
  band.append(cluster);
  return cluster;
}

// A source selector that is printed as the caption of a depth knob the header also draws.
function foldedIntoDepth(id, ids) {
  for (const [depth, row] of SOURCE_UNDER_LABEL) {
    if (row.src === id && ids.includes(depth)) return true;
  }
  return false;
}

function headerControl(d) {
  if (MASTER_TOGGLE_IDS.has(d.id)) return makeParamToggle(d);
  if (d.id === WARMTH_ID && controlKindFor(d) === "knob") return makeKnob(d, undefined, { warmth: true });
  return makeControl(d);
}

export function buildMasterRail() {
  forgetWarmthArc();
  const out = $("master-out");
  const band = $("perf-band");
  const strip = $("master-strip");
  // Same elements on every build: lifted out before the band is emptied, seated again below.
  const cables = $("patch-mode-toggle");
  const tools = $("header-tools");
  cables?.remove();
  tools?.remove();
  out?.replaceChildren();
  band?.replaceChildren();
  const cluster = band ? buildBandMasterCluster(band) : null;
  const clusterRow = cluster?.querySelector(".module-knobs");
  if (strip) strip.replaceChildren(el("h3", { class: "module-title master-strip-title", text: "MASTER" }));

  const order = [...defsById.keys()];
  const ids = resolveMaster(order, (id) => defsById.has(id));
  let fader = null;
  for (const id of ids) {
    if (foldedIntoDepth(id, ids)) continue;
    const d = defsById.get(id);
    const ctl = headerControl(d);
    builtCtlById.set(id, ctl);
    hooks.registerDestAnchor(id, ctl);
    const where = masterHostFor(id, { strip: Boolean(strip), band: Boolean(band) });
    if (where === "strip") {
      ctl.classList.add("master-fader");
      strip.append(ctl);
      fader = ctl;
    } else if (where === "pitch") {
      clusterRow.append(ctl);
    } else if (where === "band") {
      const group = BAND_KEEP_TOGETHER.get(id);
      (group ? bandGroup(band, group) : band).append(ctl);
    } else if (out) {
      out.append(ctl);
    }
    if (id === WARMTH_ID && ctl.classList.contains("knob-cell")) installWarmthArc(ctl);
  }

  const seat = band ? bandGroup(band, "toggles") : out;
  if (seat && cables) seat.append(cables);
  if (seat && tools) seat.append(tools);

  const meter = hooks.buildOutputMeter() || el("div", { class: "output-meter output-meter--slot" });
  if (strip) {
    if (fader) fader.after(meter);
    else strip.append(meter);
  } else if (cluster) {
    cluster.append(meter);
  } else if (out) {
    out.append(meter);
  }
  hooks.buildPerfBar();
}

// VCA 2's "On" dot: lit while the second output is in the voice's graph. It writes nothing.
export const OUTB_LED_TITLE = "Lit while VCA 2 is engaged — its Volume is above 0, or its In socket has been moved off NORM. At Volume exactly 0 the whole second output is out of the voice's graph and costs nothing.";

export function installOutbLed() {
  const rail = moduleEls.get("outb");
  const head = rail?.querySelector(".module-head");
  if (!head) return;
  const dot = el("span", { class: "outb-led", title: OUTB_LED_TITLE }, el("span", { class: "led" }), "On");
  const title = head.querySelector(".module-title");
  if (title) title.after(dot);
  else head.prepend(dot);
  applyOutbLed();
}

export function applyOutbLed() {
  const dot = moduleEls.get("outb")?.querySelector(".outb-led");
  if (!dot) return;
  dot.classList.toggle("active", outbEngaged(state.values.outb_level, state.values.outb_in));
}

registerAfterWrite("outputBLed", (id) => {
  if (id === "outb_level" || id === "outb_in") applyOutbLed();
});

// The envelope selector of each VCA leaves the title row and becomes the first socket beside
// that VCA's Volume knob.
const VCA_ENV_SEATS = [["outa", "outa_env", "outa_level"], ["outb", "outb_env", "outb_level"]];

export function seatVcaEnvInputs() {
  for (const [rail, envId, levelId] of VCA_ENV_SEATS) {
    if (!moduleEls.has(rail)) continue;
    const triple = hooks.socketTripleOf(levelId);
    const cell = builtCtlById.get(envId);
    if (!triple || !cell || !cell.isConnected || triple.firstElementChild === cell) continue;
    triple.prepend(cell);
    cell.classList.remove("ctl--head");
    cell.classList.add("ctl--env-input");
  }
}
