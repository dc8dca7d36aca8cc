// The page's storage, guarded. It is the plug-in's (the bridge's window.velorinStorage), never the
// browser's own storage of the page's origin, which whoever held the editor's port before could have
// read and written. Without it (the page outside the plug-in), or when it throws (full), reads are
// empty and writes are ignored, so the page always starts. The plug-in answers each change once it
// is on disk; writeStoredKept waits for that answer, and a change it could not keep reads again as
// it was.

function store() {
  try {
    return globalThis.velorinStorage || null;
  } catch {
    return null;
  }
}

// The stored text of a key, or null.
export function readStored(key) {
  try {
    const s = store();
    return s ? s.getItem(key) : null;
  } catch {
    return null;
  }
}

// Stores text under a key; returns whether it was stored.
export function writeStored(key, text) {
  try {
    const s = store();
    if (!s) return false;
    s.setItem(key, String(text));
    return true;
  } catch {
    return false;
  }
}

const errorText = (err) => String((err && err.message) || err || "unknown error");

// Stores text under a key and gives a promise of {ok, error}: ok once the plug-in has it on disk.
// A storage that does not answer (outside the plug-in) keeps what it takes at once.
export function writeStoredKept(key, text) {
  let kept;
  try {
    const s = store();
    if (!s) return Promise.resolve({ ok: false, error: "the editor's storage is not available" });
    s.setItem(key, String(text));
    if (typeof s.whenKept !== "function") return Promise.resolve({ ok: true, error: "" });
    kept = Promise.resolve(s.whenKept(key));
  } catch (err) {
    return Promise.resolve({ ok: false, error: errorText(err) });
  }
  return kept.then(
    (r) => ({ ok: r?.ok === true, error: r?.ok === true ? "" : errorText(r?.error) }),
    (err) => ({ ok: false, error: errorText(err) }),
  );
}

// {saving, reason, notices}: whether changes are being kept, why not, and what the player must be
// told once. A storage that does not say is taken to be saving.
export function storageStatus() {
  try {
    const s = store();
    const st = s && typeof s.status === "function" ? s.status() : null;
    if (st && typeof st === "object") {
      return {
        saving: st.saving !== false,
        reason: typeof st.reason === "string" ? st.reason : "",
        notices: Array.isArray(st.notices) ? st.notices.filter((n) => typeof n === "string" && n !== "") : [],
      };
    }
  } catch {
    // As below.
  }
  return { saving: true, reason: "", notices: [] };
}

export function removeStored(key) {
  try {
    const s = store();
    if (s) s.removeItem(key);
  } catch {
    // Nothing to do: the key stays, as storage that cannot be written would keep it.
  }
}

// Strict boolean preferences: one that defaults on is off only for "0"; one that defaults off is
// on only for "1".
export function readFlag(key, defaultOn) {
  const text = readStored(key);
  return defaultOn ? text !== "0" : text === "1";
}

export function writeFlag(key, on) {
  return writeStored(key, on ? "1" : "0");
}
