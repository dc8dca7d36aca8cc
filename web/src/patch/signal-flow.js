// The signal-flow overlay's model: which module rails carry the sound now. The path is never
// drawn from a fixed picture: each stage names the parameter that decides whether it carries
// signal, and the verdicts are taken from the live values every time. DOM-free.

import { defsById, valueOf } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { MOD_SOURCE_JACKS } from "./mod-tables.js";
import { depthIdOf } from "./route-mirror.js";

const above = (id) => ({ kind: "above", id });
const toggle = (id) => ({ kind: "toggle", id });
const ALWAYS = Object.freeze({ kind: "always" });
const modulates = (normalled = []) => ({ kind: "modulates", normalled });

// The stages in the engine's audio order.
export const FLOW_BASE = Object.freeze([
  ...[1, 2, 3, 4].map((n) => [`osc${n}`, above(`osc${n}_level`)]),
  ["noise", above("noise_level")],
  ["extin", { kind: "route", id: "ext_route", level: "ext_level" }],
  ["mix", ALWAYS],
  ["ring", above("ring_mix")],
  ["outa", above("outa_level")],
  ["outb", above("outb_level")],
  ["shape", above("shape_mix")],
  ["filter", ALWAYS],
  ["filter2", { kind: "filter2" }],
  ["env1", ALWAYS],
  ["env2", modulates(["env_to_cutoff", "filter2_env_to_cutoff"])],
  ["env3", modulates()],
  ...["lfo1", "lfo2", "lfo3", "ramp1", "sh", "slew1", "slew2", "vca1", "vca2", "macros", "mapgen"].map((rail) => [rail, modulates()]),
  ...["wah", "stomp", "amp", "cab", "comp", "eq", "fat", "modfx", "tape", "plate"].map((rail) => [rail, toggle(`${rail}_on`)]),
  ["fxout", ALWAYS],
].map(([rail, rule]) => Object.freeze({ rail, rule })));

// Where the second shaper sits for each value of shape2_pos: pre, post, feedback.
export const FLOW_SHAPE2_AFTER = Object.freeze(["shape", "filter2", "extin"]);
export const FLOW_MASTER_ALWAYS = true;
export const FLOW_CHIP_SEPARATOR = "›";

const has = (id) => defsById.has(id);

function railModulates(rail) {
  return slotRoutes.some((r, slot) => r && MOD_SOURCE_JACKS[r.sourceIdx]?.rail === rail && valueOf(depthIdOf(slot)) !== 0);
}

// {on, why, missing: [ids]} for one stage.
export function flowStageState(stage) {
  const { rule, rail } = stage;
  const missing = (ids) => {
    const gone = ids.filter((id) => !has(id));
    return gone.length ? { on: false, why: `${gone.join(", ")} is not in this build`, missing: gone } : null;
  };
  switch (rule.kind) {
    case "always":
      return { on: true, why: "always in the path", missing: [] };
    case "above": {
      const gone = missing([rule.id]);
      if (gone) return gone;
      const v = valueOf(rule.id);
      return { on: v > 0, why: `${rule.id} = ${v}`, missing: [] };
    }
    case "toggle": {
      const gone = missing([rule.id]);
      if (gone) return gone;
      const v = valueOf(rule.id);
      return { on: v >= 0.5, why: `${rule.id} = ${v}`, missing: [] };
    }
    case "route": {
      const gone = missing([rule.id, rule.level]);
      if (gone) return gone;
      const route = Math.round(valueOf(rule.id));
      const level = valueOf(rule.level);
      return { on: route !== 0 && level > 0, why: `${rule.id} = ${route}, ${rule.level} = ${level}`, missing: [] };
    }
    case "filter2": {
      const gone = missing(["filter_routing"]);
      if (gone) return gone;
      const routing = Math.round(valueOf("filter_routing"));
      return { on: routing !== 0, why: `filter_routing = ${routing}`, missing: [] };
    }
    case "modulates": {
      const lit = rule.normalled.find((id) => has(id) && valueOf(id) !== 0);
      if (lit) return { on: true, why: `${lit} = ${valueOf(lit)}`, missing: [] };
      if (railModulates(rail)) return { on: true, why: `routed from ${rail} at non-zero depth`, missing: [] };
      return { on: false, why: `nothing routed from ${rail} at non-zero depth`, missing: [] };
    }
    default:
      return { on: false, why: "unknown rule", missing: [] };
  }
}

// The stages with the second shaper spliced in after the rail its position names.
export function flowStages() {
  const stages = [...FLOW_BASE];
  if (!has("shape2_mix")) return stages;
  const shape2 = Object.freeze({ rail: "shape2", rule: above("shape2_mix") });
  const after = FLOW_SHAPE2_AFTER[Math.round(valueOf("shape2_pos"))];
  const at = stages.findIndex((s) => s.rail === after);
  if (at < 0) stages.push(shape2);
  else stages.splice(at + 1, 0, shape2);
  return stages;
}

// railInfo(rail) -> {title, page} or null for a rail the page does not know; allRails: every rail
// key the page has.
export function signalFlowModel(railInfo = () => null, allRails = []) {
  const stages = flowStages().map((s) => {
    const info = railInfo(s.rail);
    const verdict = flowStageState(s);
    return {
      rail: s.rail, title: info ? info.title : s.rail, page: info ? info.page : "", on: verdict.on, why: verdict.why,
      missing: verdict.missing, known: Boolean(info),
    };
  });
  const path = stages.filter((s) => s.on).map((s) => s.rail);
  const lit = new Set(path);
  return {
    stages,
    path,
    order: stages.map((s) => s.rail),
    unknownRails: stages.filter((s) => !s.known).map((s) => s.rail),
    missingParams: [...new Set(stages.flatMap((s) => s.missing))],
    dimmed: allRails.filter((rail) => !lit.has(rail)),
  };
}

// The flow bar's chips: the lit stages' titles, then "Master".
export function flowChips(model) {
  const chips = model.stages.filter((s) => s.on).map((s) => s.title);
  if (FLOW_MASTER_ALWAYS) chips.push("Master");
  return chips;
}
