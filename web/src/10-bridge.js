// The page's half of the bridge. It sends only through postToEngine, which emits the event
// "velorin" through the page-side bridge object when there is one, and the plug-in reaches it only
// by calling the functions of window.velorinFromHost.

const defsById = new Map();
const state = { values: {} };
const hostInfo = { version: "", format: "" };

let engineTransport = (msg) => {
  const backend = window.__JUCE__ && window.__JUCE__.backend;
  if (backend && typeof backend.emitEvent === "function") backend.emitEvent("velorin", msg);
};

export function setEngineTransport(fn) {
  engineTransport = fn;
}

export function postToEngine(msg) {
  engineTransport(msg);
}

export function adoptRegistry(defs) {
  defsById.clear();
  state.values = {};
  (Array.isArray(defs) ? defs : []).forEach((d, idx) => {
    defsById.set(d.id, { ...d, idx });
    state.values[d.id] = d.value;
  });
}

export function setParam(d, v) {
  const nv = Math.min(d.max, Math.max(d.min, Number(v)));
  state.values[d.id] = nv;
  postToEngine({ type: "setParam", id: d.id, value: nv });
  noteParamWritten(d.id);
  return nv;
}

function bootFromHost(payload) {
  const host = payload && payload.host;
  if (host) {
    hostInfo.version = host.version ? String(host.version) : "";
    hostInfo.format = host.format ? String(host.format) : "";
  }
  adoptRegistry(payload && payload.params);
  pageBooted();
}

function paramsChanged(values) {
  for (const [id, value] of Object.entries(values || {})) {
    if (!defsById.has(id)) continue;
    state.values[id] = value;
    noteParamWritten(id);
  }
}

// Every call the plug-in makes is shown; ready and paramsChanged also change the page's state.
const handlers = { ready: bootFromHost, paramsChanged };
const pushNames = ["ready", "paramsChanged", "routesChanged", "patchIdentity", "heldNotes", "analysis", "mod", "arp",
  "fxMeters", "filterResponse", "tuning", "updateInfo", "folderStatus", "patchesListed", "patchRead",
  "patchWritten", "patchDeleted", "favoritesWritten", "patchesMigrated", "factoryExported"];

window.velorinFromHost = Object.fromEntries(pushNames.map((name) => [name, (payload) => {
  showPush(name, payload);
  if (handlers[name]) handlers[name](payload);
}]));
