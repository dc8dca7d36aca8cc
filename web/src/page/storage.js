// The page's storage, guarded. It is the plug-in's (the bridge's window.velorinStorage), never the
// browser's own storage of the page's origin, which whoever held the editor's port before could have
// read and written. Without it (the page outside the plug-in), or when it throws (full), reads are
// empty and writes are ignored, so the page always starts.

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
