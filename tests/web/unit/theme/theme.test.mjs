import assert from "node:assert/strict";
import { test } from "node:test";

import { startupTheme } from "../../../../web/src/theme/theme.js";

test("start-up theme: a stored theme wins, else the system's preference", () => {
  const cases = [
    [null, true, "light"],
    [null, false, "dark"],
    ["dark", true, "dark"],
    ["light", false, "light"],
    ["purple", true, "light"],
  ];
  for (const [stored, prefersLight, theme] of cases) assert.equal(startupTheme(stored, prefersLight), theme);
});
