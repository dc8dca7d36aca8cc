// What the rig pictures say: the accessible label, the tooltip and the caption of the amp, the
// pedal, the cabinet and the cabinet room, from their view models. DOM-free.

const pct = (v) => Math.round((Number(v) || 0) * 100);

export function ampTexts(m) {
  const level = m.known ? `${Number(m.inDb).toFixed(1)} dB in` : "no signal measured yet";
  const label = `Amp ${m.model}: ${m.hot ? `clipping ${pct(m.clip)}% of the time` : "clean"}, ${level}`;
  let title = `${m.model} — drive ${pct(m.drive)}%, ${level}`;
  if (m.known) title += `, ${pct(m.clip)}% clipped, rail ${pct(m.rail)}%`;
  return { label, title, caption: m.known ? `${pct(m.clip)}% clipped` : "" };
}

export function stompTexts(m) {
  const inDb = Number(m.inDb).toFixed(1);
  let label = `Stomp ${m.circuit}: drive ${pct(m.drive)}%`;
  if (m.measured) label += `, ${pct(m.clip)}% clipped, ${inDb} dB into the circuit`;
  let title = `${m.circuit} — drive ${pct(m.drive)}%, tone ${pct(m.tone)}%`;
  if (m.measured) title += ` — ${inDb} dB after Input, ${pct(m.clip)}% clipped`;
  return { label, title, caption: m.measured ? `${pct(m.clip)}% clipped` : "" };
}

export function cabDriverName(m) {
  const inches = Math.round(Number(m.coneIn) || 0);
  return `${m.drivers > 1 ? m.drivers : 1}x${inches}`;
}

export function cabTexts(m, floorDb = -120) {
  const drivers = cabDriverName(m);
  const label = `Cab ${m.ir}: ${drivers} with ${m.mic}`;
  const dist = Number(m.micDist) || 0;
  let title = `${m.ir} — ${drivers}, ${m.mic} on ${m.micPosName}, ${dist < 0.4 ? "close" : dist < 0.75 ? "mid" : "far"}`;
  if (m.room > 0.01) {
    title += `, room ${Number(m.room).toFixed(2)}`;
    if (m.room > 1) title += " (room mic)";
    const w = Number(m.roomWidth);
    title += ` ${w <= 0 ? "mono" : w >= 1 ? "stereo" : `width ${w.toFixed(2)}`}`;
    if (Math.abs(m.roomSize - 1) > 0.01) title += ` x${Number(m.roomSize).toFixed(2)}`;
    if (m.roomDb > -60) title += ` (${Number(m.roomDb).toFixed(1)} dB)`;
  }
  if (m.known && m.lowDb > floorDb) title += ` — low band ${Number(m.lowDb).toFixed(1)} dB`;
  return { label, title };
}

export function cabRoomCaption(m) {
  return m.blend === 0 ? "the tracking room" : `${m.nearest.from} → ${m.nearest.to} · ${Math.round(m.nearest.u * 100)}%`;
}

export function cabRoomTexts(m) {
  const caption = cabRoomCaption(m);
  const [w, d, h] = m.geometry.dims;
  const shape = Number(m.shape).toFixed(2);
  const label = `Cab room plan: shape ${shape}, ${caption}, ${w.toFixed(1)} by ${d.toFixed(1)} metres`;
  const title = [
    `Room shape ${shape} — ${caption}`,
    `${[w, d, h].map((v) => v.toFixed(1)).join(" × ")} m, reflectivity ${m.geometry.reflect.toFixed(2)}, size ×${Number(m.size).toFixed(2)}`,
    `${m.taps.length} reflections, the loudest 18 of each room`,
  ].join("\n");
  return { label, title, caption };
}
