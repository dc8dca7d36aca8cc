// The rail table: one row per module panel of the console, in drawing order (a parent always
// before the rails stacked into it). The page layout reads every field; see the layout modules
// for what each does. `render` names the builder that draws the rail instead of the generic
// control grid. DOM-free.

// The effects chain's slot positions and master switch, drawn by the chain editor, never on a rail.
export { CHAIN_MASTER_ID, CHAIN_POS_IDS } from "./chain-slots.js";

export const MOD_ROUTE_SLOTS = 64;
export function modDepthId(slot) {
  return `mod${slot + 1}_depth`;
}
// Drawn as the depth ring on each route's destination, never by a rail.
export const MOD_MATRIX_IDS = Object.freeze(Array.from({ length: MOD_ROUTE_SLOTS }, (_, i) => modDepthId(i)));
export const MOD_MATRIX_ID_SET = new Set(MOD_MATRIX_IDS);

// The mapping generator's values, drawn by its curve editor.
export function isMapValueId(id) {
  return /^map_v\d+$/.test(id);
}

// oscillator n's id of a suffix
function oscId(n, suffix) {
  return `osc${n}_${suffix}`;
}

export function oscGroup(n) {
  const o = (s) => oscId(n, s);
  return {
    key: `osc${n}`, title: `Osc ${n}`, page: "voice", grid: "osc", wave: n, columnStart: n === 3 ? 5 : 0,
    ids: [
      o("model"), o("wave"), o("wt_wave"), o("core"), o("sync"), o("tune_mode"), o("tune_amt"), o("oct"),
      o("semi"), o("fine"), o("phase_mode"), o("pw"), o("pw_depth"), o("pwm"), o("fm"), o("fm_in"),
      o("rolloff"), o("pw_mode"),
    ],
    head: [o("wave"), o("phase_mode"), o("sync")],
    clusters: [
      { label: "Detune", ids: [o("tune_mode"), o("tune_amt")] },
      { label: "Tune", ids: [o("oct"), o("semi"), o("fine")] },
    ],
  };
}

// LFO 1's ids carry no number.
export function lfoId(n, suffix) {
  return n === 1 ? `lfo_${suffix}` : `lfo${n}_${suffix}`;
}

export function lfoGroup(n) {
  const l = (s) => lfoId(n, s);
  return {
    key: `lfo${n}`, title: `LFO ${n}`, family: "lfo", page: "voice", columnStart: n === 1 ? 6 : 0, lfoWave: n,
    ids: ["tune_mode", "tune_amt", "key_track", "shape", "smooth", "spread", "phase", "phase_mode"].map(l),
    head: [l("phase_mode")],
    toggles: [l("drift")],
    clusters: [{ label: "Rate", ids: [l("tune_mode"), l("tune_amt")] }],
  };
}

function range(n, fn) {
  return Array.from({ length: n }, (_, i) => fn(i + 1));
}

// The two filter slots' model-specific controls, in drawing order, after their prefix.
const FILTER_MODEL_SUFFIXES = [
  "thickness", "drive_char", "xpander_mode", "sk_revision", "sk_response", "lpg_mode", "input",
  "wasp_response", "wasp_variant", "vowel", "cem_slope",
];

function envGroup(n, key, title) {
  const p = n === 1 ? "env" : `env${n}`;
  return {
    key, title, page: "voice", family: "env", envelope: n, columnStart: n === 1 ? 6 : 0,
    ids: [
      `${p}_a`, `${p}_d`, `${p}_s`, `${p}_r`, `${p}_trigger`, `${p}_personality`, `${p}_punch`, `${p}_hold`,
      `vel_env${n}_level`, `vel_env${n}_rate`,
    ],
    toggles: [`${p}_loop`],
  };
}

function vcaGroup(n) {
  const p = `vca${n}_`;
  return {
    key: `vca${n}`, title: `CV Amp ${n}`, page: "voice", family: "util",
    ids: [`${p}src`, `${p}cv_ft`, `${p}response`, `${p}offset`, `${p}exp_range`],
    claims: [p], claimExcludes: [`${p}cv`],
  };
}

function outGroup(x, title, input) {
  const p = `out${x}_`;
  return {
    key: `out${x}`, title, page: "voice", family: "util", strip: true,
    ids: [`${p}level`, `${p}pan`, `${p}fx_bus`, input, `${p}env`],
    head: [input, `${p}env`],
    claims: [p], claimExcludes: [`${p}pan_src`, `${p}pan_depth`],
  };
}

