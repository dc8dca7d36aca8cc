// The console's pages in tab order. A page key is what a rail names, what the page stores as the
// last page shown, and the page's style hook. DOM-free.

export const PAGES = Object.freeze([
  Object.freeze({ key: "voice", title: "Voice" }),
  Object.freeze({ key: "fx", title: "FX" }),
  Object.freeze({ key: "arp", title: "Seq" }),
  Object.freeze({ key: "circuit", title: "Circuit" }),
]);

export const DEFAULT_PAGE = "voice";

export function isPageKey(key) {
  return PAGES.some((p) => p.key === key);
}

// The page drawn for a key: the effects are drawn under the voice page, and anything that is no
// longer a page (a stored "mod" from an older version) opens the default page.
export function pageToDraw(key) {
  if (key === "fx") return "voice";
  return isPageKey(key) ? key : DEFAULT_PAGE;
}
