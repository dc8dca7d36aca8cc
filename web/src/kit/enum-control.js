// Controls of parameters with named choices: the segmented switch, the drop-down and the
// modulation-input socket, on one shared cell whose only writer is choose(i).

import { registerAfterWrite, setParam } from "../bridge/params.js";
import { DISCRETE_LABELS, MOD_SOURCES, defsById, state } from "../bridge/registry.js";
import { el, setAttrIfChanged } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { captionOf } from "../vocab/labels.js";
import { controlTitle, withModelGate } from "../vocab/tooltips.js";
import { closeEnumChoiceMenu, openEnumChoiceMenu } from "./choice-menu.js";
import { abbreviateChoice, jackMenuOrder, segmentedLabels, stompVariantLabel } from "./choices.js";
import { controlFor, registerControl } from "./control-registry.js";

function currentIndex(d, count) {
  const i = Math.round(Number(state.values[d.id]));
  return Number.isFinite(i) ? Math.min(count - 1, Math.max(0, i)) : 0;
}

// The rows of a choice list: a modulation-source list is regrouped by rate and kin.
export function choiceRows(labels) {
  const lead = labels.length - MOD_SOURCES.length;
  const isSourceList = MOD_SOURCES.length > 0 && (lead === 0 || lead === 1)
    && MOD_SOURCES.every((name, i) => labels[i + lead] === name);
  if (!isSourceList) return labels;
  return jackMenuOrder(labels, MOD_SOURCES.length, (s) => hooks.jackSourceInfo(s));
}

export function enumControl(d, labels, ariaLabel, buildBody, className) {
  const caption = el("span", { class: "enum-label", text: captionOf(d) });
  const cell = el("div", { class: `control enum-cell ${className}`, "data-param": d.id });
  const longest = labels.reduce((n, s) => Math.max(n, String(s).length), 1);
  cell.style.setProperty("--ctl-chars", String(longest));
  cell.labelText = captionOf(d);

  const ctl = {
    d, labels, cell,
    index: () => currentIndex(d, labels.length),
    choose(i) {
      setParam(d, Math.min(d.max, Math.max(d.min, i)));
      cell.refresh();
    },
  };
  const body = buildBody(ctl);
  cell.append(body, caption);

  const title = ctl.title || (() => controlTitle(d, ctl.extraTitle ? ctl.extraTitle() : ""));
  cell.refreshTitle = () => setAttrIfChanged(cell, "title", withModelGate(d.id, title()));
  Object.assign(cell, ctl.exports);
  cell.refresh = () => {
    ctl.render();
    cell.refreshTitle();
  };
  cell.refreshLabel = () => {
    caption.textContent = captionOf(d);
    cell.labelText = caption.textContent;
    cell.refreshTitle();
  };
  cell.refresh();
  registerControl(d.id, cell);
  return cell;
}

export function makeSegmented(d, labels, ariaLabel) {
  return enumControl(d, labels, ariaLabel, (ctl) => {
    const group = el("div", { class: "segmented", role: "radiogroup", "aria-label": ariaLabel || captionOf(d) });
    const buttons = labels.map((name, i) => {
      const b = el("button", { type: "button", class: "seg", role: "radio", title: name, "aria-label": name });
      b.addEventListener("click", () => ctl.choose(i));
      b.addEventListener("keydown", (e) => {
        const step = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
        if (!step) return;
        e.preventDefault();
        const next = Math.min(labels.length - 1, Math.max(0, ctl.index() + step));
        if (next !== ctl.index()) ctl.choose(next);
        buttons[next].focus();
      });
      group.append(b);
      return b;
    });
    ctl.render = () => {
      const texts = d.id === "stomp_variant" ? stompTexts(labels) : segmentedLabels(d.id, labels);
      const at = ctl.index();
      buttons.forEach((b, i) => {
        b.textContent = texts[i];
        b.classList.toggle("active", i === at);
        b.setAttribute("aria-checked", String(i === at));
        b.tabIndex = i === at ? 0 : -1;
      });
    };
    return group;
  }, "segmented-cell");
}

function stompTexts(labels) {
  const circuits = DISCRETE_LABELS.get("stomp_circuit") || [];
  return labels.map((name) => stompVariantLabel(name, state.values.stomp_circuit, circuits.length || 1));
}

