// The short captions the controls print; a control without one prints its registry name. Each
// rail's title names the module, so a caption names only the function ("Reso" under "Filter 2").
// The delay's mode rewrites some entries in place. DOM-free.

import { CAPTION_OVERRIDES } from "./caption-overrides.js";
import { lfoId } from "./rails.js";

const LITERAL = [
  // header
  ["volume", "Volume"], ["voice_pan", "Pan"], ["voice_spread", "Spread"], ["poly", "Poly"],
  ["steal_policy", "Steal"], ["release_poly", "Rel Poly"], ["render_quality", "Quality"],
  ["master_pitch_depth", "Pitch Mod"], ["master_pitch_src", "Mod Src"],
  // the chain editor prints this position under its own name
  ["fat_pos", "Fat Position"],
  // S&H
  ["sh_input", "Input"], ["sh_clock", "Clock"], ["sh_rate", "Rate"], ["sh_droop", "Droop"],
  // FX Out
  ["fx_out", "Trim"],
  // Mix and Noise
  ["osc1_level", "Osc 1"], ["osc2_level", "Osc 2"], ["osc3_level", "Osc 3"], ["osc4_level", "Osc 4"],
  ["feedback_sat", "FB Sat"], ["spare_src", "Src"], ["spare_level", "Aux"],
  ["noise_type", "Type"], ["noise_level", "Level"],
  // Ring Mod
  ["ring_carrier", "Carrier"], ["ring_mode", "Mode"], ["ring_mix", "Mix"], ["ring_am_blend", "AM"],
  ["ring_imbalance", "Imbal"], ["ring_diode_vb", "Vb"], ["ring_diode_vl", "Vl"], ["ring_diode_h", "Slope"],
  ["ring_xfmr_hz", "Xfmr"],
  // Shape, Shape 2
  ["shape1_in", "In"], ["shape_curve", "Curve"], ["shape_drive", "Drive"], ["shape_mix", "Mix"],
  ["shape2_pos", "Place"], ["shape2_in", "In"], ["shape2_curve", "Curve"], ["shape2_drive", "Drive"],
  ["shape2_mix", "Mix"],
  // Combiner
  ["comb_mode", "Mode"], ["comb_a", "A"], ["comb_b", "B"], ["comb_atten_a", "A Amt"], ["comb_atten_b", "B Amt"],
  ["comb_blend", "Blend"],
  // Filter 1 (the model-specific ones are generated per slot below)
  ["filter1_in", "In"], ["filter_model", "Model"], ["filter_key_track", "Key Track"], ["reso", "Reso"],
  ["filter_morph", "Morph"], ["filter_slope", "Slope"], ["env_to_cutoff", "Env>Cut"], ["filter_env_src", "Env Src"],
  ["vel_cutoff", "Vel>Cut"],
  // Filter 2
  ["filter2_in", "In"], ["filter_balance", "Balance"], ["filter2_model", "Model"], ["drive2", "Drive"],
  ["cutoff2", "Cutoff"], ["filter2_key_track", "Key Track"], ["reso2", "Reso"], ["filter2_morph", "Morph"],
  ["filter2_slope", "Slope"], ["filter2_env_to_cutoff", "Env>Cut"], ["filter2_env_src", "Env Src"],
  ["filter_routing", "Split"],
  // Env 1 (its stages print their registry names)
  ["env_trigger", "Trig"], ["env_personality", "Mode"], ["env_punch", "Punch"], ["env_hold", "Hold"],
  ["vel_env1_level", "Vel Lvl"], ["vel_env1_rate", "Vel Rate"], ["env_loop", "Loop"],
  // VCA 1, VCA 2
  ["outa_level", "Volume"], ["outa_pan", "Pan"], ["vca_in", "In"], ["outa_env", "Env"],
  ["outb_level", "Volume"], ["outb_pan", "Pan"], ["outb_in", "In"], ["outb_env", "Env"],
  // Ramp 1
  ["ramp1_up", "Up"], ["ramp1_hold", "Hold"], ["ramp1_down", "Down"], ["ramp1_rest", "Rest"],
  ["vel_ramp1_level", "Vel Lvl"],
  // Arpeggiator
  ["arp_steps", "Steps"], ["arp_rate_mode", "Clock"], ["arp_hz", "Free"], ["arp_swing", "Swing"],
  ["arp_oct_mode", "Order"], ["arp_ratchet", "Ratchet"], ["arp_chance", "Chance"], ["arp_on", "On"],
  // Arp B
  ["arp_b_mode", "Mode"], ["arp_b_steps", "Steps"], ["arp_dual_mode", "Pair"], ["arp_split_key", "Split Key"],
  ["arp_b_rate_mode", "Clock"], ["arp_b_rate", "Rate"], ["arp_b_hz", "Free"], ["arp_b_swing", "Swing"],
  ["arp_b_octaves", "Octaves"], ["arp_b_oct_mode", "Order"], ["arp_b_gate", "Gate"], ["arp_b_ratchet", "Ratchet"],
  ["arp_b_chance", "Chance"], ["arp_b_grace", "Latch Grace"], ["arp_b_on", "On"], ["arp_b_latch", "Latch"],
  // Step Sequencer
  ["arp_seq_mode", "Seq"], ["arp_seq_length", "Length"],
  // Character
  ["lfo_analog", "LFO 1 Ana"], ["lfo2_analog", "LFO 2 Ana"], ["lfo3_analog", "LFO 3 Ana"], ["pitch_rand", "Pitch"],
  ["filter_drift", "Filter"], ["osc_reset_us", "Reset"], ["osc_reset_trim", "Reset Trim"],
  // Module Quality
  ["filter1_quality", "Filter 1"], ["filter2_quality", "Filter 2"], ["shaper_quality", "Shaper"], ["amp_quality", "Amp"],
  // Bends
  ["bend_crosstalk", "X-Talk"], ["bend_glitch", "Glitch"], ["bend_cap_fail", "Cap"], ["bend_clock", "Clock"],
  ["bend_sing", "Env Sing"], ["bend_starve", "Starve"], ["bend_contact", "Contact"], ["bend_contact_node", "Node"],
  ["bend_pull", "Pull"], ["bend_bridge", "Bridge"], ["bend_feedback", "Cable FB"],
  // Pitch Bend, MPE
  ["pitch_bend_range", "Range"],
  ["mpe_zone", "Zone"], ["mpe_members", "Members"], ["mpe_bend_range", "Range"],
  // Mapping Generator
  ["map_mode", "Mode"], ["map_steps", "Steps"], ["map_source", "Source"],
  // Wah
  ["wah_mode", "Mode"], ["wah_input", "Input"], ["wah_pedal", "Pedal"], ["wah_sweep_low", "Low"],
  ["wah_sweep_high", "High"], ["wah_reso", "Reso"], ["wah_sens", "Sens"], ["wah_attack", "Attack"],
  ["wah_release", "Release"], ["wah_mix", "Mix"], ["wah_level", "Level"], ["wah_on", "On"],
  // Stomp
  ["stomp_circuit", "Circuit"], ["stomp_variant", "Variant"], ["stomp_input", "Input"], ["stomp_drive", "Drive"],
  ["stomp_tone", "Tone / Filter"], ["stomp_cleanup", "Cleanup"], ["stomp_output", "Output"], ["stomp_mix", "Mix"],
  ["stomp_on", "On"],
  // Modulation
  ["modfx_mode", "Mode"], ["modfx_rate", "Rate"], ["modfx_depth", "Depth"], ["modfx_feedback", "Fbk"],
  ["modfx_mix", "Mix"], ["modfx_spread", "Spread"], ["modfx_stages", "Stages"], ["modfx_lfo_shape", "LFO"],
  ["modfx_on", "On"],
  // Ext In
  ["ext_route", "Route"], ["env_follow_input", "Fol In"], ["ext_gain", "Gain"], ["ext_level", "Level"],
  ["env_follow_attack", "Fol Atk"], ["env_follow_release", "Fol Rel"], ["env_follow_optical", "Optical"],
  // Amp
  ["amp_model", "Model"], ["amp_drive", "Drive"], ["amp_sag", "Sag"], ["amp_bass", "Bass"], ["amp_mid", "Mid"],
  ["amp_treble", "Treble"], ["amp_presence", "Presence"], ["amp_level", "Level"], ["amp_on", "On"],
  // EQ
  ["eq_low_freq", "Freq"], ["eq_low_gain", "Gain"], ["eq_mid_freq", "Freq"], ["eq_mid_gain", "Gain"],
  ["eq_mid_q", "Q"], ["eq_high_freq", "Freq"], ["eq_high_gain", "Gain"], ["eq_on", "On"],
  // Fat
  ["fat_mode", "Mode"], ["fat_drive", "Drive"], ["fat_color", "Color"], ["fat_shape", "Shape"], ["fat_out", "Out"],
  ["fat_density", "Density"], ["fat_transient", "Transient"], ["fat_body", "Body"], ["fat_mix", "Mix"],
  ["fat_on", "On"], ["fat_auto", "Auto"],
  // Cab
  ["cab_ir", "Cabinet"], ["cab_size", "Scale"], ["cab_size_reso", "Reso"], ["cab_mic", "Mic"],
  ["cab_mic_pos", "Position"], ["cab_mic_dist", "Distance"], ["cab_air", "Room"], ["cab_room_size", "Size"],
  ["cab_room_width", "Width"], ["cab_room_shape", "Shape"], ["cab_level", "Level"], ["cab_on", "On"],
  // Comp
  ["comp_model", "Model"], ["comp_thresh", "Thresh"], ["comp_ratio", "Ratio"], ["comp_attack", "Attack"],
  ["comp_release", "Release"], ["comp_makeup", "Makeup"], ["comp_mix", "Mix"], ["comp_mb_depth", "Depth"],
  ["comp_mb_low", "Low"], ["comp_mb_mid", "Mid"], ["comp_mb_high", "High"], ["comp_on", "On"],
  ["comp_multiband", "OTT"], ["comp_sat", "Sat"], ["comp_auto_makeup", "Auto"],
  // Delay
  ["tape_mode", "Mode"], ["tape_time", "Time"], ["tape_sync", "Sync"], ["tape_note", "Note"],
  ["tape_feedback", "Fbk"], ["tape_mix", "Mix"], ["tape_speed", "Speed"], ["tape_drive", "Drive"],
  ["tape_wow", "Wow"], ["tape_flutter", "Flutter"], ["tape_pingpong", "Ping-Pong"], ["tape_spread", "Spread"],
  ["tape_diffusion", "Diffusion"], ["tape_duck", "Duck"], ["tape_duck_thresh", "Thresh"],
  ["tape_duck_attack", "Attack"], ["tape_duck_release", "Release"], ["tape_on", "On"],
  // Aurelis
  ["plate_decay", "Decay"], ["plate_size", "Size"], ["plate_damping", "Damp"], ["plate_diffusion", "Diffuse"],
  ["plate_mix", "Mix"], ["plate_width", "Width"], ["plate_aurel_mode", "Algorithm"],
  ["plate_aurel_predelay", "Pre-Dly"], ["plate_aurel_predelay_sync", "Sync"], ["plate_aurel_predelay_note", "Note"],
  ["plate_aurel_tone", "Tone"], ["plate_aurel_early_late", "Early/Late"], ["plate_aurel_bass_decay", "Bass"],
  ["plate_aurel_crossover", "Xover"], ["plate_aurel_treble_decay", "Treble"], ["plate_aurel_low_cut", "Low Cut"],
  ["plate_aurel_high_cut", "Hi Cut"], ["plate_aurel_mod_depth", "Depth"], ["plate_aurel_mod_rate", "Rate"],
  ["plate_aurel_randomness", "Random"], ["plate_aurel_shimmer", "Shimmer"], ["plate_aurel_shim_pitch", "Pitch"],
  ["plate_aurel_shim_pitch2", "Pitch 2"], ["plate_aurel_shim_scale", "Scale"], ["plate_aurel_shim_tone", "Shim Tone"],
  ["plate_aurel_shim_jitter", "Jitter"], ["plate_aurel_shim_delay", "Shim Dly"], ["plate_aurel_shim_sync", "Shim Sync"],
  ["plate_aurel_shim_note", "Shim Note"], ["plate_aurel_drive", "Drive"], ["plate_aurel_wet_gain", "Wet"],
  ["plate_aurel_clarity", "Clarity"], ["plate_aurel_clarity_mode", "Clar Mode"], ["plate_aurel_duck", "Duck"],
  ["plate_aurel_duck_thresh", "Thresh"], ["plate_aurel_duck_attack", "Attack"],
  ["plate_aurel_duck_release", "Release"], ["plate_aurel_duck_spectral", "Spectral"],
  ["plate_aurel_duck_freq", "Duck Freq"], ["plate_aurel_output", "Output"], ["plate_aurel_shape", "Shape"],
  ["plate_on", "On"], ["plate_aurel_freeze", "Freeze"], ["plate_aurel_early_bypass", "Early Byp"],
  ["plate_aurel_duck_tail", "Tail Only"],
];

