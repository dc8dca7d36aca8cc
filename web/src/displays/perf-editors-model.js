// The small performance editors' rules: the step sequencer's cells and the tuning picker's sorting
// of chosen files by extension. DOM-free.

function extensionOf(name) {
  const m = /\.([^.]+)$/.exec(String(name));
  return m ? m[1].toLowerCase() : "";
}

// files: [{name, text}], in any order. The message to send, or null when there is no scale.
export function tuningRequestFor(files) {
  const by = new Map();
  for (const f of files) {
    const ext = extensionOf(f.name);
    if ((ext === "scl" || ext === "kbm" || ext === "tun") && !by.has(ext)) by.set(ext, f);
  }
  const scl = by.get("scl");
  const kbm = by.get("kbm");
  const tun = by.get("tun");
  if (scl) return { type: "loadScl", text: scl.text, kbm: kbm ? kbm.text : null, file: scl.name };
  if (tun) return { type: "loadTun", text: tun.text, file: tun.name };
  return null;
}

export function tuningResultStatus(msg) {
  if (msg && msg.ok) {
    const name = String(msg.name ?? "");
    return { text: name, title: `${name} — loaded from ${msg.file || "a file"}. Set Scale to FILE to hear it.`, bad: false };
  }
  return { text: "could not read that file", title: `${(msg && msg.file) || "That file"} did not parse; the previous tuning is still in use.`, bad: true };
}

export const SEQ_MATRIX_ROWS = Object.freeze([
  ["action", "Action"], ["semi", "Transpose"], ["vel", "Velocity"], ["gate", "Gate"], ["ratchet", "Ratchet"], ["prob", "Chance"], ["mod", "Mod CV"],
].map(([key, label]) => Object.freeze({ key, label })));
export const SEQ_MATRIX_STEPS = 16;

export function seqStepId(rowKey, step) {
  return `arp_step_${rowKey}_${step}`;
}
