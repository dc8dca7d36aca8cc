// The notes the on-screen keyboard's pointers hold. Each pointer holds at most one note; moving it
// to another key sends the old note's "noteOff" before the new one's "noteOn". DOM-free: sending
// and lighting are handed in.

export function createKeyPlayer({ send, light }) {
  const kbdActiveUiNotes = new Map(); // pointer id -> note

  function noteOff(pointerId) {
    const note = kbdActiveUiNotes.get(pointerId);
    if (note === undefined) return;
    kbdActiveUiNotes.delete(pointerId);
    light(note);
    send({ type: "noteOff", note });
  }

  return {
    // A press, or a pointer sliding onto a key with the button held. The same note again is no
    // new press.
    press(pointerId, note, vel) {
      if (kbdActiveUiNotes.get(pointerId) === note) return;
      noteOff(pointerId);
      kbdActiveUiNotes.set(pointerId, note);
      light(note);
      send({ type: "noteOn", note, vel });
    },
    // Releases the pointer's note; with a note given, only when the pointer holds that one.
    release(pointerId, note) {
      if (note !== undefined && kbdActiveUiNotes.get(pointerId) !== note) return;
      noteOff(pointerId);
    },
    releaseAll() {
      for (const pointerId of [...kbdActiveUiNotes.keys()]) noteOff(pointerId);
    },
    noteOf(pointerId) {
      return kbdActiveUiNotes.get(pointerId);
    },
    notes() {
      return new Set(kbdActiveUiNotes.values());
    },
    idle() {
      return kbdActiveUiNotes.size === 0;
    },
  };
}
