// Captions that a panel state puts in place of a control's own label (the delay mode renames its
// knobs). Id -> caption; an id without an entry prints its own label. DOM-free.

export const CAPTION_OVERRIDES = new Map();
