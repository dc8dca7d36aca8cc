import assert from "node:assert/strict";
import { test } from "node:test";

import { UI_LABELS, captionOf } from "../../../../web/src/vocab/labels.js";
import { registryFixture } from "../support/fixtures.mjs";

// Every caption written out for the rails, as "id Label" pairs.
const WRITTEN = `
sh_input Input | sh_clock Clock | sh_rate Rate | sh_droop Droop | slew1_source Source
slew1_mode Mode | slew1_rise Rise | slew1_fall Fall | fx_out Trim | osc1_level Osc 1
osc2_level Osc 2 | osc3_level Osc 3 | osc4_level Osc 4 | feedback_sat FB Sat | spare_src Src
spare_level Aux | noise_type Type | noise_level Level | ring_carrier Carrier | ring_mode Mode
ring_mix Mix | ring_am_blend AM | ring_imbalance Imbal | ring_diode_vb Vb | ring_diode_vl Vl
ring_diode_h Slope | ring_xfmr_hz Xfmr | shape1_in In | shape_curve Curve | shape_drive Drive
shape_mix Mix | shape2_pos Place | shape2_in In | shape2_curve Curve | shape2_drive Drive
shape2_mix Mix | comb_mode Mode | comb_a A | comb_b B | comb_atten_a A Amt | comb_atten_b B Amt
comb_blend Blend | filter1_in In | filter_model Model | filter_key_track Key Track | reso Reso
filter_morph Morph | filter_slope Slope | env_to_cutoff Env>Cut | filter_env_src Env Src
vel_cutoff Vel>Cut | filter_thickness Thick | filter_drive_char Drive Chr | filter_xpander_mode Mode
filter_sk_revision SK Rev | filter_sk_response SK Resp | filter_lpg_mode Gate | filter_input Input
filter_wasp_response Wasp Resp | filter_wasp_variant Wasp Var | filter_vowel Vowel
filter_cem_slope Slope | filter2_in In | filter_balance Balance | filter2_model Model | drive2 Drive
cutoff2 Cutoff | filter2_key_track Key Track | reso2 Reso | filter2_morph Morph
filter2_slope Slope | filter2_env_to_cutoff Env>Cut | filter2_env_src Env Src | filter_routing Split
vca1_src Src | vca1_cv_ft CV Feed | vca1_response Law | vca1_offset Offset | vca1_exp_range Range
env_trigger Trig | env_personality Mode | env_punch Punch | env_hold Hold | vel_env1_level Vel Lvl
vel_env1_rate Vel Rate | env_loop Loop | env2_a Attack | env2_d Decay | env2_s Sustain
env2_r Release | env2_trigger Trig | env2_personality Mode | env2_punch Punch | env2_hold Hold
vel_env2_level Vel Lvl | vel_env2_rate Vel Rate | env2_loop Loop | env3_loop Loop
outa_level Volume | outa_pan Pan | vca_in In | outa_env Env | outb_level Volume | outb_pan Pan
outb_in In | outb_env Env | ramp1_up Up | ramp1_hold Hold | ramp1_down Down | ramp1_rest Rest
vel_ramp1_level Vel Lvl | arp_steps Steps | arp_rate_mode Clock | arp_hz Free | arp_swing Swing
arp_oct_mode Order | arp_ratchet Ratchet | arp_chance Chance | arp_on On | arp_b_mode Mode
arp_b_steps Steps | arp_dual_mode Pair | arp_split_key Split Key | arp_b_rate_mode Clock
arp_b_rate Rate | arp_b_hz Free | arp_b_swing Swing | arp_b_octaves Octaves | arp_b_oct_mode Order
arp_b_gate Gate | arp_b_ratchet Ratchet | arp_b_chance Chance | arp_b_grace Latch Grace
arp_b_on On | arp_b_latch Latch | arp_seq_mode Seq | arp_seq_length Length | lfo_analog LFO 1 Ana
lfo2_analog LFO 2 Ana | lfo3_analog LFO 3 Ana | pitch_rand Pitch | filter_drift Filter
osc_reset_us Reset | osc_reset_trim Reset Trim | filter1_quality Filter 1 | filter2_quality Filter 2
shaper_quality Shaper | amp_quality Amp | bend_crosstalk X-Talk | bend_glitch Glitch
bend_cap_fail Cap | bend_clock Clock | bend_sing Env Sing | bend_starve Starve
bend_contact Contact | bend_contact_node Node | bend_pull Pull | bend_bridge Bridge
bend_feedback Cable FB | osc1_pw_dc Osc 1 | osc4_pw_dc Osc 4 | pitch_bend_range Range
mpe_zone Zone | mpe_members Members | mpe_bend_range Range | map_mode Mode | map_steps Steps
map_source Source | wah_mode Mode | wah_input Input | wah_pedal Pedal | wah_sweep_low Low
wah_sweep_high High | wah_reso Reso | wah_sens Sens | wah_attack Attack | wah_release Release
wah_mix Mix | wah_level Level | wah_on On | stomp_circuit Circuit | stomp_variant Variant
stomp_input Input | stomp_drive Drive | stomp_tone Tone / Filter | stomp_cleanup Cleanup
stomp_output Output | stomp_mix Mix | stomp_on On | modfx_mode Mode | modfx_rate Rate
modfx_depth Depth | modfx_feedback Fbk | modfx_mix Mix | modfx_spread Spread | modfx_stages Stages
modfx_lfo_shape LFO | modfx_on On | ext_route Route | env_follow_input Fol In | ext_gain Gain
ext_level Level | env_follow_attack Fol Atk | env_follow_release Fol Rel
env_follow_optical Optical | amp_model Model | amp_drive Drive | amp_sag Sag | amp_bass Bass
amp_mid Mid | amp_treble Treble | amp_presence Presence | amp_level Level | amp_on On
eq_low_freq Freq | eq_low_gain Gain | eq_mid_freq Freq | eq_mid_gain Gain | eq_mid_q Q
eq_high_freq Freq | eq_high_gain Gain | eq_on On | fat_mode Mode | fat_drive Drive | fat_color Color
fat_shape Shape | fat_out Out | fat_density Density | fat_transient Transient | fat_body Body
fat_mix Mix | fat_on On | fat_auto Auto | cab_ir Cabinet | cab_size Scale | cab_size_reso Reso
cab_mic Mic | cab_mic_pos Position | cab_mic_dist Distance | cab_air Room | cab_room_size Size
cab_room_width Width | cab_room_shape Shape | cab_level Level | cab_on On | comp_model Model
comp_thresh Thresh | comp_ratio Ratio | comp_attack Attack | comp_release Release
comp_makeup Makeup | comp_mix Mix | comp_mb_depth Depth | comp_mb_low Low | comp_mb_mid Mid
comp_mb_high High | comp_on On | comp_multiband OTT | comp_sat Sat | comp_auto_makeup Auto`;

