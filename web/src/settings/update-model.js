// The update notice's laws: versions, the daily rule, what an answer from the plug-in's release
// check means for the banner and the About screen. DOM-free.

export const UPDATE_CHECK_KEY = "velorin-update-check";
export const UPDATE_LAST_KEY = "velorin-update-last";
export const UPDATE_SKIPPED_KEY = "velorin-update-skipped";

export const UPDATE_CHECK_INTERVAL_MS = 24 * 60 * 60 * 1000;
export const ABOUT_NOTES_MAX = 300;

const VERSION_RE = /^[0-9]{1,9}\.[0-9]{1,9}\.[0-9]{1,9}$/;
const PART_RE = /^[0-9]{1,9}$/;

export function isValidVersion(s) {
  return typeof s === "string" && VERSION_RE.test(s);
}

// One to three parts of 1 to 9 digits, missing parts 0; anything else reads as 0.0.0.
function versionParts(v) {
  const parts = String(v ?? "").split(".");
  if (parts.length > 3 || !parts.every((p) => PART_RE.test(p))) return [0, 0, 0];
  const n = parts.map(Number);
  while (n.length < 3) n.push(0);
  return n;
}

export function compareVersions(a, b) {
  const pa = versionParts(a);
  const pb = versionParts(b);
  for (let i = 0; i < 3; i++) {
    if (pa[i] !== pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return 0;
}

export function isHttpsUrl(url) {
  return typeof url === "string" && url.toLowerCase().startsWith("https://");
}

const text = (v) => (v === undefined || v === null ? "" : String(v));

// The answer as the page keeps it. An ok answer whose version or download address fails the
// rules is taken as a failed parse.
export function normaliseUpdateInfo(info, hostVersion, now) {
  const src = info !== null && typeof info === "object" ? info : {};
  const ok = Boolean(src.ok);
  const current = text(src.current) || text(hostVersion) || "";
  const n = {
    ok,
    current,
    version: ok ? text(src.version) : "",
    downloadUrl: ok ? text(src.downloadUrl) : "",
    notes: ok && typeof src.notes === "string" ? src.notes : "",
    publishedAt: ok && typeof src.publishedAt === "string" ? src.publishedAt : "",
    minimumVersion: ok && typeof src.minimumVersion === "string" && src.minimumVersion !== "" ? src.minimumVersion : null,
    error: ok ? null : (src.error === undefined || src.error === null ? "network" : text(src.error)),
    checkedAt: now,
  };
  if (n.ok && (!isValidVersion(n.version) || !isHttpsUrl(n.downloadUrl))) {
    return { ...n, ok: false, version: "", downloadUrl: "", notes: "", publishedAt: "", minimumVersion: null, error: "parse" };
  }
  return n;
}

// A stored stamp: a number, else 0.
export function parseStamp(stored) {
  const n = Number(stored);
  return stored === null || stored === undefined || stored === "" || !Number.isFinite(n) ? 0 : n;
}

// The boot's check: only with a known version, the preference on, a day past the last answer
// (strictly), and once per page.
export function automaticCheckDue({ hostVersion, enabled, lastStamp, now, started }) {
  if (!hostVersion) return false;
  if (!enabled) return false;
  if (!(now - lastStamp > UPDATE_CHECK_INTERVAL_MS)) return false;
  return !started;
}

// What an answer does to the banner: "keep" (leave it as it is), "hide", or "show" with whether
// the update is required.
export function bannerDecision(info, { skipped, laterDismissed }) {
  if (!info || !info.ok || !info.current) return { action: "keep" };
  if (compareVersions(info.version, info.current) <= 0) return { action: "hide" };
  const required = Boolean(info.minimumVersion) && compareVersions(info.current, info.minimumVersion) < 0;
  if (!required && (skipped === info.version || laterDismissed)) return { action: "keep" };
  return { action: "show", required };
}

export function bannerText(info, required) {
  const line = `Velorin ${info.version} is available — you have ${info.current}.`;
  return required ? `This version is no longer supported; please update. ${line}` : line;
}

export function trimNotes(notes) {
  const t = String(notes ?? "").trim();
  return t.length > ABOUT_NOTES_MAX ? `${t.slice(0, ABOUT_NOTES_MAX)}…` : t;
}

// The About screen's Updates row: {text, kind ("" | "error" | "available" | "current"),
// download (shown), notes (shown when not empty), settled (the pending check is answered)}.
export function aboutUpdateRow(info, { pending, hostVersion }) {
  if (!info) return { text: pending ? "Checking…" : "Not checked yet", kind: "", download: false, notes: "", settled: false };
  const current = info.current || hostVersion || "";
  if (!info.ok) return { text: "Could not reach the update server", kind: "error", download: false, notes: "", settled: true };
  if (compareVersions(info.version, current) > 0) {
    return { text: `${info.version} is available`, kind: "available", download: true, notes: trimNotes(info.notes), settled: true };
  }
  return { text: `Up to date (${current || info.version})`, kind: "current", download: false, notes: "", settled: true };
}

// The polyphony the About screen names: the rounded maximum of "poly", 32 without one.
export function polyphonyOf(defsById) {
  const d = defsById && defsById.get("poly");
  const max = d ? Number(d.max) : NaN;
  return Number.isFinite(max) ? String(Math.round(max)) : "32";
}
