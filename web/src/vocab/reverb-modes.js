// The reverb's algorithms as the console describes them, in the order of its mode choices. DOM-free.

export const REVERB_MODE_DESCRIPTIONS = Object.freeze([
  "A large hall: even, smooth reflections and a long, warm tail.",
  "A hall whose tail swells in slowly behind the notes, with wide, soft diffusion: pads and slow chords open out.",
  "Very long, widely spaced lines and deep modulation: a vast, drifting space for ambient tails.",
  "A hall whose lines are modulated fast and deep: a lush, chorused tail.",
  "A bright, dense plate: a quick build-up without distinct echoes, for vocals, snares and keys.",
  "A dark chamber with a coarse grain in its loop and highs that never ring: a worn, vintage space.",
  "A small room's reflections and a short, tight tail: presence and depth without an audible reverb.",
  "A dense burst that a gate cuts off shortly after the sound stops: big, punchy drums and stabs.",
  "The tail swells up towards each sound and then falls away: a reversed, drawing-in build-up.",
  "A room computed from its walls: the reflections of a real studio space, following Size, with a natural, darker decay.",
]);

export function reverbModeDescription(mode) {
  const i = Math.round(Number(mode));
  return REVERB_MODE_DESCRIPTIONS[i] || "";
}
