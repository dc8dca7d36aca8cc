// What the page tells the player about its storage, which the plug-in keeps on disk: that changes
// are not being kept and why, and once each, what the plug-in had to set aside. DOM-free.

// The banner for the state {saving, reason, notices} (fallback: the patch folder cannot be written,
// so saved patches are kept in that storage too), or null when there is nothing to say.
export function storageBanner(state, fallback) {
  const lines = [];
  if (state.saving === false) {
    const what = fallback ? "Settings and the patches saved in this window are" : "Settings are";
    const why = state.reason ? `: ${state.reason}` : "";
    lines.push(`${what} not being saved${why}. What you change now lasts only until the editor closes.`);
  }
  for (const notice of state.notices ?? []) lines.push(notice);
  if (lines.length === 0) return null;
  return { badge: state.saving === false ? "NOT SAVED" : "SETTINGS", lines, failing: state.saving === false };
}

// The state after the storage's event {saving, reason, notice}: a new failure or notice shows the
// banner again after the player closed it.
export function adoptStorageEvent(state, detail) {
  const d = detail && typeof detail === "object" ? detail : {};
  const saving = d.saving !== false;
  const reason = typeof d.reason === "string" ? d.reason : "";
  const notice = typeof d.notice === "string" && d.notice !== "" ? d.notice : "";
  const failedAnew = !saving && (state.saving !== false || state.reason !== reason);
  return {
    saving,
    reason,
    notices: notice ? [...(state.notices ?? []), notice] : state.notices ?? [],
    dismissed: state.dismissed === true && !failedAnew && !notice,
  };
}
