// Loading a library row into the panel. A row listed without its values waits for its file and
// loads when it arrives. DOM-free.

import { notePatchLoaded } from "./identity.js";
import { presetApply } from "./apply.js";
import { requestPatchFile } from "./file-store.js";
import { libraryView } from "./library-state.js";
import { presetRowById, rowExpansion } from "./library-rows.js";
import { presetCapture } from "./snapshot.js";
import { files } from "./store-state.js";

// The loaded row with its expansion report, or null (no such row, or its file is still coming).
export function presetLoad(id) {
  const row = presetRowById(id);
  if (!row) return null;
  if (row.stub) {
    files.pendingLoadId = row.id;
    requestPatchFile(row);
    return null;
  }
  files.pendingLoadId = "";
  const snapshot = rowExpansion(row);
  presetApply(snapshot);
  // The panel as it now stands is the baseline, so a value clamped on the way in is no edit.
  notePatchLoaded(row.name, presetCapture(), { id: row.id });
  libraryView.patchLoaded(row);
  const report = snapshot.report;
  if (report.migrationWarnings.length) {
    libraryView.browserMessage("Some legacy settings could not be carried over: " + report.migrationWarnings.join("; "), "error");
  }
  const unknown = [...report.unknownIds, ...report.unknownLabels];
  if (unknown.length) console.log(`Patch "${row.name}": ${unknown.length} unknown parameters or labels: ${unknown.join(", ")}`);
  return { ...row, report };
}
