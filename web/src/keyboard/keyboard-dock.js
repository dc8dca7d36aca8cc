// The keyboard dock: plays the instrument from the mouse or a touch screen and lights the keys that
// sound. The Seq page opens it for the player and closes it again when it opened it.

import { postToEngine } from "../bridge/transport.js";
import { modFrames } from "../displays/mod-frames.js";
import { $, el } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import { readStored, writeFlag } from "../page/storage.js";
import {
  KBD_BLACK_H, KBD_KEY_VELOCITY, KBD_NOMINAL_INNER_W,
  changedNotes, heldNoteSet, kbdRangeFor, kbdVelocity, keyLayout, keyLights, keyWidthFor,
  noteName, octaveButtons, rangeLabel, steppedOctave, whiteCount,
} from "./keyboard-model.js";
import { createKeyPlayer } from "./keyboard-play.js";

export const KEYBOARD_OPEN_KEY = "velorin-keyboard-open";

let kbdOctaveStart = null;
let kbdBuilt = null; // {lo, hi, keyW}
let kbdRange = null;
let kbdIsOpen = false;
let kbdAutoOpened = false;
let kbdHeldHostNotes = new Set();
const kbdKeyElements = new Map(); // note -> key element
let releaseArmed = false;

const player = createKeyPlayer({
  send: (msg) => postToEngine(msg),
  light: (note) => updateKeyboardIllumination([note]),
});

// ---- layout ----------------------------------------------------------------------------------

function availableWidth() {
  const bed = $("keyboard-keys");
  if (bed && bed.clientWidth > 0) return bed.clientWidth;
  const parent = $("keyboard-dock")?.parentElement;
  if (parent && parent.clientWidth > 0) {
    const cs = getComputedStyle(parent);
    return parent.clientWidth - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0);
  }
  return KBD_NOMINAL_INNER_W;
}

function fitRange() {
  const width = availableWidth();
  const range = kbdRangeFor(width, kbdOctaveStart);
  if (!range.full) kbdOctaveStart = range.start;
  const whites = whiteCount(range.lo, range.hi);
  return { ...range, width, whites, keyW: keyWidthFor(width, whites) };
}

export function keyboardDockModel() {
  const r = fitRange();
  const layout = keyLayout(r.lo, r.hi, r.keyW);
  return {
    lo: r.lo, hi: r.hi, octaves: r.octaves, start: r.start, keyW: r.keyW, whites: r.whites, innerW: r.width,
    blackW: layout.blackW, blackH: KBD_BLACK_H, centres: layout.blacks.map((b) => b.centre), built: kbdBuilt,
  };
}

function renderLabel() {
  const range = kbdRange;
  if (!range) return;
  const label = $("kbd-range-label");
  if (label) label.textContent = rangeLabel(range);
  const can = octaveButtons(range);
  for (const [id, usable] of [["kbd-oct-down", can.down], ["kbd-oct-up", can.up]]) {
    const b = $(id);
    if (!b) continue;
    b.disabled = !usable;
    b.style.opacity = usable ? "" : "0.4";
  }
}

function keyElement(k) {
  const node = el("div", {
    class: k.white ? "kbd-key kbd-white" : "kbd-key kbd-black",
    "data-note": k.note,
    title: noteName(k.note),
  });
  node.style.left = `${k.left}px`;
  node.style.width = `${k.width}px`;
  if (!k.white) node.style.height = `${KBD_BLACK_H * 100}%`;
  if (k.white && k.note % 12 === 0) node.append(el("span", { class: "kbd-key-label", text: noteName(k.note) }));
  return node;
}

