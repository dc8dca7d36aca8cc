// The factory bank, served beside the page as its own module (the patch library reads the same
// document). The specifier resolves against the page's root to "presets/factory-bank.mjs".

export { FACTORY_BANK } from "../../presets/factory-bank.mjs";
