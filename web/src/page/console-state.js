// What the modules hold of the built console (its elements by id, their pictures, their pending
// draws): a page switch may put the built Voice console aside and bring it back later, and while it
// is aside the modules serve the page on show. Each module lends its holdings here once, at load.

const keepers = [];

// take() hands over what the module holds of the console and lets go of it (the next build starts
// empty); it returns the function that puts it back.
export function keepWithConsole(take) {
  if (typeof take !== "function") throw new Error("keepWithConsole needs a function");
  keepers.push(take);
}

// Maps, sets and arrays: their entries handed over, put back in place.
export function keepCollectionsWithConsole(...collections) {
  for (const c of collections) {
    keepWithConsole(() => {
      if (Array.isArray(c)) {
        const items = c.splice(0, c.length);
        return () => c.splice(0, c.length, ...items);
      }
      const entries = [...c];
      c.clear();
      return () => {
        c.clear();
        if (c instanceof Map) for (const [k, v] of entries) c.set(k, v);
        else for (const v of entries) c.add(v);
      };
    });
  }
}

// What every module holds of the console, handed over; the function returned puts it all back.
export function takeConsoleState() {
  const restores = keepers.map((take) => take());
  return () => {
    for (const restore of restores) restore();
  };
}