// The full text and closed token of each option; entry 0 of an audio input is its normalled
// source ("‹ FILT 1"), never shortened.
function selectTexts(d, labels) {
  return labels.map((name, i) => {
    if (i === 0 && hooks.isAudioInJack(d.id)) {
      const norm = hooks.normLabelFor(d.id);
      if (norm) return { full: norm, token: norm };
    }
    return { full: String(name), token: abbreviateChoice(name) };
  });
}

export function makeSelect(d, labels, ariaLabel) {
  return enumControl(d, labels, ariaLabel, (ctl) => {
    const button = el("button", { type: "button", class: "select-btn", "aria-haspopup": "listbox", "aria-label": ariaLabel || captionOf(d) });
    let isOpen = false;
    let texts = selectTexts(d, labels);
    const shortens = () => texts.some((t) => t.token !== t.full);
    const openList = () => {
      const rows = choiceRows(texts.map((t) => t.full));
      isOpen = openEnumChoiceMenu(button, rows, ctl.index(), (i) => ctl.choose(i), () => ctl.render(), ariaLabel || captionOf(d), {
        onClose: () => {
          isOpen = false;
          ctl.render();
        },
      });
      ctl.render();
    };
    button.addEventListener("click", openList);
    button.addEventListener("keydown", (e) => {
      if ((e.key === "ArrowDown" || e.key === "ArrowUp") && !isOpen) {
        e.preventDefault();
        openList();
      }
    });
    if (hooks.isAudioInJack(d.id)) {
      button.addEventListener("contextmenu", (e) => {
        e.preventDefault();
        openList();
      });
    }
    ctl.extraTitle = () => {
      const t = texts[ctl.index()];
      return t && (shortens() || hooks.isAudioInJack(d.id)) ? t.full : "";
    };
    ctl.render = () => {
      texts = selectTexts(d, labels);
      const t = texts[ctl.index()];
      button.textContent = t ? (isOpen || !shortens() ? t.full : t.token) : "";
    };
    return button;
  }, "select-cell");
}

export function makeModInSocket(d, labels, ariaLabel) {
  const cell = enumControl(d, labels, ariaLabel, (ctl) => {
    const socket = el("button", { type: "button", class: "mod-socket", "aria-haspopup": "listbox", "aria-label": ariaLabel || captionOf(d) });
    let ignoreClick = false;
    const openList = () => openEnumChoiceMenu(socket, choiceRows(labels), ctl.index(), (i) => ctl.choose(i), () => ctl.render(), ariaLabel || captionOf(d));
    socket.addEventListener("click", () => {
      if (ignoreClick) {
        ignoreClick = false;
        return;
      }
      openList();
    });
    socket.addEventListener("contextmenu", (e) => {
      e.preventDefault();
      openList();
    });
    socket.addEventListener("keydown", (e) => {
      if (["Enter", " ", "ArrowDown", "ArrowUp"].includes(e.key)) {
        e.preventDefault();
        openList();
      }
    });
    // A click that follows a cable drop on the socket is not a request for the list.
    ctl.exports = {
      ignoreNextClick() {
        ignoreClick = true;
      },
    };
    ctl.title = () => `${captionOf(d)}: ${labels[ctl.index()]}\nDrop a source jack here, or click / right-click to choose`;
    ctl.render = () => {
      const i = ctl.index();
      const patched = i > 0;
      socket.classList.toggle("patched", patched);
      const family = patched ? hooks.jackSourceInfo(i - 1)?.family : undefined;
      socket.style.setProperty("--jack-color", family ? `var(--fam-${family})` : "");
      socket.dataset.choice = String(labels[i] ?? "");
    };
    return socket;
  }, "mod-socket-cell");
  cell.style.setProperty("--ctl-chars", "1");
  return cell;
}

export function closeChoiceMenus() {
  closeEnumChoiceMenu(false);
}

export function hasChoices(id) {
  return DISCRETE_LABELS.has(id) && defsById.has(id);
}

// The pedal variant's letters follow the selected circuit.
registerAfterWrite("stompVariant", (id) => {
  if (id === "stomp_circuit") controlFor("stomp_variant")?.refresh();
});
