// The reverb's rail as a console: its title row with the meter and switches, the algorithm as a
// row of pills with the lit one's description, the three pictures, and the controls in bracketed
// groups, ordered so that two short groups share a row.

import { registerAfterWrite, setParam } from "../bridge/params.js";
import { defsById, state } from "../bridge/registry.js";
import { AUREL_MODE_ID } from "../displays/reverb-model.js";
import { registerControl } from "../kit/control-registry.js";
import { builtCtlById } from "../layout/built.js";
import { buildModule } from "../layout/module.js";
import { keepWithConsole } from "../page/console-state.js";
import { el, setAttrIfChanged, setTextIfChanged } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import { captionOf } from "../vocab/labels.js";
import { reverbModeDescription } from "../vocab/reverb-modes.js";
import { controlTitle } from "../vocab/tooltips.js";

const p = (s) => `plate_aurel_${s}`;
const REVERB_GROUPS = Object.freeze([
  { label: "Space", ids: ["plate_decay", "plate_size", p("predelay"), p("predelay_sync"), p("predelay_note"), p("early_late"), "plate_diffusion", p("shape")] },
  { label: "Motion", ids: [p("mod_depth"), p("mod_rate"), p("randomness")] },
  { label: "Tone", ids: ["plate_damping", p("tone"), p("bass_decay"), p("crossover"), p("treble_decay"), p("low_cut"), p("high_cut")] },
  { label: "Output", ids: ["plate_fx_bus", "plate_mix", "plate_width", p("wet_gain"), p("output")] },
  { label: "Shimmer", ids: [p("shimmer"), p("shim_pitch"), p("shim_pitch2"), p("shim_scale"), p("shim_tone"), p("shim_jitter"), p("shim_delay"), p("shim_sync"), p("shim_note")] },
  { label: "Dynamics", ids: [p("drive"), p("clarity"), p("clarity_mode"), p("duck"), p("duck_thresh"), p("duck_attack"), p("duck_release"), p("duck_spectral"), p("duck_freq")] },
]);

const consoleView = { pills: [], description: null };
keepWithConsole(() => {
  const kept = { ...consoleView };
  Object.assign(consoleView, { pills: [], description: null });
  return () => Object.assign(consoleView, kept);
});

function modeIndex() {
  return Math.round(Number(state.values[AUREL_MODE_ID]));
}

// Lights the pill of the current algorithm and shows its description.
function refreshAurelModeUi() {
  const mode = modeIndex();
  consoleView.pills.forEach((pill, i) => {
    const on = i === mode;
    pill.classList.toggle("active", on);
    setAttrIfChanged(pill, "aria-checked", String(on));
    pill.tabIndex = on || (i === 0 && !(mode >= 0 && mode < consoleView.pills.length)) ? 0 : -1;
  });
  const text = reverbModeDescription(mode);
  if (consoleView.description) setTextIfChanged(consoleView.description, text);
}

// The algorithm's control: one pill per choice, the current one lit.
function buildModePills(d) {
  const names = Array.isArray(d.choices) ? d.choices.map(String) : [];
  const group = el("div", { class: "reverb-modes", role: "radiogroup", "aria-label": captionOf(d), "data-param": d.id, title: controlTitle(d) });
  const pills = names.map((name, i) => {
    const pill = el("button", { type: "button", class: "reverb-mode-pill", role: "radio", "aria-checked": "false", text: name });
    pill.addEventListener("click", () => {
      setParam(d, i);
    });
    pill.addEventListener("keydown", (e) => {
      const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
      if (!step) return;
      e.preventDefault();
      const next = (i + step + names.length) % names.length;
      setParam(d, next);
      consoleView.pills[next]?.focus();
    });
    return pill;
  });
  group.append(...pills);
  group.refresh = refreshAurelModeUi;
  consoleView.pills = pills;
  registerControl(d.id, group);
  builtCtlById.set(d.id, group);
  return group;
}

// The reverb rail: the generic rail built with the console's groups, then the algorithm's pills
// and description under its title row.
export function buildReverbConsole(group, resolved) {
  const present = new Set(resolved.ids);
  const ordered = [];
  for (const g of REVERB_GROUPS) for (const id of g.ids) if (present.has(id)) ordered.push(id);
  for (const id of resolved.ids) if (!ordered.includes(id) && id !== AUREL_MODE_ID) ordered.push(id);
  const root = buildModule({ ...group, clusters: REVERB_GROUPS }, ordered, resolved.toggles, resolved.head.filter((id) => id !== AUREL_MODE_ID));
  root.classList.add("reverb-console");
  consoleView.pills = [];
  consoleView.description = null;
  const d = defsById.get(AUREL_MODE_ID);
  if (d && present.has(AUREL_MODE_ID)) {
    const description = el("p", { class: "reverb-mode-text" });
    consoleView.description = description;
    const block = el("div", { class: "reverb-mode-row" }, el("span", { class: "reverb-mode-label", text: captionOf(d) }), buildModePills(d), description);
    const head = root.querySelector(":scope > .module-head");
    head ? head.after(block) : root.prepend(block);
    refreshAurelModeUi();
  }
  return root;
}

registerAfterWrite("reverbMode", (id) => {
  if (id === AUREL_MODE_ID) refreshAurelModeUi();
});

provideHooks({ buildReverbConsole });
