// Waiting for what the page or the host reaches in its own time. A check reads the state again
// until it holds, for as long as a busy machine may take (CI runs on one); a fixed pause would pass
// or fail by the load. Used by the browser tests through harness.mjs and by editor_page_e2e.mjs.
//
//   run.check(await eventually(async () => (await text(page)).includes("saved")), "it says saved");
//   const m = await eventually(() => measure(page), (v) => v.frames >= 30);  // the last reading

// How long a state may take to come: far beyond what it needs on an idle machine.
export const PATIENCE_MS = 60000;

// Reads until `holds(value)` is true or the patience runs out, and returns the last value read;
// with no `holds`, the value itself must be truthy.
export async function eventually(read, holds = Boolean, { ms = PATIENCE_MS, every = 50 } = {}) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (holds(value) || Date.now() >= end) return value;
    await new Promise((resolve) => setTimeout(resolve, every));
  }
}

// As eventually(), for a state the rest of a test needs: throws, naming it (and what `seen` reads
// then), when it does not come.
export async function until(test, what, { ms = PATIENCE_MS, seen } = {}) {
  const got = await eventually(test, Boolean, { ms });
  if (!got) throw new Error(`timed out waiting until ${what}${seen ? ` (${await seen()})` : ""}`);
  return got;
}