// A rebuild releases every note a pointer holds.
export function renderKeyboardKeys(r = fitRange()) {
  player.releaseAll();
  const bed = $("keyboard-keys");
  kbdRange = r;
  if (!bed) return;
  const layout = keyLayout(r.lo, r.hi, r.keyW);
  const strip = el("div", { class: "kbd-strip" });
  strip.style.width = `${r.whites * r.keyW}px`;
  kbdKeyElements.clear();
  for (const k of [...layout.whites, ...layout.blacks]) {
    const node = keyElement(k);
    kbdKeyElements.set(k.note, node);
    strip.append(node);
  }
  bed.replaceChildren(strip);
  kbdBuilt = { lo: r.lo, hi: r.hi, keyW: r.keyW };
  renderLabel();
  updateKeyboardIllumination();
}

export function layoutKeyboardKeys() {
  const r = fitRange();
  if (kbdBuilt && kbdBuilt.lo === r.lo && kbdBuilt.hi === r.hi && kbdBuilt.keyW === r.keyW) {
    kbdRange = r;
    renderLabel();
    return;
  }
  renderKeyboardKeys(r);
}

function stepOctave(dir) {
  if (!kbdRange || kbdRange.full) return;
  const next = steppedOctave(kbdRange, dir);
  if (next === kbdRange.start) return;
  kbdOctaveStart = next;
  layoutKeyboardKeys();
}

// ---- lighting --------------------------------------------------------------------------------

// The arpeggiator's last frame, its step notes cut to the steps in use.
function arpForKeys() {
  const arp = modFrames.arpState;
  return arp ? { ...arp, notes: arp.notes.slice(0, arp.stepCount) } : null;
}

export function updateKeyboardIllumination(changedNotesList) {
  const arp = arpForKeys();
  const running = Boolean(arp && arp.running);
  $("kbd-arp-indicator")?.classList.toggle("hidden", !running);
  if (!kbdIsOpen || kbdKeyElements.size === 0) return;
  const { active, held } = keyLights(player.notes(), kbdHeldHostNotes, arp);
  const notes = Array.isArray(changedNotesList) ? changedNotesList : kbdKeyElements.keys();
  for (const note of notes) {
    const node = kbdKeyElements.get(note);
    if (!node) continue;
    const on = active.has(note);
    node.classList.toggle("active", on);
    node.classList.toggle("held", !on && held.has(note));
  }
}

export function adoptHostHeldNotes(notes) {
  const next = heldNoteSet(notes);
  const changed = changedNotes(kbdHeldHostNotes, next);
  if (changed.length === 0) return;
  kbdHeldHostNotes = next;
  updateKeyboardIllumination(changed);
}

export function noteReceivedFromHost(note) {
  if (!Number.isInteger(note) || note < 0 || note > 127 || kbdHeldHostNotes.has(note)) return;
  kbdHeldHostNotes.add(note);
  updateKeyboardIllumination([note]);
}

export function noteReleasedFromHost(note) {
  if (!kbdHeldHostNotes.has(note)) return;
  kbdHeldHostNotes.delete(note);
  updateKeyboardIllumination([note]);
}

// ---- playing ---------------------------------------------------------------------------------

const isPrimaryHeld = (e) => (e.buttons & 1) === 1;

function keyNoteOf(target) {
  const key = target instanceof Element ? target.closest(".kbd-key") : null;
  return key && $("keyboard-keys")?.contains(key) ? { key, note: Number(key.dataset.note) } : null;
}

function pressKey(e, key, note) {
  const box = key.getBoundingClientRect();
  player.press(e.pointerId, note, kbdVelocity(e.clientY, box.top, box.height));
  armRelease();
}

function onWindowRelease(e) {
  player.release(e.pointerId);
  if (player.idle()) disarmRelease();
}

// Window-wide release listeners only while a pointer holds a note.
function armRelease() {
  if (releaseArmed) return;
  releaseArmed = true;
  window.addEventListener("pointerup", onWindowRelease);
  window.addEventListener("pointercancel", onWindowRelease);
}

function disarmRelease() {
  if (!releaseArmed) return;
  releaseArmed = false;
  window.removeEventListener("pointerup", onWindowRelease);
  window.removeEventListener("pointercancel", onWindowRelease);
}

