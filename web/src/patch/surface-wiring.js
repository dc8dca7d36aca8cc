// Where the patch surface's views hand each element they make to the gestures: patch-gestures.js
// fills these when the surface loads, so a view draws without knowing what a press or a hover on
// it does. Until then an element is drawn unwired. DOM-free.

const unwired = () => {};

export const wiring = {
  // (jack element, its jack info)
  jack: unwired,
  // (a destination's control, its anchor id, the destination index)
  anchor: unwired,
  // (an audio input's socket, its row of AUDIO_IN_JACKS)
  audioSocket: unwired,
  // (an audio output jack that starts a drag, the source index it patches)
  audioOut: unwired,
  // (the cable layer's svg, each time it is painted)
  cableLayer: unwired,
};
