// Jack keys and what they name, and whether a cable between two of them may become a route.
// Keys: "src:<source>", "dst:<destination>", "dst:<destination>:<input>", "anchor:<parameter id>".
// DOM-free.

import { MOD_ROUTE_COUNT, MOD_SOURCES } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { MOD_DESTINATIONS, MOD_DEST_JACKS, MOD_SOURCE_JACKS } from "./mod-tables.js";
import { MAX_ROUTES_PER_DEST, destRoutes, firstFreeSlot } from "./route-mirror.js";
import { destName } from "./route-texts.js";

export const PATCH_PERF_RAIL = "perf";

// Inputs a destination's control shows: its row's count, 1 to 3, else 3.
export function destSocketCount(destIdx) {
  const n = MOD_DEST_JACKS[destIdx]?.sockets;
  return Number.isInteger(n) ? Math.min(MAX_ROUTES_PER_DEST, Math.max(1, n)) : MAX_ROUTES_PER_DEST;
}

// Anchor parameter id -> destination index.
export const DEST_BY_ANCHOR = new Map();
MOD_DEST_JACKS.forEach((row, i) => {
  if (row.anchor && !DEST_BY_ANCHOR.has(row.anchor)) DEST_BY_ANCHOR.set(row.anchor, i);
});

const INDEX = /^(0|[1-9]\d{0,3})$/;

// An "anchor:" key names the next free input of its destination, or its last when all are used.
export function resolveJackKey(key) {
  const text = String(key ?? "");
  if (!text.startsWith("anchor:")) return text;
  const destIdx = DEST_BY_ANCHOR.get(text.slice(7));
  if (destIdx === undefined) return "";
  const socket = Math.min(destRoutes(destIdx).length, destSocketCount(destIdx) - 1);
  return `dst:${destIdx}:${socket}`;
}

// {key, kind, idx, rail, family, name, panel, anchor, socket, bare, audioSrc, audioRate}, or null
// for an unknown key, a retired source, a row without a rail, or a source beyond the name list.
export function jackInfo(key) {
  const parts = resolveJackKey(key).split(":");
  if (parts.length < 2 || !INDEX.test(parts[1])) return null;
  const idx = Number(parts[1]);
  if (parts[0] === "src" && parts.length === 2) {
    const row = MOD_SOURCE_JACKS[idx];
    if (!row || idx >= MOD_SOURCES.length) return null;
    return {
      key: `src:${idx}`, kind: "src", idx, rail: row.rail, family: row.family, name: MOD_SOURCES[idx],
      panel: row.barLabel || MOD_SOURCES[idx], anchor: null, socket: null, bare: Boolean(row.bare),
      audioSrc: row.audioSrc ?? null, audioRate: Boolean(row.audioRate),
    };
  }
  if (parts[0] !== "dst" || parts.length > 3) return null;
  const row = MOD_DEST_JACKS[idx];
  if (!row || !row.rail || idx >= MOD_DESTINATIONS.length) return null;
  let socket = null;
  if (parts.length === 3) {
    if (!/^[0-2]$/.test(parts[2])) return null;
    socket = Number(parts[2]);
  }
  return {
    key: socket === null ? `dst:${idx}` : `dst:${idx}:${socket}`, kind: "dst", idx, rail: row.rail,
    family: row.family, name: MOD_DESTINATIONS[idx], panel: row.panel || MOD_DESTINATIONS[idx], anchor: row.anchor,
    socket, bare: false, audioSrc: null, audioRate: false,
  };
}

// The refusal reason for a cable between two jacks, or "" when it may be patched. replacing: the
// slot whose route the new one replaces (a menu opened on an occupied input), else null.
export function patchValidity(fromKey, toKey, replacing = null) {
  const a = jackInfo(fromKey);
  const b = jackInfo(toKey);
  if (!a || !b) return "no such jack";
  if (a.kind === "src" && b.kind === "src") return "both ends are outputs";
  if (a.kind === "dst" && b.kind === "dst") return "both ends are inputs";
  const src = a.kind === "src" ? a : b;
  const dst = a.kind === "dst" ? a : b;
  const row = MOD_DEST_JACKS[dst.idx];
  if (row.noPlugs) return `${destName(dst.idx)} takes no cable`;
  if (row.retired) return `${destName(dst.idx)} is retired`;
  const held = destRoutes(dst.idx).filter((slot) => slot !== replacing);
  if (held.some((slot) => slotRoutes[slot].sourceIdx === src.idx)) return "already patched";
  const inputs = destSocketCount(dst.idx);
  if (held.length >= inputs) return `all ${inputs} inputs in use`;
  if (replacing === null && firstFreeSlot() < 0) return `matrix full — ${MOD_ROUTE_COUNT}/${MOD_ROUTE_COUNT} routes in use`;
  return "";
}

// The source jacks on a rail's title row, in source order.
export function jacksForRail(rail) {
  const keys = [];
  MOD_SOURCE_JACKS.forEach((row, i) => {
    if (row && row.rail === rail && i < MOD_SOURCES.length) keys.push(`src:${i}`);
  });
  return keys;
}

// What the kit's source lists need of a source: its rate, its kin (the rail without its number;
// the performance sources are one kin) and its colour family.
export function jackSourceInfo(sourceIdx) {
  const row = MOD_SOURCE_JACKS[sourceIdx];
  if (!row) return undefined;
  return { audioRate: Boolean(row.audioRate), kin: row.rail.replace(/\d+$/, ""), family: row.family };
}
