// Captions that name another parameter's value, refreshed when that parameter is written:
// source-menu captions by source selector id, tuning-mode captions by tune-mode id.

import { registerAfterWrite } from "../bridge/params.js";
import { keepCollectionsWithConsole } from "../page/console-state.js";

export const sourceLabelRefreshers = new Map();
export const tuningModeLabelRefreshers = new Map();
keepCollectionsWithConsole(sourceLabelRefreshers, tuningModeLabelRefreshers);

registerAfterWrite("sourceLabels", (id) => sourceLabelRefreshers.get(id)?.());
registerAfterWrite("tuningModeLabels", (id) => tuningModeLabelRefreshers.get(id)?.());