const OSC_LABELS = [
  ["wave", "Wave"], ["core", "Core"], ["sync", "Sync"], ["tune_mode", "Mode"], ["tune_amt", "Amt"], ["oct", "Oct"],
  ["semi", "Semi"], ["fine", "Fine"], ["phase_mode", "Phase"], ["pw", "PW"], ["pw_depth", "PW Depth"],
  ["pwm", "LFO>PW"], ["fm", "FM"], ["fm_in", "FM Src"], ["rolloff", "Rolloff"], ["pw_mode", "PW Mode"],
];
const FILTER_MODEL_LABELS = [
  ["thickness", "Thick"], ["drive_char", "Drive Chr"], ["xpander_mode", "Mode"], ["sk_revision", "SK Rev"],
  ["sk_response", "SK Resp"], ["lpg_mode", "Gate"], ["input", "Input"], ["wasp_response", "Wasp Resp"],
  ["wasp_variant", "Wasp Var"], ["vowel", "Vowel"], ["cem_slope", "Slope"],
];
const LAG_LABELS = [["source", "Source"], ["mode", "Mode"], ["rise", "Rise"], ["fall", "Fall"]];
const CV_AMP_LABELS = [["src", "Src"], ["cv_ft", "CV Feed"], ["response", "Law"], ["offset", "Offset"], ["exp_range", "Range"]];
const ENV_LABELS = [
  ["a", "Attack"], ["d", "Decay"], ["s", "Sustain"], ["r", "Release"], ["trigger", "Trig"], ["personality", "Mode"],
  ["punch", "Punch"], ["hold", "Hold"], ["loop", "Loop"],
];
const LFO_LABELS = [
  ["tune_mode", "Mode"], ["tune_amt", "Rate"], ["key_track", "Key"], ["shape", "Shape"], ["smooth", "Smooth"],
  ["spread", "Spread"], ["phase", "Phase"], ["phase_mode", "Reset"], ["drift", "Drift"],
];

