// The engine facts the build writes for the page's tests (tests/web/fixtures/page_fixtures.cpp).
// CTest names the folder in VELORIN_PAGE_FIXTURES; run by hand, the default build's folder is used.

import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../..");
export const fixturesDir = process.env.VELORIN_PAGE_FIXTURES || path.join(root, "build", "page-fixtures");

export function readFixture(name) {
  return JSON.parse(readFileSync(path.join(fixturesDir, name), "utf8"));
}

// The registry array exactly as the plug-in sends it in "ready".
export function registryFixture() {
  return readFixture("registry.json");
}

// The engine's modulation tables: {sources: [{name, audioRate}], destinations: [{name, k, law,
// unit, rate}]}, in enumeration order; rate is "voice", "block", "inert" or "retired".
export function modTablesFixture() {
  return readFixture("mod_tables.json");
}

// The wavetable shapes' partials 0..96 as the engine designs them: [{shape, amplitudes, phases}].
export function wtSpectraFixture() {
  return readFixture("wt-spectra.json");
}

// The cabinet rooms and, per room and microphone, the reflections the engine's room morph is built
// from at 48 kHz: {windowMs, guardMs, maxTaps, rooms: [{name, dims, cab, mic, reflect, taps: [[{key,
// delayMs, gain}], [...]]}]}.
export function cabRoomsFixture() {
  return readFixture("cab-rooms.json");
}
