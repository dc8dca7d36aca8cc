// One plain explanation per parameter, shown under its name in the control's tooltip. DOM-free.

export const UI_GLOSS = new Map([
  ["arp_swing", "Delays every offbeat step; 0 is straight, 1 is a 3:1 shuffle"],
]);