function wireKeyBed(bed) {
  bed.addEventListener("pointerdown", (e) => {
    if (e.pointerType === "mouse" && e.button !== 0) return;
    const hit = keyNoteOf(e.target);
    if (!hit) return;
    e.preventDefault();
    pressKey(e, hit.key, hit.note);
  });
  // Glissando: a pointer sliding onto a key with the button held plays it.
  bed.addEventListener("pointerover", (e) => {
    if (!isPrimaryHeld(e)) return;
    const hit = keyNoteOf(e.target);
    if (hit) pressKey(e, hit.key, hit.note);
  });
  bed.addEventListener("pointerout", (e) => {
    if (!isPrimaryHeld(e)) return;
    const hit = keyNoteOf(e.target);
    if (hit && !hit.key.contains(e.relatedTarget)) player.release(e.pointerId, hit.note);
  });
  // A touch keeps its first target, so the key under it is found by position.
  bed.addEventListener("pointermove", (e) => {
    if (e.pointerType !== "touch" && !isPrimaryHeld(e)) return;
    const held = player.noteOf(e.pointerId);
    if (held === undefined) return;
    const hit = keyNoteOf(document.elementFromPoint(e.clientX, e.clientY));
    if (!hit || hit.note === held) return;
    player.press(e.pointerId, hit.note, KBD_KEY_VELOCITY);
  });
}

// ---- opening and closing ---------------------------------------------------------------------

export function isKeyboardOpen() {
  return kbdIsOpen;
}

// opts.auto: the change is made for the player by a page switch.
export function setKeyboardOpen(open, opts = {}) {
  const auto = Boolean(opts.auto);
  const want = Boolean(open);
  // A dock the player opened stays the player's.
  if (auto && want && kbdIsOpen) return;
  kbdIsOpen = want;
  $("keyboard-dock")?.classList.toggle("hidden", !want);
  const toggle = $("keyboard-toggle");
  if (toggle) {
    toggle.classList.toggle("active", want);
    toggle.setAttribute("aria-pressed", String(want));
  }
  if (auto) {
    kbdAutoOpened = want;
  } else {
    kbdAutoOpened = false;
    writeFlag(KEYBOARD_OPEN_KEY, want);
  }
  if (want) {
    layoutKeyboardKeys();
    updateKeyboardIllumination();
  }
}

export function toggleKeyboard() {
  setKeyboardOpen(!kbdIsOpen);
}

// The Seq page opens the dock; leaving it closes the dock only when the page opened it.
export function keyboardFollowPage(page) {
  if (page === "arp") setKeyboardOpen(true, { auto: true });
  else if (kbdIsOpen && kbdAutoOpened) setKeyboardOpen(false, { auto: true });
}

export function initOnScreenKeyboard() {
  $("keyboard-toggle")?.addEventListener("click", () => toggleKeyboard());
  $("kbd-close-btn")?.addEventListener("click", () => setKeyboardOpen(false));
  $("kbd-oct-down")?.addEventListener("click", () => stepOctave(-1));
  $("kbd-oct-up")?.addEventListener("click", () => stepOctave(1));
  const bed = $("keyboard-keys");
  if (bed) wireKeyBed(bed);

  let resizePending = false;
  window.addEventListener("resize", () => {
    if (!kbdIsOpen || resizePending) return;
    resizePending = true;
    requestAnimationFrame(() => {
      resizePending = false;
      if (kbdIsOpen) layoutKeyboardKeys();
    });
  });

  renderKeyboardKeys();
  if (readStored(KEYBOARD_OPEN_KEY) === "1") setKeyboardOpen(true);
  else if (readStored("velorin-page") === "arp") setKeyboardOpen(true, { auto: true });
  else setKeyboardOpen(false, { auto: true });
}

provideHooks({ adoptHostHeldNotes, keyboardFollowPage, updateKeyboardIllumination });

if (globalThis.document) initOnScreenKeyboard();
