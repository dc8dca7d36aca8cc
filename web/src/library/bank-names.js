// Bank names: the two built-in banks and the rule a player's bank name must meet. DOM-free.

export const BANK_FACTORY = "Factory";
export const BANK_MINE = "My patches";
export const BANK_NAME_MAX = 40;

function hasControl(text) {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x20 || c === 0x7f) return true;
  }
  return false;
}

// 1 to 40 UTF-16 units, no white space at either end, no control character.
export function isValidBankName(name) {
  return typeof name === "string" && name.length >= 1 && name.length <= BANK_NAME_MAX &&
    name === name.trim() && !hasControl(name);
}

// The built-in bank a spelling stands for ("factory", " My Patches "), or "".
export function reservedBankName(name) {
  if (typeof name !== "string") return "";
  const folded = name.trim().toLowerCase();
  if (folded === "factory") return BANK_FACTORY;
  if (folded === "my patches") return BANK_MINE;
  return "";
}

export function isBuiltInBank(name) {
  return reservedBankName(name) !== "";
}
