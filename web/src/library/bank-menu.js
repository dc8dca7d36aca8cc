// The bank menu, opened on a named bank's tab: rename (or join another bank), delete, and in
// sound-designer mode the bank's "ships" flag.

import { el } from "../page/dom.js";
import { presetBankOf, presetBankShips, presetBanks, presetDeleteBank, presetRenameBank, presetSetBankShips, presetShadowedShipped, soundDesignerOn } from "./banks.js";
import { isBuiltInBank } from "./bank-names.js";
import { lib } from "./library-state.js";
import { plural } from "./browser-texts.js";
import { overlayHost } from "./browser-view-state.js";

const MENU_W = 248;

let menu = null; // {host, tab, name}

export function bankMenuOpen() {
  return menu !== null;
}

function outsidePress(e) {
  if (menu && !menu.host.contains(e.target)) closeBankMenu(false);
}

export function closeBankMenu(restoreFocus = true) {
  if (!menu) return false;
  const { host, tab } = menu;
  menu = null;
  document.removeEventListener("pointerdown", outsidePress, true);
  host.remove();
  if (restoreFocus && tab.isConnected) tab.focus();
  return true;
}

function counts(name) {
  const shadowed = presetShadowedShipped();
  const own = lib.presetStore.filter((r) => presetBankOf(r) === name).length;
  const shipped = lib.factoryStore.filter((r) => presetBankOf(r) === name && !shadowed.has(r.id)).length;
  return { own, shipped };
}

export function openBankMenu(name, tab) {
  const overlay = overlayHost();
  if (!overlay || isBuiltInBank(name)) return;
  closeBankMenu(false);
  const { own, shipped } = counts(name);
  const summary = `${own} of your patches` +
    (shipped ? ` · ${plural(shipped, "shipped patch stays", "shipped patches stay")} in it` : "");
  const error = el("p", { class: "bank-menu-error", role: "alert" });
  const field = el("input", { type: "text", class: "bank-menu-name", maxlength: "40", placeholder: "New name", "aria-label": "New name", value: name });
  const hint = el("p", { class: "bank-menu-hint" });
  const rename = el("button", { type: "button", class: "btn small", text: "Rename" });
  const typed = () => field.value.trim();
  const onType = () => {
    const t = typed();
    const joins = t !== name && presetBanks().some((b) => b.name === t);
    hint.textContent = joins ? `A bank called ${t} exists: these patches join it.` : "";
    rename.textContent = joins ? `Join ${t}` : "Rename";
    error.textContent = "";
  };
  const doRename = () => {
    const result = presetRenameBank(name, field.value);
    if (result.error) {
      error.textContent = result.error;
      return;
    }
    closeBankMenu(false);
  };
  field.addEventListener("input", onType);
  field.addEventListener("keydown", (e) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    doRename();
  });
  rename.addEventListener("click", doRename);

  const question = `Delete the bank ${name}? ${own === 1 ? "Its patch moves" : `Its ${own} patches move`} to My patches. No patch is deleted.`;
  const ask = el("p", { class: "bank-menu-question hidden", text: question });
  const confirm = el("button", { type: "button", class: "btn small danger hidden", text: "Delete" });
  const del = el("button", { type: "button", class: "btn small", text: "Delete bank…" });
  del.addEventListener("click", () => {
    ask.classList.remove("hidden");
    confirm.classList.remove("hidden");
    del.classList.add("hidden");
    confirm.focus();
  });
  confirm.addEventListener("click", () => {
    const result = presetDeleteBank(name);
    if (result.error) {
      error.textContent = result.error;
      return;
    }
    closeBankMenu(false);
  });

  const host = el("div", { class: "bank-menu", role: "dialog", "aria-label": `Bank ${name}` },
    el("div", { class: "bank-menu-title", text: name }),
    el("p", { class: "bank-menu-count", text: summary }));
  if (soundDesignerOn()) {
    const box = el("input", { type: "checkbox", class: "bank-menu-ships" });
    box.checked = presetBankShips(name);
    box.addEventListener("change", () => presetSetBankShips(name, box.checked));
    host.append(el("label", { class: "bank-menu-check" }, box, "This bank ships with Velorin"));
  }
  host.append(el("div", { class: "bank-menu-rename" }, field, rename), hint, el("div", { class: "bank-menu-delete" }, del, ask, confirm), error);
  host.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    closeBankMenu(true);
  });
  overlay.append(host);
  const r = tab.getBoundingClientRect();
  host.style.left = `${Math.max(8, Math.min(r.left, window.innerWidth - MENU_W - 8))}px`;
  const h = host.offsetHeight;
  host.style.top = `${r.bottom + 4 + h <= window.innerHeight ? r.bottom + 4 : Math.max(8, r.top - 4 - h)}px`;
  menu = { host, tab, name };
  document.addEventListener("pointerdown", outsidePress, true);
  field.focus();
  field.select();
}