// The rails that repeat a set of captions for each instance.
const REPEATED = [
  [["osc1", "osc2", "osc3", "osc4"], `wave Wave | core Core | sync Sync | tune_mode Mode | tune_amt Amt | oct Oct
    | semi Semi | fine Fine | phase_mode Phase | pw PW | pw_depth PW Depth | pwm LFO>PW | fm FM | fm_in FM Src
    | rolloff Rolloff | pw_mode PW Mode`],
  [["lfo", "lfo2", "lfo3"], `tune_mode Mode | tune_amt Rate | key_track Key | shape Shape | smooth Smooth
    | spread Spread | phase Phase | phase_mode Reset | drift Drift`],
  [["slew2"], "source Source | mode Mode | rise Rise | fall Fall"],
  [["vca2"], "src Src | cv_ft CV Feed | response Law | offset Offset | exp_range Range"],
  [["env3"], `a Attack | d Decay | s Sustain | r Release | trigger Trig | personality Mode | punch Punch
    | hold Hold | loop Loop`],
  [["filter2"], `thickness Thick | drive_char Drive Chr | xpander_mode Mode | sk_revision SK Rev
    | sk_response SK Resp | lpg_mode Gate | input Input | wasp_response Wasp Resp | wasp_variant Wasp Var
    | vowel Vowel | cem_slope Slope`],
];

const HEADER_AND_OTHERS = `volume Volume | voice_pan Pan | voice_spread Spread | poly Poly | steal_policy Steal
  | release_poly Rel Poly | render_quality Quality | master_pitch_depth Pitch Mod | master_pitch_src Mod Src
  | fat_pos Fat Position | vel_env3_level Vel Lvl | vel_env3_rate Vel Rate
  | osc1_pw_dc Osc 1 | osc2_pw_dc Osc 2 | osc3_pw_dc Osc 3 | osc4_pw_dc Osc 4`;

function pairs(text, prefix = "") {
  return text.split(/[|\n]/).map((s) => s.trim()).filter(Boolean).map((s) => {
    const at = s.indexOf(" ");
    return [prefix + s.slice(0, at), s.slice(at + 1)];
  });
}

const CASES = [
  ...pairs(WRITTEN),
  ...REPEATED.flatMap(([prefixes, text]) => prefixes.flatMap((p) => pairs(text, `${p}_`))),
  ...pairs(HEADER_AND_OTHERS),
  ...Array.from({ length: 8 }, (_, i) => [`stack_tune_${i + 1}`, String(i + 1)]),
  ...Array.from({ length: 64 }, (_, i) => [`mod${i + 1}_depth`, "Depth"]),
];

test("every written caption is the control's label", () => {
  assert.ok(CASES.length > 400);
  for (const [id, label] of CASES) assert.equal(UI_LABELS.get(id), label, id);
});

test("controls without a caption print their registry name", () => {
  const byId = new Map(registryFixture().map((d) => [d.id, d]));
  const named = [
    "osc1_model", "osc3_wt_wave", "feedback", "drive", "cutoff", "env_a", "env_d", "env_s", "env_r", "macro1",
    "macro4", "outa_fx_bus", "outb_fx_bus", "arp_mode", "arp_rate", "arp_octaves", "arp_gate", "arp_latch",
    "arp_grace", "arp_step_semi_3", "analog_larger", "osc_jitter", "osc_grit", "osc_sag", "osc_curve",
    "character_width", "tempo_source", "tempo", "tuning_scale", "tuning_cents", "wah_model", "wah_response",
    "amp_input", "plate_fx_bus", "voice_mode", "divide", "repedal", "character_warmth",
  ];
  for (const id of named) {
    assert.equal(UI_LABELS.has(id), false, id);
    assert.equal(captionOf(byId.get(id)), byId.get(id).name, id);
  }
});
