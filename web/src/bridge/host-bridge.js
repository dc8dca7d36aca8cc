// window.velorinFromHost: the functions the plug-in calls in the page, and the boot from its ready
// payload. Host pushes store what they carry and repaint; they never write back to the plug-in.

import { refreshControl } from "../kit/control-registry.js";
import { hooks } from "../page/hooks.js";
import { noteParamWritten } from "./params.js";
import { adoptRegistry, defsById, setHostInfo, state } from "./registry.js";
import { adoptRoutes, holdRouteReport, releaseRouteReport, routeView, routesKey } from "./routes.js";
import { postToEngine } from "./transport.js";

function isObject(v) {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

export function bootFromHost(payload) {
  const p = isObject(payload) ? payload : {};
  if (isObject(p.host)) {
    setHostInfo(p.host);
    if (Object.hasOwn(p.host, "outputClip")) hooks.setMeterSoftClip(p.host.outputClip !== false);
  }
  adoptRegistry(p.params);
  hooks.refreshTapeModeUi();
  hooks.presetReadBlindAgain();
  adoptRoutes(p.routes);
  routeView.selectedSourceIdx = 0;
  hooks.noteRegistryCount(defsById.size);
  hooks.adoptRegistryForTags();
  hooks.buildSections();
  hooks.pushAnalysisView();
  if (!hooks.adoptPatchIdentity(p.patch)) hooks.identifyLoadedPatch();
  postToEngine({ type: "fxShape" });
  hooks.presetStoreRequestList();
  hooks.scheduleAutomaticUpdateCheck();
}

export function paramsChanged(values) {
  if (!isObject(values)) return;
  for (const [id, value] of Object.entries(values)) {
    if (!defsById.has(id)) continue;
    const v = Number(value);
    if (Number.isNaN(v)) continue;
    // The plug-in reports back what the page itself wrote (a patch load writes every value): what
    // the page holds already is painted already.
    if (state.values[id] === v) continue;
    state.values[id] = v;
    refreshControl(id);
    noteParamWritten(id);
  }
}

export function routesChanged(list) {
  const wait = holdRouteReport(list);
  if (wait > 0) {
    holdUntilReleased(wait);
    return;
  }
  const before = routesKey();
  adoptRoutes(list);
  // The plug-in also reports back the routes the page itself just wrote (a patch load writes all
  // of them): those are painted already.
  if (routesKey() !== before) hooks.patchChanged();
}

let releaseTimer = null;
function holdUntilReleased(wait) {
  if (releaseTimer !== null) return;
  releaseTimer = setTimeout(() => {
    releaseTimer = null;
    const { list, wait: more } = releaseRouteReport();
    if (more) holdUntilReleased(more);
    else if (list !== undefined) routesChanged(list);
  }, wait);
}

export function patchIdentity(patch) {
  if (defsById.size === 0) return;
  if (!hooks.adoptPatchIdentity(patch)) hooks.identifyLoadedPatch();
}

export function analysis(frame) {
  if (isObject(frame)) hooks.adoptAnalysis(frame);
}

const PATCH_LIBRARY_REPLIES = Object.freeze([
  "folderStatus", "patchesListed", "patchRead", "patchWritten",
  "patchDeleted", "favoritesWritten", "patchesMigrated", "factoryExported",
]);

// The whole bridge object. Each function swallows its own errors: a malformed push must never
// leave the plug-in's evaluation with an exception, nor stop the pushes that follow it.
export function makeHostBridge() {
  const library = hooks.presetStoreHostHandlers() || {};
  const table = {
    ready: bootFromHost,
    updateInfo: (info) => hooks.adoptUpdateInfo(info),
    paramsChanged,
    routesChanged,
    patchIdentity,
    mod: (frame) => hooks.adoptModSnapshot(frame),
    arp: (frame) => hooks.adoptArpState(frame),
    heldNotes: (notes) => hooks.adoptHostHeldNotes(notes),
    filterResponse: (reply) => hooks.adoptFilterResponse(reply),
    fxMeters: (payload) => hooks.adoptFxMeters(payload),
    tuning: (result) => hooks.noteTuningResult(result),
    analysis,
  };
  for (const name of PATCH_LIBRARY_REPLIES) {
    const fn = library[name];
    table[name] = typeof fn === "function" ? fn : () => {};
  }
  const bridge = Object.create(null);
  for (const [name, fn] of Object.entries(table)) {
    bridge[name] = (payload) => {
      try {
        fn(payload);
        return true;
      } catch (err) {
        console.error(`velorinFromHost.${name}:`, err);
        return false;
      }
    };
  }
  return bridge;
}

export function installHostBridge(win = globalThis.window) {
  if (win) win.velorinFromHost = makeHostBridge();
}
