// The page script. Each import below evaluates one part of the page; this module then starts the
// page in a fixed order before the plug-in's first call arrives.

import { installHostBridge } from "./bridge/host-bridge.js";
import { closeEnumChoiceMenu, choiceMenuHost, choiceMenuOpener, repositionChoiceMenu } from "./kit/choice-menu.js";
import { $ } from "./page/dom.js";
import { hooks } from "./page/hooks.js";
import { FACTORY_BANK } from "./library/factory-bank.js";
import "./library/library-page.js";
import { initTheme, wireThemeToggle } from "./theme/theme.js";
import { installTitleRowCues } from "./layout/title-row.js";
import { loadKnobWheelEdits } from "./kit/wheel-pref.js";
import "./layout/master-rail.js";
import "./layout/sections.js";
import "./kit/combiner-formula.js";
import "./kit/model-gates.js";
import "./kit/tape-mode-ui.js";
import "./patch/patch-surface.js";
import "./displays/live.js";
import "./displays/scope-panel.js";
import "./displays/output-meter.js";
import "./displays/mod-display.js";
import "./displays/perf-canvases.js";
import "./displays/perf-editors.js";
import "./displays/map-editor.js";
import "./displays/filter-curve.js";
import "./displays/wave-pictures.js";
import "./displays/fx-viz.js";
import "./displays/reverb-viz.js";
import "./effects/chain-editor.js";
import "./effects/reverb-console.js";
import "./settings/patch-prefs.js";
import "./settings/preferences.js";
import "./undo/undo-buttons.js";
import "./keyboard/keyboard-dock.js";

function redrawFloating() {
  hooks.renderCables();
  hooks.repositionFloatingPanels();
  repositionChoiceMenu();
}

function onEachFrame(fn) {
  let pending = false;
  const schedule = globalThis.requestAnimationFrame || ((cb) => setTimeout(cb, 0));
  return () => {
    if (pending) return;
    pending = true;
    schedule(() => {
      pending = false;
      fn();
    });
  };
}

function isInside(node, target) {
  return Boolean(node && target && node.contains(target));
}

function startPage() {
  installHostBridge(window);
  hooks.startDisplayLoops();
  hooks.renderPageTabs(0);

  window.addEventListener("resize", redrawFloating);
  const pane = $("controls-pane");
  if (pane) pane.addEventListener("scroll", onEachFrame(redrawFloating), { passive: true });

  document.addEventListener("pointermove", (e) => {
    if (hooks.patchDragActive()) hooks.movePatchDrag(e.clientX, e.clientY);
  });
  document.addEventListener("pointerup", (e) => {
    if (hooks.patchDragActive()) hooks.endPatchDragAt(e.clientX, e.clientY);
  });
  document.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    if (!hooks.cancelPatchDrag() && !hooks.patchMenuOpen()) hooks.closeAttenuverter();
    hooks.closePatchMenu();
    closeEnumChoiceMenu(true);
  });
  document.addEventListener("pointerdown", (e) => {
    if (!isInside(choiceMenuHost(), e.target) && !isInside(choiceMenuOpener(), e.target)) closeEnumChoiceMenu(false);
  }, true);
  document.addEventListener("pointerdown", (e) => {
    if (!isInside($("patch-menu"), e.target)) hooks.closePatchMenu();
  }, true);
  document.addEventListener("pointerdown", (e) => {
    if (!isInside($("patch-attenuverter"), e.target)) hooks.closeAttenuverter();
  }, true);

  loadKnobWheelEdits();
  hooks.initPatchMode();
  hooks.initUndoButtons();
  installTitleRowCues();
  document.addEventListener("keydown", (e) => hooks.handleHistoryKey(e));

  initTheme();
  wireThemeToggle();

  hooks.initPagePreferences();
  hooks.presetStoreInit();
  hooks.presetAdoptFactoryBank(FACTORY_BANK);
  hooks.initHeaderPatchControls();
  hooks.refreshPatchChip();
}

startPage();
