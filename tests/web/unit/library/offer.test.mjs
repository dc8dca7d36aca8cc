// The factory-update offer to a patch saved from a shipped one that has changed since.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { presetAdoptFactoryBank } from "../../../../web/src/library/factory-adopt.js";
import { identity } from "../../../../web/src/library/identity.js";
import { lib, setLibraryView } from "../../../../web/src/library/library-state.js";
import { presetLoad } from "../../../../web/src/library/loading.js";
import { noteOfferAfterLoad, presetOfferAnswer, presetOfferState } from "../../../../web/src/library/offer.js";
import { presetSave } from "../../../../web/src/library/save.js";
import { setActiveStore } from "../../../../web/src/library/store-state.js";
import { fileStore } from "../../../../web/src/library/file-store.js";
import { bank, freshLibrary, shipped } from "../support/library.mjs";

let posted;
beforeEach(() => {
  posted = freshLibrary({ bank: bank([shipped("warm-pad", { cutoff: 900 }, { name: "Warm Pad" })]) });
  setActiveStore(fileStore);
  setLibraryView({ patchLoaded: noteOfferAfterLoad });
});

function saveFromShipped() {
  presetLoad("factory:warm-pad");
  const mine = presetSave({ name: "Mine" });
  lib.presetStore[0].madeWith = "1.2.0";
  return mine;
}

test("a changed shipped parent is offered once; keep mine is remembered against the new hash", () => {
  saveFromShipped();
  presetLoad("p-none");
  presetLoad(lib.presetStore[0].id);
  assert.equal(presetOfferState(), null, "no offer while the shipped patch is as it was");
  presetAdoptFactoryBank(bank([shipped("warm-pad", { cutoff: 950 }, { name: "Warm Pad" })]));
  presetLoad(lib.presetStore[0].id);
  const offer = presetOfferState();
  assert.equal(offer.text, '"Mine" is based on "Warm Pad", and the factory version has changed since Velorin 1.2.0.');
  posted.length = 0;
  assert.equal(presetOfferAnswer("mine"), true);
  assert.deepEqual(posted.map((m) => m.type), ["writeFavorites"]);
  assert.equal(posted[0].acknowledged[lib.presetStore[0].id], lib.factoryStore[0].hash);
  assert.equal(identity.loadedPatchName, "Mine");
  presetLoad(lib.presetStore[0].id);
  assert.equal(presetOfferState(), null);
});

test("load the factory version loads the shipped patch and leaves the player's file alone", () => {
  saveFromShipped();
  presetAdoptFactoryBank(bank([shipped("warm-pad", { cutoff: 950 }, { name: "Warm Pad" })]));
  presetLoad(lib.presetStore[0].id);
  lib.presetStore[0].madeWith = "";
  noteOfferAfterLoad(lib.presetStore[0]);
  assert.match(presetOfferState().text, /has changed\.$/);
  const writes = posted.filter((m) => m.type === "writePatch").length;
  presetOfferAnswer("factory");
  assert.equal(identity.loadedPatchId, "factory:warm-pad");
  assert.equal(posted.filter((m) => m.type === "writePatch").length, writes);
});
