// The arpeggiator display: the pattern's steps and the held notes from the engine's arpeggiator
// frame, the pitch range they span, and where the playhead is. DOM-free.

export function arpDisplayModel(frame) {
  if (!frame) {
    return {
      known: false, running: false, gateOpen: false, rest: false, stepIndex: 0, stepPhase: 0, ratchetCount: 1,
      chordCount: 0, patternCount: 0, heldCount: 0, gate: 0.8, steps: [], held: [], lo: 60, hi: 72,
    };
  }
  const steps = frame.notes.slice(0, frame.stepCount);
  const held = frame.held.filter((n) => n !== -1);
  const pitches = [...steps, ...held].filter((n) => n >= 0);
  let lo = pitches.length ? Math.min(...pitches) : 60;
  let hi = pitches.length ? Math.max(...pitches) : 72;
  if (lo === hi) {
    lo -= 6;
    hi += 6;
  }
  return {
    known: true, running: frame.running, gateOpen: frame.gateOpen, rest: frame.rest, stepIndex: frame.stepIndex,
    stepPhase: frame.stepPhase, ratchetCount: frame.ratchetCount, chordCount: frame.chordCount,
    patternCount: frame.patternCount, heldCount: frame.heldCount, gate: frame.gate, steps, held, lo, hi,
  };
}

export function arpDisplayLabel(m) {
  return m.running
    ? `Arpeggiator: step ${m.stepIndex + 1} of ${m.steps.length}, ${m.heldCount} notes held`
    : `Arpeggiator idle, ${m.heldCount} notes held`;
}

export function arpDisplayStateName(m) {
  return !m.known ? "idle" : m.running ? "running" : "held";
}
