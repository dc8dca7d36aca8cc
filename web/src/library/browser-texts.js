// The patch browser's words: what a row says about itself, the empty list, the store line, the
// star's titles, the factory folder line and the release panel. DOM-free; every name, tag and
// reason here is outside text, and the view sets it as text only.

import { BANK_FACTORY } from "./bank-names.js";
import { presetBankOf, presetShadowedShipped, presetTags, soundDesignerOn } from "./banks.js";
import { presetCategoryOf, presetTagsShown } from "./categories.js";
import { INIT_ID } from "./factory-adopt.js";
import { isPlainObject, lib } from "./library-state.js";
import { PRESET_FAV_COLORS } from "./library-maps.js";
import { sameName } from "./library-rows.js";
import { presetParentState } from "./offer.js";
import { registryKnown } from "./patch-reading.js";
import {
  presetFactoryFolderState, presetImportNote, presetReleaseState, RELEASE_WORDS,
} from "./sound-designer.js";
import { files } from "./store-state.js";
import { isHiddenTag, presetTagIsCategoryWord } from "./tag-colors.js";

export function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

const label = (color) => PRESET_FAV_COLORS.find(([c]) => c === color)?.[1] ?? "";

export function starTitle(row) {
  if (!row) return "Save this patch to favourite it.";
  if (!row.favorite) return `Click to make ${row.name} a favourite.`;
  const colour = row.favoriteColor ? ` (${label(row.favoriteColor)})` : "";
  return `${row.name} is a favourite${colour} — click to unfavourite it. Right-click, or the arrow beside it, for a colour.`;
}

export function refusedBanner(n) {
  if (!(n > 0)) return "";
  return `${plural(n, "saved preset was", "saved presets were")} made by a newer version of Velorin and cannot be opened here. They have not been deleted.`;
}

function routeCount(row) {
  return (Array.isArray(row.routes) ? row.routes : []).filter((r) => isPlainObject(r) && Number.isInteger(r.slot) && r.slot >= 0 && r.slot < 64).length;
}

// Everything a list row shows besides its name and star.
export function rowTexts(row) {
  const release = soundDesignerOn() ? presetReleaseState(row) : null;
  const bank = presetBankOf(row) + (release ? ` · ${RELEASE_WORDS[release.state]}` : "");
  const category = row.id === INIT_ID ? "" : presetCategoryOf(row);
  const routes = routeCount(row);
  const out = {
    author: typeof row.author === "string" && row.author !== "" ? `by ${row.author}` : "—",
    bank,
    twin: Boolean(row.factory && lib.presetStore.some((own) => sameName(own.name, row.name))),
    readOnly: Boolean(row.readOnly),
    description: typeof row.teaches === "string" ? row.teaches : "",
    category,
    tags: presetTagsShown(row),
    routes: plural(routes, "route", "routes"),
    based: null,
  };
  const parent = presetParentState(row);
  if (parent) {
    const name = parent.parent ? parent.parent.name : parent.based.name;
    if (parent.changed) {
      out.based = {
        text: `based on ${name} · factory updated${row.madeWith ? ` since Velorin ${row.madeWith}` : ""}`,
        title: `Saved from the shipped patch "${name}", which has changed in this version of Velorin. Loading this patch offers the new factory version; nothing is replaced unless you choose it.`,
      };
    } else {
      out.based = { text: `based on ${name}`, title: `Saved from "${name}".` };
    }
  }
  return out;
}

export const TWIN_TITLE = "The shipped patch. One of your own files carries the same name.";
export const READ_ONLY_TITLE = "A file in the patch folder, which this window could not write to. It loads; it cannot be saved over or deleted here.";

export function unsyncedTitle(row) {
  const w = files.lastWrite;
  const why = w && !w.ok && w.id === row.id && w.error ? `: ${w.error}` : "";
  const where = files.fallback ? "kept in this plug-in window's storage" : "written to the patch folder";
  return `"${row.name}" could not be ${where}${why}. It stays in the list for this session only.`;
}

function either(list, word) {
  if (list.length <= 1) return list.join("");
  return `${list.slice(0, -1).join(", ")} ${word} ${list.at(-1)}`;
}

// "No patches …" for a filter that leaves no row.
export function emptyListText(filter) {
  const parts = [];
  if (filter.bank) parts.push(`in ${filter.bank}`);
  const cats = filter.categories.map((c) => (c === "" ? "no category" : c));
  if (cats.length === 1) parts.push(`in the category ${cats[0]}`);
  else if (cats.length > 1) parts.push(`in the categories ${either(cats, "or")}`);
  if (filter.tags.length) parts.push(`tagged ${either(filter.tags, "and")}`);
  if (filter.favoritesOnly) parts.push("starred");
  if (filter.text.trim()) parts.push(`matching "${filter.text.trim()}"`);
  return parts.length ? `No patches ${parts.join(", ")}.` : "No patches.";
}