function slewGroup(n, extra) {
  const p = `slew${n}_`;
  return {
    key: `slew${n}`, title: `Lag ${n}`, page: "voice", family: "util",
    ids: [`${p}source`, `${p}mode`, `${p}rise`, `${p}fall`],
    head: [`${p}source`], claims: [p], ...extra,
  };
}

const ARP_CLUSTERS = (p) => [
  { label: "Clock", ids: [`${p}rate_mode`, `${p}rate`, `${p}hz`] },
  { label: "Octaves", ids: [`${p}octaves`, `${p}oct_mode`] },
  { label: "Step", ids: [`${p}gate`, `${p}ratchet`, `${p}chance`] },
];

export const GROUPS = [
  oscGroup(1),
  oscGroup(2),
  {
    key: "sh", title: "S&H", page: "voice", family: "util",
    ids: ["sh_input", "sh_clock", "sh_rate", "sh_droop"], claims: ["sh_"],
  },
  oscGroup(3),
  oscGroup(4),
  slewGroup(1),
  slewGroup(2, { stackUnder: "slew1" }),
  {
    key: "fxout", title: "FX Out", page: "fx", family: "fx", fxStrip: true, render: "buildChainEditor",
    ids: ["fx_out"], claims: ["fx_"], claimExcludes: ["fx_on"],
  },
  {
    key: "mix", title: "Mix", page: "voice", family: "util", columnStart: 6, fxViz: "fbsat", fxVizBelow: true,
    ids: ["osc1_level", "osc2_level", "osc3_level", "osc4_level", "feedback", "feedback_sat", "spare_src", "spare_level"],
  },
  {
    key: "noise", title: "Noise", page: "voice", family: "osc", stackUnder: "mix", inline: true, inlineAfter: "osc4_level",
    ids: ["noise_type", "noise_level"],
  },
  {
    key: "ring", title: "Ring Mod", page: "voice", family: "shaper",
    ids: ["ring_carrier", "ring_mode", "ring_mix", "ring_am_blend", "ring_imbalance", "ring_diode_vb", "ring_diode_vl", "ring_diode_h", "ring_xfmr_hz"],
    clusters: [
      { label: "Blend", ids: ["ring_mix", "ring_am_blend", "ring_imbalance"] },
      { label: "Diode", ids: ["ring_diode_vb", "ring_diode_vl", "ring_diode_h"] },
    ],
    claims: ["ring_"],
  },
  {
    key: "shape", title: "Shape", page: "voice", family: "shaper",
    ids: ["shape1_in", "shape_curve", "shape_drive", "shape_mix"], head: ["shape1_in"],
  },
  {
    key: "shape2", title: "Shape 2", page: "voice", family: "shaper", stackUnder: "shape",
    ids: ["shape2_pos", "shape2_in", "shape2_curve", "shape2_drive", "shape2_mix"], head: ["shape2_pos", "shape2_in"],
  },
  {
    key: "combiner", title: "Combiner", page: "voice", family: "util", after: ["macros", 6],
    ids: ["comb_mode", "comb_a", "comb_b", "comb_atten_a", "comb_atten_b", "comb_blend"], head: ["comb_mode"],
    claims: ["comb_"],
  },
  {
    key: "filter", title: "Filter 1", page: "voice", family: "vcf", columnStart: 6, curve: 1, response: "filter_",
    ids: [
      "filter1_in", "filter_model", "drive", "cutoff", "filter_key_track", "reso", "filter_morph", "filter_slope",
      "env_to_cutoff", "filter_env_src", "vel_cutoff",
      ...FILTER_MODEL_SUFFIXES.map((s) => `filter_${s}`),
    ],
    head: ["filter1_in", "filter_model"],
  },
  {
    key: "filter2", title: "Filter 2", page: "voice", family: "vcf", stackUnder: "filter", curve: 2, response: "filter2_",
    ids: [
      "filter2_in", "filter_balance", "filter2_model", "drive2", "cutoff2", "filter2_key_track", "reso2", "filter2_morph",
      "filter2_slope", "filter2_env_to_cutoff", "filter2_env_src",
      ...FILTER_MODEL_SUFFIXES.map((s) => `filter2_${s}`),
    ],
    head: ["filter2_in", "filter2_model"],
    toggles: ["filter_routing"],
  },
  vcaGroup(1),
  vcaGroup(2),
  { key: "scope", title: "Scope", page: "voice", family: "util", render: "buildScopePanel", pinBefore: "mix", ids: [] },
  envGroup(1, "env1", "Env 1 · Amp"),
  envGroup(2, "env2", "Env 2 · Filter"),
  envGroup(3, "env3", "Env 3 · Free"),
  {
    key: "macros", title: "Macros", page: "voice", family: "util",
    ids: range(4, (i) => `macro${i}`), claims: ["macro"],
  },
  outGroup("a", "VCA 1", "vca_in"),
  outGroup("b", "VCA 2", "outb_in"),
  lfoGroup(1),
  lfoGroup(2),
  lfoGroup(3),
  {
    key: "ramp1", title: "Ramp 1", page: "voice", family: "util",
    ids: ["ramp1_up", "ramp1_hold", "ramp1_down", "ramp1_rest", "vel_ramp1_level"], claims: ["ramp1_"],
  },
  {
    key: "matrix", title: "Modulation Matrix", page: "voice", family: "util", wide: true, render: "buildModMatrixModule", ids: [],
  },
  {
    key: "arp", title: "Arpeggiator", page: "arp", family: "util", arpDisplay: true,
    ids: ["arp_mode", "arp_steps", "arp_rate_mode", "arp_rate", "arp_hz", "arp_swing", "arp_octaves", "arp_oct_mode", "arp_gate", "arp_ratchet", "arp_chance"],
    head: ["arp_mode"], toggles: ["arp_on", "arp_latch"], clusters: ARP_CLUSTERS("arp_"),
    claims: ["arp_"], claimExcludePrefixes: ["arp_b_", "arp_step_", "arp_seq_", "arp_dual_", "arp_split_"],
  },
  {
    key: "arpb", title: "Arp B", page: "arp", family: "util",
    ids: [
      "arp_b_mode", "arp_b_steps", "arp_dual_mode", "arp_split_key", "arp_b_rate_mode", "arp_b_rate", "arp_b_hz",
      "arp_b_swing", "arp_b_octaves", "arp_b_oct_mode", "arp_b_gate", "arp_b_ratchet", "arp_b_chance", "arp_b_grace",
    ],
    head: ["arp_b_mode"], toggles: ["arp_b_on", "arp_b_latch"],
    clusters: [{ label: "Pairing", ids: ["arp_dual_mode", "arp_split_key"] }, ...ARP_CLUSTERS("arp_b_")],
    claims: ["arp_b_", "arp_dual_", "arp_split_"],
  },
  {
    // Its sixteen steps need four columns: given fewer, it takes the pane's whole width.
    key: "seq", title: "Step Sequencer", page: "arp", family: "util", colSpan: 3, fullWidthBelow: 4, render: "buildStepSequencer",
    ids: ["arp_seq_mode", "arp_seq_length"], head: ["arp_seq_mode"], claims: ["arp_seq_", "arp_step_"],
  },
  {
    key: "character", title: "Character", page: "circuit", family: "util",
    ids: [
      "analog_larger", "lfo_analog", "lfo2_analog", "lfo3_analog", "pitch_rand", "filter_drift", "osc_reset_us",
      "osc_reset_trim", "osc_jitter", "osc_grit", "osc_sag", "osc_curve",
    ],
  },
  {
    key: "solverq", title: "Module Quality", page: "circuit", family: "vcf",
    ids: ["filter1_quality", "filter2_quality", "shaper_quality", "amp_quality"],
  },
  { key: "display", title: "Display", page: "circuit", family: "util", render: "buildDisplayModule", ids: [] },
  { key: "tone", title: "Tone", page: "circuit", family: "util", ids: ["character_width"] },
  { key: "stacktune", title: "Stack Tune", page: "circuit", family: "util", ids: range(8, (i) => `stack_tune_${i}`) },
  {
    key: "bends", title: "Bends", page: "circuit", family: "util",
    ids: [
      "bend_crosstalk", "bend_glitch", "bend_cap_fail", "bend_clock", "bend_sing", "bend_starve", "bend_contact",
      "bend_contact_node", "bend_pull", "bend_bridge", "bend_feedback",
    ],
    head: ["bend_contact_node"], claims: ["bend_"],
  },
  { key: "pwdc", title: "PW DC", page: "circuit", family: "osc", ids: range(4, (i) => `osc${i}_pw_dc`) },
  { key: "transport", title: "Transport", page: "circuit", family: "util", ids: ["tempo_source", "tempo"], head: ["tempo_source"] },
  { key: "pitchbend", title: "Pitch Bend", page: "circuit", family: "util", ids: ["pitch_bend_range"] },
  {
    key: "mpe", title: "MPE", page: "circuit", family: "util",
    ids: ["mpe_zone", "mpe_members", "mpe_bend_range"], claims: ["mpe_"],
  },
  {
    key: "tuning", title: "Tuning", page: "circuit", family: "util",
    ids: ["tuning_scale"], claims: ["tuning_"], claimExcludes: ["tuning_octaves", "tuning_semis"],
  },
  {
    key: "mapgen", title: "Mapping Generator", page: "arp", family: "util", wide: true,
    ids: ["map_mode", "map_steps", "map_source"], claims: ["map_"],
  },
  {
    key: "wah", title: "Wah", page: "fx", family: "fx", fxViz: "wah",
    ids: [
      "wah_mode", "wah_model", "wah_input", "wah_pedal", "wah_sweep_low", "wah_sweep_high", "wah_reso", "wah_sens",
      "wah_attack", "wah_release", "wah_mix", "wah_level", "wah_response",
    ],
    head: ["wah_mode", "wah_model"], toggles: ["wah_on"],
    clusters: [
      { label: "Sweep", ids: ["wah_sweep_low", "wah_sweep_high"] },
      { label: "Follower", ids: ["wah_sens", "wah_attack", "wah_release"] },
    ],
    claims: ["wah_"], claimExcludes: ["wah_voice"],
  },
  {
    key: "stomp", title: "Stomp", page: "fx", family: "fx", fxViz: "stomp",
    ids: ["stomp_circuit", "stomp_variant", "stomp_input", "stomp_drive", "stomp_tone", "stomp_cleanup", "stomp_output", "stomp_mix"],
    head: ["stomp_circuit", "stomp_variant"], toggles: ["stomp_on"],
    claims: ["stomp_"], claimExcludes: ["stomp_quality"],
  },
  {
    key: "modfx", title: "Modulation", page: "fx", family: "fx", fxViz: "modfx",
    ids: ["modfx_mode", "modfx_rate", "modfx_depth", "modfx_feedback", "modfx_mix", "modfx_spread", "modfx_stages", "modfx_lfo_shape"],
    head: ["modfx_mode"], toggles: ["modfx_on"], claims: ["modfx_"],
  },
  {
    key: "extin", title: "Ext In", page: "fx", family: "fx",
    ids: ["ext_route", "env_follow_input", "ext_gain", "ext_level", "env_follow_attack", "env_follow_release", "env_follow_optical"],
  },
  {
    key: "amp", title: "Amp", page: "fx", family: "fx", columnStart: 3, fxViz: "amp",
    ids: ["amp_model", "amp_input", "amp_drive", "amp_sag", "amp_bass", "amp_mid", "amp_treble", "amp_presence", "amp_level"],
    head: ["amp_model"], toggles: ["amp_on"],
    clusters: [{ label: "Tone", ids: ["amp_bass", "amp_mid", "amp_treble"] }],
    claims: ["amp_"], claimExcludes: ["amp_quality", "amp_trem_rate", "amp_trem_depth"],
  },
  {
    key: "eq", title: "EQ", page: "fx", family: "fx", fxViz: "eq",
    ids: ["eq_low_freq", "eq_low_gain", "eq_mid_freq", "eq_mid_gain", "eq_mid_q", "eq_high_freq", "eq_high_gain"],
    toggles: ["eq_on"],
    clusters: [
      { label: "Low", ids: ["eq_low_freq", "eq_low_gain"] },
      { label: "Mid", ids: ["eq_mid_freq", "eq_mid_gain", "eq_mid_q"] },
      { label: "High", ids: ["eq_high_freq", "eq_high_gain"] },
    ],
    claims: ["eq_"],
  },
  {
    key: "fat", title: "Fat", page: "fx", family: "fx", columnStart: 3, fxViz: "fat",
    ids: ["fat_mode", "fat_drive", "fat_color", "fat_shape", "fat_out", "fat_density", "fat_transient", "fat_body", "fat_mix"],
    head: ["fat_mode"], toggles: ["fat_on", "fat_auto"],
    clusters: [
      { label: "Stage", ids: ["fat_drive", "fat_color", "fat_shape"] },
      { label: "Weight", ids: ["fat_density", "fat_transient", "fat_body"] },
    ],
    claims: ["fat_"],
  },
  {
    key: "cab", title: "Cab", page: "fx", family: "fx", stackUnder: "amp", fxViz: "cab", fxVizFoot: "cabroom",
    ids: [
      "cab_ir", "cab_size", "cab_size_reso", "cab_mic", "cab_mic_pos", "cab_mic_dist", "cab_air", "cab_room_size",
      "cab_room_width", "cab_room_shape", "cab_level",
    ],
    head: ["cab_mic"], toggles: ["cab_on"],
    clusters: [
      { label: "Body", ids: ["cab_size", "cab_size_reso"] },
      { label: "Mic", ids: ["cab_mic_pos", "cab_mic_dist"] },
      { label: "Room", ids: ["cab_air", "cab_room_size", "cab_room_width", "cab_room_shape"] },
    ],
    claims: ["cab_"], claimExcludes: ["cab_size_mod_src", "cab_size_mod_depth"],
  },
  {
    key: "comp", title: "Comp", page: "fx", family: "fx", fxViz: "comp",
    ids: [
      "comp_model", "comp_thresh", "comp_ratio", "comp_attack", "comp_release", "comp_makeup", "comp_mix",
      "comp_mb_depth", "comp_mb_low", "comp_mb_mid", "comp_mb_high",
    ],
    head: ["comp_model"], toggles: ["comp_on", "comp_multiband"], claims: ["comp_"],
  },
  {
    key: "tape", title: "Delay", page: "fx", family: "fx", fxViz: "tape",
    ids: [
      "tape_mode", "tape_time", "tape_sync", "tape_note", "tape_feedback", "tape_mix", "tape_speed", "tape_drive",
      "tape_wow", "tape_flutter", "tape_pingpong", "tape_spread", "tape_diffusion", "tape_duck", "tape_duck_thresh",
      "tape_duck_attack", "tape_duck_release",
    ],
    head: ["tape_mode"], toggles: ["tape_on"],
    clusters: [
      { label: "Time", ids: ["tape_time", "tape_sync", "tape_note"] },
      { label: "Wow/Flutter", ids: ["tape_wow", "tape_flutter"] },
      { label: "Duck", ids: ["tape_duck", "tape_duck_thresh", "tape_duck_attack", "tape_duck_release"] },
    ],
    claims: ["tape_"],
  },
  {
    key: "plate", title: "Aurelis", page: "fx", family: "fx", colSpan: 3, render: "buildReverbConsole", reverbViz: "plate",
    ids: [
      "plate_fx_bus", "plate_decay", "plate_size", "plate_damping", "plate_diffusion", "plate_mix", "plate_width",
      "plate_aurel_mode", "plate_aurel_predelay", "plate_aurel_predelay_sync", "plate_aurel_predelay_note",
      "plate_aurel_tone", "plate_aurel_early_late", "plate_aurel_bass_decay", "plate_aurel_crossover",
      "plate_aurel_treble_decay", "plate_aurel_low_cut", "plate_aurel_high_cut", "plate_aurel_mod_depth",
      "plate_aurel_mod_rate", "plate_aurel_randomness", "plate_aurel_shimmer", "plate_aurel_shim_pitch",
      "plate_aurel_shim_pitch2", "plate_aurel_shim_scale", "plate_aurel_shim_tone", "plate_aurel_shim_jitter",
      "plate_aurel_shim_delay", "plate_aurel_shim_sync", "plate_aurel_shim_note", "plate_aurel_drive",
      "plate_aurel_wet_gain", "plate_aurel_clarity", "plate_aurel_clarity_mode", "plate_aurel_duck",
      "plate_aurel_duck_thresh", "plate_aurel_duck_attack", "plate_aurel_duck_release", "plate_aurel_duck_spectral",
      "plate_aurel_duck_freq", "plate_aurel_output", "plate_aurel_shape",
    ],
    toggles: ["plate_on", "plate_aurel_freeze", "plate_aurel_early_bypass", "plate_aurel_duck_tail"],
  },
];

export const GROUPS_BY_KEY = new Map(GROUPS.map((g) => [g.key, g]));
