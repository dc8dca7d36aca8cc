// A clean patch library for each test: the engine's registry adopted, a recording transport,
// a local storage in memory, and every library table emptied.
import { adoptRegistry } from "../../../../web/src/bridge/registry.js";
import { adoptRoutes } from "../../../../web/src/bridge/routes.js";
import { setEngineTransport } from "../../../../web/src/bridge/transport.js";
import { resetHooks } from "../../../../web/src/page/hooks.js";
import { presetAdoptFactoryBank } from "../../../../web/src/library/factory-adopt.js";
import { identity } from "../../../../web/src/library/identity.js";
import { lib, setLibraryView } from "../../../../web/src/library/library-state.js";
import { files, setActiveStore } from "../../../../web/src/library/store-state.js";
import { presetClearBankReport, presetClearSelection, presetSetFilter, setSoundDesignerMode } from "../../../../web/src/library/banks.js";
import { presetAbReset } from "../../../../web/src/library/ab-compare.js";
import { forgetPendingLoad } from "../../../../web/src/library/guarded-load.js";
import { headerSaveDisarm } from "../../../../web/src/library/header-save.js";
import { noteOfferAfterLoad } from "../../../../web/src/library/offer.js";
import { reseedSaveForm } from "../../../../web/src/library/save-form.js";
import { forgetImportNote } from "../../../../web/src/library/sound-designer.js";
import { autoTagBackfillReset } from "../../../../web/src/library/tag-backfill.js";
import { registryFixture } from "./fixtures.mjs";

export const REGISTRY = registryFixture();

export function memoryStorage(initial = {}) {
  const data = new Map(Object.entries(initial));
  globalThis.velorinStorage = {
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => data.set(k, String(v)),
    removeItem: (k) => data.delete(k),
  };
  return data;
}

const FILES_AT_START = structuredClone({ ...files, writesInFlight: null, deletesInFlight: null });

// Resets everything and returns the list of posted messages.
export function freshLibrary({ registry = true, bank = null } = {}) {
  const posted = [];
  setEngineTransport((m) => posted.push(m));
  resetHooks();
  adoptRegistry(registry ? REGISTRY : []);
  adoptRoutes([]);
  memoryStorage();
  Object.assign(lib, {
    presetStore: [], factoryStore: [], factoryRaw: [], factoryBankVersion: 1, favOverlay: new Map(),
    acknowledged: new Map(), bankFlags: new Map(), userRefused: 0, presetStoreShadowed: [],
  });
  Object.assign(files, structuredClone(FILES_AT_START), { writesInFlight: new Map(), deletesInFlight: new Set() });
  Object.assign(identity, {
    loadedPatchName: null, loadedPatchId: "", loadedPatchBaseline: null, patchEdited: false, patchEditTimer: null,
    loadedPatchUnresolved: false, registryCount: null, patchIdentitySuppress: false, lastPostedPatchIdentity: null,
  });
  setLibraryView({
    redrawBrowser: null, repaintRow: null, paintLoadedLine: null, paintHeaderCluster: null, paintChip: null,
    saveFormWarning: null, browserMessage: null, patchLoaded: null, openBrowser: null, commitEditor: null, writeKept: null,
  });
  setActiveStore(null);
  presetClearSelection();
  presetSetFilter({ text: "", tags: [], categories: [], favoritesOnly: false, bank: "" });
  autoTagBackfillReset();
  setSoundDesignerMode(null);
  presetClearBankReport();
  headerSaveDisarm();
  reseedSaveForm(null);
  presetAbReset();
  forgetPendingLoad();
  noteOfferAfterLoad(null);
  forgetImportNote();
  if (bank) presetAdoptFactoryBank(bank);
  posted.length = 0;
  return posted;
}

// A small shipped bank in the document's own shape.
export function bank(presets, extra = {}) {
  return { schema: "velorin.factory-bank", schemaVersion: 1, presetFormat: 4, presets, ...extra };
}

export function shipped(slug, values = {}, extra = {}) {
  return { id: `factory:${slug}`, format: 12, name: slug, author: "Velorin", tags: ["factory"], values, routes: [], ...extra };
}