function buildLabels() {
  const m = new Map(LITERAL);
  for (let n = 1; n <= 4; n++) {
    for (const [s, label] of OSC_LABELS) m.set(`osc${n}_${s}`, label);
    m.set(`osc${n}_pw_dc`, `Osc ${n}`);
  }
  for (const p of ["filter_", "filter2_"]) for (const [s, label] of FILTER_MODEL_LABELS) m.set(p + s, label);
  for (const p of ["slew1_", "slew2_"]) for (const [s, label] of LAG_LABELS) m.set(p + s, label);
  for (const p of ["vca1_", "vca2_"]) for (const [s, label] of CV_AMP_LABELS) m.set(p + s, label);
  for (const n of [2, 3]) {
    for (const [s, label] of ENV_LABELS) m.set(`env${n}_${s}`, label);
    m.set(`vel_env${n}_level`, "Vel Lvl");
    m.set(`vel_env${n}_rate`, "Vel Rate");
  }
  for (let n = 1; n <= 3; n++) for (const [s, label] of LFO_LABELS) m.set(lfoId(n, s), label);
  for (let n = 1; n <= 8; n++) m.set(`stack_tune_${n}`, String(n));
  for (let n = 1; n <= 64; n++) m.set(`mod${n}_depth`, "Depth");
  // Written last on purpose: "Key", never "Key Follow", whatever an earlier entry said.
  for (let n = 1; n <= 3; n++) m.set(lfoId(n, "key_track"), "Key");
  return m;
}

export const UI_LABELS = buildLabels();

export function captionOf(d) {
  return CAPTION_OVERRIDES.get(d.id) ?? UI_LABELS.get(d.id) ?? d.name ?? d.id;
}