// The status line at the list's foot, or null when there is nothing to say.
export function storeLine() {
  const folder = files.folder;
  const place = folder.path || "the patch folder";
  const out = { text: "", title: "", reveal: false, retry: false, notes: [], refused: null };
  if (files.fallback) {
    out.text = `Patches are being kept in this plug-in window's own storage because ${place} could not be written${folder.error ? ` (${folder.error})` : ""}.`;
  } else if (folder.path) {
    out.text = `Your patches live in ${folder.path}`;
    out.title = folder.path;
    out.reveal = true;
  }
  const refused = files.refusedTotal;
  out.retry = files.fallback || refused > 0;
  const m = files.migration;
  if (m) {
    if (m.failed.length) {
      const which = m.failed.map((f) => `${f.name || f.id} (${f.error})`).join(", ");
      out.notes.push(`${plural(m.failed.length, "patch", "patches")} could not be moved from this plug-in window's storage into the folder: ${which}. They stay in this window's storage and the move is tried again next time.`);
    } else if (m.written > 0) {
      out.notes.push(`Moved ${plural(m.written, "patch", "patches")} from this plug-in window's storage into ${place}.`);
    }
    if (m.refused > 0) out.notes.push(`${plural(m.refused, "stored preset was", "stored presets were")} made by a newer version of Velorin and were left where they are.`);
  }
  if (files.lastError) out.notes.push(files.lastError);
  if (refused > 0) {
    const unnamed = refused - files.refusedFiles.length;
    out.refused = {
      text: `${plural(refused, "patch file", "patch files")} could not be read. They are still in the folder. If they are in iCloud, download them in Finder, then Retry.`,
      details: [...files.refusedFiles.map((f) => `${f.file}: ${f.reason}`), ...(unnamed > 0 ? [`and ${unnamed} more`] : [])],
    };
  }
  const known = folder.path !== "" || folder.writable !== null;
  if (!known && !out.text && !out.notes.length && !out.refused) return null;
  return out;
}

// Up to 8 tags to offer in the tag editor: beginning with the typed text first, then containing it.
export function tagSuggestions(typed, shown) {
  const t = String(typed ?? "").trim().toLowerCase();
  const have = new Set((Array.isArray(shown) ? shown : []).map((x) => String(x).toLowerCase()));
  const known = presetTags().filter((tag) => !have.has(tag) && !isHiddenTag(tag) && !presetTagIsCategoryWord(tag));
  const first = known.filter((tag) => tag.startsWith(t));
  const then = known.filter((tag) => !tag.startsWith(t) && tag.includes(t));
  return [...first, ...then].slice(0, 8);
}

// The factory folder line of sound-designer mode, or null outside it.
export function folderLine() {
  if (!soundDesignerOn()) return null;
  const st = presetFactoryFolderState();
  const out = { state: "", text: "", button: "", note: "" };
  if (!st.mirrors) {
    out.state = "offer";
    out.text = `Factory ships the ${st.total} patches built into Velorin. Bring them into your folder to edit them; each release then ships the Factory bank as your folder holds it.`;
  } else if (st.missing > 0) {
    out.state = "missing";
    out.text = `Factory ships from your folder: ${st.linked} of ${st.total} shipped patches have a file. The next release removes ${st.missing === 1 ? "the other one" : `the other ${st.missing}`}.`;
  } else {
    out.state = "complete";
    out.text = `Factory ships from your folder: all ${st.total} shipped patches have a file.`;
  }
  if (st.missing > 0 && registryKnown()) {
    if (!st.mirrors) out.button = "Bring the factory bank into my patches";
    else out.button = st.missing === 1 ? "Bring back the missing patch" : `Bring back the ${st.missing} missing patches`;
  }
  const note = presetImportNote();
  if (note) {
    out.note = note.added > 0 ? `Brought ${plural(note.added, "patch", "patches")} into your folder, in their banks.`
      : "Every shipped patch already has a file.";
  }
  return out;
}

export const QUEUE_TITLE = "Place this saved patch in the Factory bank for the next Velorin release. Save any sound edits separately.";

// The release panel's lines for the row the right column shows (sound-designer mode).
export function releasePanel(row, editable) {
  if (!soundDesignerOn() || !row) return { lines: [], queue: false };
  const lines = [];
  const release = presetReleaseState(row);
  if (row.factory) {
    const bank = presetBankOf(row);
    if (release && release.state === "leaving") {
      lines.push(`No file in your folder stands for this patch, so the next release removes it from ${bank}. To keep it, press Bring back at the foot of the list.`);
    } else if (row.id !== INIT_ID) {
      if (presetShadowedShipped().has(row.id)) lines.push(`Shipped in ${bank}. A patch file in your folder stands for it; the next release ships that file.`);
      else if (isPlainObject(row.source) && typeof row.source.id === "string") lines.push(`Shipped in ${bank}, released from patch file ${row.source.id}.`);
      else lines.push(`Shipped in ${bank}.`);
    }
    return { lines, queue: false };
  }
  if (release) {
    if (release.state === "queued") lines.push(`Queued for ${release.bank}. The next release adds it.`);
    else if (release.state === "released") lines.push(`Released in ${release.bank} as "${release.shippedName}", exactly as saved.`);
    else lines.push(`Released in ${release.bank} as "${release.shippedName}", and saved since. The next release updates it.`);
    if (release.missing.length) lines.push(`Before it can be released it needs ${release.missing.join(", ")}.`);
    if (release.ownTags.length) lines.push(`Your own tags (${release.ownTags.join(", ")}) stay on your file. A shipped patch carries only the tags read from its sound and its name.`);
  }
  return { lines, queue: Boolean(editable) && presetBankOf(row) !== BANK_FACTORY };
}
