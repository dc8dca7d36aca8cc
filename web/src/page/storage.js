// The web view's local storage, guarded: a browser without storage, or one whose storage throws
// (full, disabled, sandboxed), reads as empty and ignores writes, so the page always starts.

function store() {
  try {
    return globalThis.localStorage || null;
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
