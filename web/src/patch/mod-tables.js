// The patch surface's tables of modulation sources and destinations, index for index with the
// engine's enumerations (append-only: a retired row keeps its number). The source names are not
// here: they arrive with the registry (MOD_SOURCES in bridge/registry.js).
//
// MOD_DESTINATIONS   display names
// MOD_DEST_SCALE     {k, unit, law, wired, pan}: k is what a route of depth 1 delivers at source
//                    1.0 (single-precision, as the engine holds it); wired is false for the inert
//                    and retired destinations, whose unit is empty; pan only for Pan
// MOD_DEST_JACKS     {rail, anchor, family, mode, panel, sockets?, noPlugs?, retired?}: the control
//                    a destination moves and how its jacks are drawn
// MOD_SOURCE_JACKS   {rail, family, audioSrc?, audioRate?, bare?, bar?, span?, barLabel?, pedal?},
//                    null for a retired source (no jack)

const row = (r) => Object.freeze(r);

export const MOD_DEST_MODES = Object.freeze(["oct", "add", "level"]);

export const PATCH_FAMILIES = Object.freeze(["osc", "lfo", "vcf", "env", "shaper", "fx", "util", "perf"]);

// Parameters that describe the machine rather than the sound: applying a patch never writes them
// and comparing two patches ignores them.
export const MACHINE_PREFERENCE_IDS = new Set([
  "render_quality", "filter1_quality", "filter2_quality", "shaper_quality", "stomp_quality",
  "amp_quality", "engine_quality", "solver", "solver2",
]);

export const MOD_DESTINATIONS = Object.freeze([
  "Cutoff", // 0
  "Osc 1 PW", // 1
  "Osc 2 PW", // 2
  "Osc 3 PW", // 3
  "Osc 4 PW", // 4
  "Osc 1 FM", // 5
  "Osc 2 FM", // 6
  "Osc 3 FM", // 7
  "Pan", // 8
  "Cutoff 2", // 9
  "Amp Level", // 10
  "Osc 1 Pitch", // 11
  "Osc 2 Pitch", // 12
  "Osc 3 Pitch", // 13
  "Osc 4 Pitch", // 14
  "Resonance", // 15
  "Resonance 2", // 16
  "Filter Drive", // 17
  "Filter 2 Drive", // 18
  "Filter Morph", // 19
  "Filter 2 Morph", // 20
  "Filter Balance", // 21
  "Shape 1 Drive", // 22
  "Shape 1 Mix", // 23
  "Shape 2 Drive", // 24
  "Shape 2 Mix", // 25
  "Osc 1 Level", // 26
  "Osc 2 Level", // 27
  "Osc 3 Level", // 28
  "Osc 4 Level", // 29
  "Env 1 Attack", // 30
  "Env 1 Decay", // 31
  "Env 1 Sustain", // 32
  "Env 1 Release", // 33
  "Env 2 Attack", // 34
  "Env 2 Decay", // 35
  "Env 2 Sustain", // 36
  "Env 2 Release", // 37
  "Env 3 Attack", // 38
  "Env 3 Decay", // 39
  "Env 3 Sustain", // 40
  "Env 3 Release", // 41
  "Stomp Drive", // 42
  "Stomp Mix", // 43
  "Amp Drive", // 44
  "Amp Level", // 45
  "Cab Size", // 46
  "Comp Mix", // 47
  "Ens Rate", // 48
  "Ens Depth", // 49
  "Ens Mix", // 50
  "Tape Time", // 51
  "Tape Feedback", // 52
  "Tape Mix", // 53
  "Plate Decay", // 54
  "Plate Size", // 55
  "Plate Mix", // 56
  "FX Out", // 57
  "Wah Pedal", // 58
  "Wah Sens", // 59
  "LFO 1 Rate", // 60
  "LFO 2 Rate", // 61
  "CV Amp 1 Gain", // 62
  "CV Amp 2 Gain", // 63
  "Ring Mix", // 64
  "Comb Blend", // 65
  "S&H Rate", // 66
  "Vowel", // 67
  "Vowel 2", // 68
  "Env>Cutoff", // 69
  "Env>Cutoff 2", // 70
  "Osc 4 FM", // 71
  "Noise Level", // 72
  "Feedback", // 73
  "Ext Level", // 74
  "Spare Level", // 75
  "EQ Low Freq", // 76
  "EQ Low Gain", // 77
  "EQ Mid Freq", // 78
  "EQ Mid Gain", // 79
  "EQ Mid Q", // 80
  "EQ High Freq", // 81
  "EQ High Gain", // 82
  "Stomp Input", // 83
  "Stomp Tone", // 84
  "Stomp Cleanup", // 85
  "Stomp Output", // 86
  "Amp Input", // 87
  "Amp Bass", // 88
  "Amp Mid", // 89
  "Amp Treble", // 90
  "Amp Sag", // 91
  "Cab Level", // 92
  "Cab Reso", // 93
  "Cab Room", // 94
  "Cab Mic Dist", // 95
  "Comp Threshold", // 96
  "Comp Ratio", // 97
  "Comp Attack", // 98
  "Comp Release", // 99
  "Comp Makeup", // 100
  "Comp Depth", // 101
  "Comp Low", // 102
  "Comp Mid", // 103
  "Comp High", // 104
  "ModFX Rate", // 105
  "ModFX Depth", // 106
  "ModFX Feedback", // 107
  "ModFX Mix", // 108
  "ModFX Spread", // 109
  "Ens Feedback", // 110
  "Ens Spread", // 111
  "Tape Speed", // 112
  "Tape Drive", // 113
  "Tape Wow", // 114
  "Tape Flutter", // 115
  "Tape Ping-Pong", // 116
  "Tape Spread", // 117
  "Plate Damping", // 118
  "Plate Diffusion", // 119
  "Plate Width", // 120
  "Wah Voice", // 121
  "Wah Attack", // 122
  "Wah Release", // 123
  "Wah Mix", // 124
  "Wah Level", // 125
  "Aurel Pre-Delay", // 126
  "Aurel Shimmer", // 127
  "Aurel Drive", // 128
  "Aurel Tone", // 129
  "Aurel Early/Late", // 130
  "Aurel Bass Decay", // 131
  "Aurel Crossover", // 132
  "Aurel Treble Decay", // 133
  "Aurel Low Cut", // 134
  "Aurel High Cut", // 135
  "Aurel Shimmer Pitch", // 136
  "Aurel Shimmer Pitch 2", // 137
  "Aurel Shimmer Tone", // 138
  "Aurel Shimmer Jitter", // 139
  "Aurel Shimmer Delay", // 140
  "Aurel Mod Depth", // 141
  "Aurel Mod Rate", // 142
  "Aurel Randomness", // 143
  "Aurel Clarity", // 144
  "Aurel Ducking", // 145
  "Aurel Duck Threshold", // 146
  "Aurel Duck Attack", // 147
  "Aurel Duck Release", // 148
  "Aurel Duck Spectral", // 149
  "Aurel Duck Frequency", // 150
  "Aurel Wet Gain", // 151
  "Aurel Output", // 152
  "Env 1 Punch", // 153
  "Env 1 Hold", // 154
  "Env 2 Punch", // 155
  "Env 2 Hold", // 156
  "Env 3 Punch", // 157
  "Env 3 Hold", // 158
  "Osc 1 PWM Depth", // 159
  "Osc 1 PW Amount", // 160
  "Osc 2 PWM Depth", // 161
  "Osc 2 PW Amount", // 162
  "Osc 3 PWM Depth", // 163
  "Osc 3 PW Amount", // 164
  "Osc 4 PWM Depth", // 165
  "Osc 4 PW Amount", // 166
  "LFO 1 Smooth", // 167
  "LFO 1 Analog", // 168
  "LFO 1 Spread", // 169
  "LFO 2 Smooth", // 170
  "LFO 2 Analog", // 171
  "LFO 2 Spread", // 172
  "Ramp 1 Up", // 173
  "Ramp 1 Hold", // 174
  "Ramp 1 Down", // 175
  "Ramp 1 Rest", // 176
  "Ramp 2 Up", // 177
  "Ramp 2 Hold", // 178
  "Ramp 2 Down", // 179
  "Ramp 2 Rest", // 180
  "Lag 1 Rise", // 181
  "Lag 1 Fall", // 182
  "Lag 2 Rise", // 183
  "Lag 2 Fall", // 184
  "S&H Droop", // 185
  "Ring AM Blend", // 186
  "Ring Imbalance", // 187
  "Ring Transformer", // 188
  "Comb A Amount", // 189
  "Comb B Amount", // 190
  "Tone Air", // 191
  "Tone Saturation", // 192
  "Tone Width", // 193
  "VCA 2 Volume", // 194
  "Fat Drive", // 195
  "Fat Color", // 196
  "Fat Density", // 197
  "Fat Mix", // 198
  "Aurel Room Shape", // 199
  "Cab Room Shape", // 200
  "Wah Reso", // 201
  "Wah Low", // 202
  "Wah High", // 203
  "VCA 1 Pan", // 204
  "VCA 2 Pan", // 205
  "CV Amp 1 CV", // 206
  "CV Amp 2 CV", // 207
  "Pitch", // 208
  "Wah Input", // 209
  "Delay Duck", // 210
  "Delay Diffusion", // 211
  "LFO 3 Rate", // 212
  "LFO 3 Smooth", // 213
  "LFO 3 Analog", // 214
  "LFO 3 Spread", // 215
]);

export const MOD_DEST_SCALE = Object.freeze([
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 0
  row({ k: 0.06, unit: "%", law: "add", wired: true, pan: false }), // 1
  row({ k: 0.06, unit: "%", law: "add", wired: true, pan: false }), // 2
  row({ k: 0.06, unit: "%", law: "add", wired: true, pan: false }), // 3
  row({ k: 0.06, unit: "%", law: "add", wired: true, pan: false }), // 4
  row({ k: 0.6666667, unit: "FM", law: "add", wired: true, pan: false }), // 5
  row({ k: 0.6666667, unit: "FM", law: "add", wired: true, pan: false }), // 6
  row({ k: 0.6666667, unit: "FM", law: "add", wired: true, pan: false }), // 7
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: true }), // 8
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 9
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 10
  row({ k: 1.6, unit: "st", law: "add", wired: true, pan: false }), // 11
  row({ k: 1.6, unit: "st", law: "add", wired: true, pan: false }), // 12
  row({ k: 1.6, unit: "st", law: "add", wired: true, pan: false }), // 13
  row({ k: 1.6, unit: "st", law: "add", wired: true, pan: false }), // 14
  row({ k: 0.28, unit: "RESO", law: "add", wired: true, pan: false }), // 15
  row({ k: 0.28, unit: "RESO", law: "add", wired: true, pan: false }), // 16
  row({ k: 0.6643856, unit: "oct", law: "oct", wired: true, pan: false }), // 17
  row({ k: 0.6643856, unit: "oct", law: "oct", wired: true, pan: false }), // 18
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 19
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 20
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 21
  row({ k: 0.44292375, unit: "oct", law: "oct", wired: true, pan: false }), // 22
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 23
  row({ k: 0.44292375, unit: "oct", law: "oct", wired: true, pan: false }), // 24
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 25
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 26
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 27
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 28
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 29
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 30
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 31
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 32
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 33
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 34
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 35
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 36
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 37
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 38
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 39
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 40
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 41
  row({ k: 0.81918085, unit: "oct", law: "oct", wired: true, pan: false }), // 42
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 43
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 44
  row({ k: 0.53333336, unit: "LEVEL", law: "add", wired: true, pan: false }), // 45
  row({ k: 0.26666667, unit: "oct", law: "oct", wired: true, pan: false }), // 46
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 47
  row({ k: 0.66533333, unit: "", law: "add", wired: false, pan: false }), // 48
  row({ k: 0.06666667, unit: "", law: "add", wired: false, pan: false }), // 49
  row({ k: 0.06666667, unit: "", law: "add", wired: false, pan: false }), // 50
  row({ k: 98.666664, unit: "ms", law: "add", wired: true, pan: false }), // 51
  row({ k: 0.061333336, unit: "%", law: "add", wired: true, pan: false }), // 52
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 53
  row({ k: 0.65666664, unit: "s", law: "add", wired: true, pan: false }), // 54
  row({ k: 0.05, unit: "SIZE", law: "add", wired: true, pan: false }), // 55
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 56
  row({ k: 0.26666668, unit: "OUT", law: "add", wired: true, pan: false }), // 57
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 58
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 59
  row({ k: 1.2621046, unit: "oct", law: "oct", wired: true, pan: false }), // 60
  row({ k: 1.2621046, unit: "oct", law: "oct", wired: true, pan: false }), // 61
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 62
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 63
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 64
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 65
  row({ k: 0.8858475, unit: "oct", law: "oct", wired: true, pan: false }), // 66
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 67
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 68
  row({ k: 1.3333334, unit: "oct", law: "add", wired: true, pan: false }), // 69
  row({ k: 1.3333334, unit: "oct", law: "add", wired: true, pan: false }), // 70
  row({ k: 0.6666667, unit: "FM", law: "add", wired: true, pan: false }), // 71
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 72
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 73
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 74
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 75
  row({ k: 0.3762571, unit: "oct", law: "oct", wired: true, pan: false }), // 76
  row({ k: 2, unit: "dB", law: "add", wired: true, pan: false }), // 77
  row({ k: 0.42146188, unit: "oct", law: "oct", wired: true, pan: false }), // 78
  row({ k: 2, unit: "dB", law: "add", wired: true, pan: false }), // 79
  row({ k: 0.24666667, unit: "Q", law: "add", wired: true, pan: false }), // 80
  row({ k: 0.26666668, unit: "oct", law: "oct", wired: true, pan: false }), // 81
  row({ k: 2, unit: "dB", law: "add", wired: true, pan: false }), // 82
  row({ k: 8, unit: "dB", law: "add", wired: true, pan: false }), // 83
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 84
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 85
  row({ k: 2.4, unit: "dB", law: "add", wired: true, pan: false }), // 86
  row({ k: 4, unit: "dB", law: "add", wired: true, pan: false }), // 87
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 88
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 89
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 90
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 91
  row({ k: 0.26666668, unit: "LEVEL", law: "add", wired: true, pan: false }), // 92
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 93
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 94
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 95
  row({ k: 4, unit: "dB", law: "add", wired: true, pan: false }), // 96
  row({ k: 1.2666667, unit: ":1", law: "add", wired: true, pan: false }), // 97
  row({ k: 0.7310523, unit: "oct", law: "oct", wired: true, pan: false }), // 98
  row({ k: 0.57625705, unit: "oct", law: "oct", wired: true, pan: false }), // 99
  row({ k: 2.4, unit: "dB", law: "add", wired: true, pan: false }), // 100
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 101
  row({ k: 3.2, unit: "dB", law: "add", wired: true, pan: false }), // 102
  row({ k: 3.2, unit: "dB", law: "add", wired: true, pan: false }), // 103
  row({ k: 3.2, unit: "dB", law: "add", wired: true, pan: false }), // 104
  row({ k: 0.59771895, unit: "oct", law: "oct", wired: true, pan: false }), // 105
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 106
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 107
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 108
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 109
  row({ k: 0.06666667, unit: "", law: "add", wired: false, pan: false }), // 110
  row({ k: 0.06666667, unit: "", law: "add", wired: false, pan: false }), // 111
  row({ k: 0.13333334, unit: "oct", law: "oct", wired: true, pan: false }), // 112
  row({ k: 0.30566415, unit: "oct", law: "oct", wired: true, pan: false }), // 113
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 114
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 115
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 116
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 117
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 118
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 119
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 120
  row({ k: 0.1456283, unit: "", law: "oct", wired: false, pan: false }), // 121
  row({ k: 0.79771895, unit: "oct", law: "oct", wired: true, pan: false }), // 122
  row({ k: 0.57625705, unit: "oct", law: "oct", wired: true, pan: false }), // 123
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 124
  row({ k: 3.2, unit: "dB", law: "add", wired: true, pan: false }), // 125
  row({ k: 16.666666, unit: "ms", law: "add", wired: true, pan: false }), // 126
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 127
  row({ k: 1.6, unit: "dB", law: "add", wired: true, pan: false }), // 128
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 129
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 130
  row({ k: 0.2, unit: "oct", law: "oct", wired: true, pan: false }), // 131
  row({ k: 0.35479522, unit: "oct", law: "oct", wired: true, pan: false }), // 132
  row({ k: 0.2, unit: "oct", law: "oct", wired: true, pan: false }), // 133
  row({ k: 0.3762571, unit: "oct", law: "oct", wired: true, pan: false }), // 134
  row({ k: 0.28812853, unit: "oct", law: "oct", wired: true, pan: false }), // 135
  row({ k: 0.73333335, unit: "st", law: "add", wired: true, pan: false }), // 136
  row({ k: 1.6, unit: "st", law: "add", wired: true, pan: false }), // 137
  row({ k: 0.2389975, unit: "oct", law: "oct", wired: true, pan: false }), // 138
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 139
  row({ k: 33.333332, unit: "ms", law: "add", wired: true, pan: false }), // 140
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 141
  row({ k: 0.39379272, unit: "oct", law: "oct", wired: true, pan: false }), // 142
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 143
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 144
  row({ k: 1.6, unit: "dB", law: "add", wired: true, pan: false }), // 145
  row({ k: 4, unit: "dB", law: "add", wired: true, pan: false }), // 146
  row({ k: 0.59771895, unit: "oct", law: "oct", wired: true, pan: false }), // 147
  row({ k: 0.35479522, unit: "oct", law: "oct", wired: true, pan: false }), // 148
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 149
  row({ k: 0.30566415, unit: "oct", law: "oct", wired: true, pan: false }), // 150
  row({ k: 1.6, unit: "dB", law: "add", wired: true, pan: false }), // 151
  row({ k: 2.4, unit: "dB", law: "add", wired: true, pan: false }), // 152
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 153
  row({ k: 0.53333336, unit: "s", law: "add", wired: true, pan: false }), // 154
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 155
  row({ k: 0.53333336, unit: "s", law: "add", wired: true, pan: false }), // 156
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 157
  row({ k: 0.53333336, unit: "s", law: "add", wired: true, pan: false }), // 158
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 159
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 160
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 161
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 162
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 163
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 164
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 165
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 166
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 167
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 168
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 169
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 170
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 171
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 172
  row({ k: 0.8858475, unit: "oct", law: "oct", wired: true, pan: false }), // 173
  row({ k: 1.3333334, unit: "s", law: "add", wired: true, pan: false }), // 174
  row({ k: 0.84685, unit: "oct", law: "oct", wired: true, pan: false }), // 175
  row({ k: 1, unit: "oct", law: "oct", wired: true, pan: false }), // 176
  row({ k: 0.8858475, unit: "", law: "oct", wired: false, pan: false }), // 177
  row({ k: 1.3333334, unit: "", law: "add", wired: false, pan: false }), // 178
  row({ k: 0.84685, unit: "", law: "oct", wired: false, pan: false }), // 179
  row({ k: 1, unit: "", law: "oct", wired: false, pan: false }), // 180
  row({ k: 0.13333334, unit: "s", law: "add", wired: true, pan: false }), // 181
  row({ k: 0.13333334, unit: "s", law: "add", wired: true, pan: false }), // 182
  row({ k: 0.13333334, unit: "s", law: "add", wired: true, pan: false }), // 183
  row({ k: 0.13333334, unit: "s", law: "add", wired: true, pan: false }), // 184
  row({ k: 0.6666667, unit: "/s", law: "add", wired: true, pan: false }), // 185
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 186
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 187
  row({ k: 26.666666, unit: "Hz", law: "add", wired: true, pan: false }), // 188
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 189
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 190
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 191
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 192
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 193
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 194
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 195
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 196
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 197
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 198
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 199
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 200
  row({ k: 0.28, unit: "RESO", law: "add", wired: true, pan: false }), // 201
  row({ k: 0.2, unit: "oct", law: "add", wired: true, pan: false }), // 202
  row({ k: 0.26666667, unit: "oct", law: "add", wired: true, pan: false }), // 203
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 204
  row({ k: 0.13333334, unit: "%", law: "add", wired: true, pan: false }), // 205
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 206
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 207
  row({ k: 1.6, unit: "st", law: "add", wired: true, pan: false }), // 208
  row({ k: 3.2, unit: "dB", law: "add", wired: true, pan: false }), // 209
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 210
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 211
  row({ k: 1.2621046, unit: "oct", law: "oct", wired: true, pan: false }), // 212
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 213
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 214
  row({ k: 0.06666667, unit: "%", law: "add", wired: true, pan: false }), // 215
]);

export const MOD_DEST_JACKS = Object.freeze([
  row({ rail: "filter", anchor: "cutoff", family: "vcf", mode: "oct", panel: "Cutoff" }), // 0
  row({ rail: "osc1", anchor: "osc1_pw", family: "osc", mode: "add", panel: "PW" }), // 1
  row({ rail: "osc2", anchor: "osc2_pw", family: "osc", mode: "add", panel: "PW" }), // 2
  row({ rail: "osc3", anchor: "osc3_pw", family: "osc", mode: "add", panel: "PW" }), // 3
  row({ rail: "osc4", anchor: "osc4_pw", family: "osc", mode: "add", panel: "PW" }), // 4
  row({ rail: "osc1", anchor: "osc1_fm", family: "osc", mode: "add", panel: "FM" }), // 5
  row({ rail: "osc2", anchor: "osc2_fm", family: "osc", mode: "add", panel: "FM" }), // 6
  row({ rail: "osc3", anchor: "osc3_fm", family: "osc", mode: "add", panel: "FM" }), // 7
  row({ rail: "master", anchor: "voice_pan", family: "util", mode: "add", panel: "" }), // 8
  row({ rail: "filter2", anchor: "cutoff2", family: "vcf", mode: "oct", panel: "Cutoff" }), // 9
  row({ rail: "outa", anchor: "outa_level", family: "fx", mode: "level", panel: "Amp", sockets: 2 }), // 10
  row({ rail: "osc1", anchor: "osc1_tune_amt", family: "osc", mode: "add", panel: "Detune" }), // 11
  row({ rail: "osc2", anchor: "osc2_tune_amt", family: "osc", mode: "add", panel: "Detune" }), // 12
  row({ rail: "osc3", anchor: "osc3_tune_amt", family: "osc", mode: "add", panel: "Detune" }), // 13
  row({ rail: "osc4", anchor: "osc4_tune_amt", family: "osc", mode: "add", panel: "Detune" }), // 14
  row({ rail: "filter", anchor: "reso", family: "vcf", mode: "add", panel: "Reso" }), // 15
  row({ rail: "filter2", anchor: "reso2", family: "vcf", mode: "add", panel: "Reso" }), // 16
  row({ rail: "filter", anchor: "drive", family: "vcf", mode: "oct", panel: "Drive" }), // 17
  row({ rail: "filter2", anchor: "drive2", family: "vcf", mode: "oct", panel: "Drive" }), // 18
  row({ rail: "filter", anchor: "filter_morph", family: "vcf", mode: "add", panel: "Morph" }), // 19
  row({ rail: "filter2", anchor: "filter2_morph", family: "vcf", mode: "add", panel: "Morph" }), // 20
  row({ rail: "filter2", anchor: "filter_balance", family: "vcf", mode: "add", panel: "Balance" }), // 21
  row({ rail: "shape", anchor: "shape_drive", family: "shaper", mode: "oct", panel: "Drive" }), // 22
  row({ rail: "shape", anchor: "shape_mix", family: "shaper", mode: "add", panel: "Mix" }), // 23
  row({ rail: "shape2", anchor: "shape2_drive", family: "shaper", mode: "oct", panel: "Drive" }), // 24
  row({ rail: "shape2", anchor: "shape2_mix", family: "shaper", mode: "add", panel: "Mix" }), // 25
  row({ rail: "mix", anchor: "osc1_level", family: "osc", mode: "add", panel: "Level" }), // 26
  row({ rail: "mix", anchor: "osc2_level", family: "osc", mode: "add", panel: "Level" }), // 27
  row({ rail: "mix", anchor: "osc3_level", family: "osc", mode: "add", panel: "Level" }), // 28
  row({ rail: "mix", anchor: "osc4_level", family: "osc", mode: "add", panel: "Level" }), // 29
  row({ rail: "env1", anchor: "env_a", family: "env", mode: "oct", panel: "Attack" }), // 30
  row({ rail: "env1", anchor: "env_d", family: "env", mode: "oct", panel: "Decay" }), // 31
  row({ rail: "env1", anchor: "env_s", family: "env", mode: "add", panel: "Sustain" }), // 32
  row({ rail: "env1", anchor: "env_r", family: "env", mode: "oct", panel: "Release" }), // 33
  row({ rail: "env2", anchor: "env2_a", family: "env", mode: "oct", panel: "Attack" }), // 34
  row({ rail: "env2", anchor: "env2_d", family: "env", mode: "oct", panel: "Decay" }), // 35
  row({ rail: "env2", anchor: "env2_s", family: "env", mode: "add", panel: "Sustain" }), // 36
  row({ rail: "env2", anchor: "env2_r", family: "env", mode: "oct", panel: "Release" }), // 37
  row({ rail: "env3", anchor: "env3_a", family: "env", mode: "oct", panel: "Attack" }), // 38
  row({ rail: "env3", anchor: "env3_d", family: "env", mode: "oct", panel: "Decay" }), // 39
  row({ rail: "env3", anchor: "env3_s", family: "env", mode: "add", panel: "Sustain" }), // 40
  row({ rail: "env3", anchor: "env3_r", family: "env", mode: "oct", panel: "Release" }), // 41
  row({ rail: "stomp", anchor: "stomp_drive", family: "fx", mode: "oct", panel: "Drive" }), // 42
  row({ rail: "stomp", anchor: "stomp_mix", family: "fx", mode: "add", panel: "Mix" }), // 43
  row({ rail: "amp", anchor: "amp_drive", family: "fx", mode: "add", panel: "Drive" }), // 44
  row({ rail: "amp", anchor: "amp_level", family: "fx", mode: "add", panel: "Level" }), // 45
  row({ rail: "cab", anchor: "cab_size", family: "fx", mode: "oct", panel: "Size" }), // 46
  row({ rail: "comp", anchor: "comp_mix", family: "fx", mode: "add", panel: "Mix" }), // 47
  row({ rail: "ensemble", anchor: "ens_rate", family: "fx", mode: "add", panel: "Rate", retired: true }), // 48
  row({ rail: "ensemble", anchor: "ens_depth", family: "fx", mode: "add", panel: "Depth", retired: true }), // 49
  row({ rail: "ensemble", anchor: "ens_mix", family: "fx", mode: "add", panel: "Mix", retired: true }), // 50
  row({ rail: "tape", anchor: "tape_time", family: "fx", mode: "add", panel: "Time" }), // 51
  row({ rail: "tape", anchor: "tape_feedback", family: "fx", mode: "add", panel: "Feedback" }), // 52
  row({ rail: "tape", anchor: "tape_mix", family: "fx", mode: "add", panel: "Mix" }), // 53
  row({ rail: "plate", anchor: "plate_decay", family: "fx", mode: "add", panel: "Decay" }), // 54
  row({ rail: "plate", anchor: "plate_size", family: "fx", mode: "add", panel: "Size" }), // 55
  row({ rail: "plate", anchor: "plate_mix", family: "fx", mode: "add", panel: "Mix" }), // 56
  row({ rail: "fxout", anchor: "fx_out", family: "fx", mode: "add", panel: "Out", noPlugs: true }), // 57
  row({ rail: "wah", anchor: "wah_pedal", family: "fx", mode: "add", panel: "Pedal" }), // 58
  row({ rail: "wah", anchor: "wah_sens", family: "fx", mode: "add", panel: "Sens" }), // 59
  row({ rail: "lfo1", anchor: "lfo_tune_amt", family: "util", mode: "oct", panel: "Rate" }), // 60
  row({ rail: "lfo2", anchor: "lfo2_tune_amt", family: "util", mode: "oct", panel: "Rate" }), // 61
  row({ rail: "vca1", anchor: "vca1_offset", family: "util", mode: "add", panel: "Gain" }), // 62
  row({ rail: "vca2", anchor: "vca2_offset", family: "util", mode: "add", panel: "Gain" }), // 63
  row({ rail: "ring", anchor: "ring_mix", family: "shaper", mode: "add", panel: "Mix" }), // 64
  row({ rail: "combiner", anchor: "comb_blend", family: "util", mode: "add", panel: "Blend" }), // 65
  row({ rail: "sh", anchor: "sh_rate", family: "util", mode: "oct", panel: "Rate" }), // 66
  row({ rail: "filter", anchor: "filter_vowel", family: "vcf", mode: "add", panel: "Vowel" }), // 67
  row({ rail: "filter2", anchor: "filter2_vowel", family: "vcf", mode: "add", panel: "Vowel" }), // 68
  row({ rail: "filter", anchor: "env_to_cutoff", family: "vcf", mode: "add", panel: "Env" }), // 69
  row({ rail: "filter2", anchor: "filter2_env_to_cutoff", family: "vcf", mode: "add", panel: "Env" }), // 70
  row({ rail: "osc4", anchor: "osc4_fm", family: "osc", mode: "add", panel: "FM" }), // 71
  row({ rail: "noise", anchor: "noise_level", family: "osc", mode: "add", panel: "Level" }), // 72
  row({ rail: "mix", anchor: "feedback", family: "util", mode: "add", panel: "Fdbk" }), // 73
  row({ rail: "extin", anchor: "ext_level", family: "fx", mode: "add", panel: "Level" }), // 74
  row({ rail: "mix", anchor: "spare_level", family: "util", mode: "add", panel: "Spare" }), // 75
  row({ rail: "eq", anchor: "eq_low_freq", family: "fx", mode: "oct", panel: "Low Hz" }), // 76
  row({ rail: "eq", anchor: "eq_low_gain", family: "fx", mode: "add", panel: "Low dB" }), // 77
  row({ rail: "eq", anchor: "eq_mid_freq", family: "fx", mode: "oct", panel: "Mid Hz" }), // 78
  row({ rail: "eq", anchor: "eq_mid_gain", family: "fx", mode: "add", panel: "Mid dB" }), // 79
  row({ rail: "eq", anchor: "eq_mid_q", family: "fx", mode: "add", panel: "Mid Q" }), // 80
  row({ rail: "eq", anchor: "eq_high_freq", family: "fx", mode: "oct", panel: "Hi Hz" }), // 81
  row({ rail: "eq", anchor: "eq_high_gain", family: "fx", mode: "add", panel: "Hi dB" }), // 82
  row({ rail: "stomp", anchor: "stomp_input", family: "fx", mode: "add", panel: "In" }), // 83
  row({ rail: "stomp", anchor: "stomp_tone", family: "fx", mode: "add", panel: "Tone" }), // 84
  row({ rail: "stomp", anchor: "stomp_cleanup", family: "fx", mode: "add", panel: "Clean" }), // 85
  row({ rail: "stomp", anchor: "stomp_output", family: "fx", mode: "add", panel: "Out" }), // 86
  row({ rail: "amp", anchor: "amp_input", family: "fx", mode: "add", panel: "In" }), // 87
  row({ rail: "amp", anchor: "amp_bass", family: "fx", mode: "add", panel: "Bass" }), // 88
  row({ rail: "amp", anchor: "amp_mid", family: "fx", mode: "add", panel: "Mid" }), // 89
  row({ rail: "amp", anchor: "amp_treble", family: "fx", mode: "add", panel: "Treb" }), // 90
  row({ rail: "amp", anchor: "amp_sag", family: "fx", mode: "add", panel: "Sag" }), // 91
  row({ rail: "cab", anchor: "cab_level", family: "fx", mode: "add", panel: "Level" }), // 92
  row({ rail: "cab", anchor: "cab_size_reso", family: "fx", mode: "add", panel: "Reso" }), // 93
  row({ rail: "cab", anchor: "cab_air", family: "fx", mode: "add", panel: "Room" }), // 94
  row({ rail: "cab", anchor: "cab_mic_dist", family: "fx", mode: "add", panel: "Dist" }), // 95
  row({ rail: "comp", anchor: "comp_thresh", family: "fx", mode: "add", panel: "Thresh" }), // 96
  row({ rail: "comp", anchor: "comp_ratio", family: "fx", mode: "add", panel: "Ratio" }), // 97
  row({ rail: "comp", anchor: "comp_attack", family: "fx", mode: "oct", panel: "Atk" }), // 98
  row({ rail: "comp", anchor: "comp_release", family: "fx", mode: "oct", panel: "Rel" }), // 99
  row({ rail: "comp", anchor: "comp_makeup", family: "fx", mode: "add", panel: "Makeup" }), // 100
  row({ rail: "comp", anchor: "comp_mb_depth", family: "fx", mode: "add", panel: "Depth" }), // 101
  row({ rail: "comp", anchor: "comp_mb_low", family: "fx", mode: "add", panel: "Low" }), // 102
  row({ rail: "comp", anchor: "comp_mb_mid", family: "fx", mode: "add", panel: "Mid" }), // 103
  row({ rail: "comp", anchor: "comp_mb_high", family: "fx", mode: "add", panel: "High" }), // 104
  row({ rail: "modfx", anchor: "modfx_rate", family: "fx", mode: "oct", panel: "Rate" }), // 105
  row({ rail: "modfx", anchor: "modfx_depth", family: "fx", mode: "add", panel: "Depth" }), // 106
  row({ rail: "modfx", anchor: "modfx_feedback", family: "fx", mode: "add", panel: "Fdbk" }), // 107
  row({ rail: "modfx", anchor: "modfx_mix", family: "fx", mode: "add", panel: "Mix" }), // 108
  row({ rail: "modfx", anchor: "modfx_spread", family: "fx", mode: "add", panel: "Sprd" }), // 109
  row({ rail: "ensemble", anchor: "ens_feedback", family: "fx", mode: "add", panel: "Fdbk", retired: true }), // 110
  row({ rail: "ensemble", anchor: "ens_spread", family: "fx", mode: "add", panel: "Sprd", retired: true }), // 111
  row({ rail: "tape", anchor: "tape_speed", family: "fx", mode: "oct", panel: "Speed" }), // 112
  row({ rail: "tape", anchor: "tape_drive", family: "fx", mode: "oct", panel: "Drive" }), // 113
  row({ rail: "tape", anchor: "tape_wow", family: "fx", mode: "add", panel: "Wow" }), // 114
  row({ rail: "tape", anchor: "tape_flutter", family: "fx", mode: "add", panel: "Flut" }), // 115
  row({ rail: "tape", anchor: "tape_pingpong", family: "fx", mode: "add", panel: "P-P" }), // 116
  row({ rail: "tape", anchor: "tape_spread", family: "fx", mode: "add", panel: "Sprd" }), // 117
  row({ rail: "plate", anchor: "plate_damping", family: "fx", mode: "add", panel: "Damp" }), // 118
  row({ rail: "plate", anchor: "plate_diffusion", family: "fx", mode: "add", panel: "Diff" }), // 119
  row({ rail: "plate", anchor: "plate_width", family: "fx", mode: "add", panel: "Width" }), // 120
  row({ rail: "wah", anchor: "wah_voice", family: "fx", mode: "oct", panel: "Voice", retired: true }), // 121
  row({ rail: "wah", anchor: "wah_attack", family: "fx", mode: "oct", panel: "Atk" }), // 122
  row({ rail: "wah", anchor: "wah_release", family: "fx", mode: "oct", panel: "Rel" }), // 123
  row({ rail: "wah", anchor: "wah_mix", family: "fx", mode: "add", panel: "Mix" }), // 124
  row({ rail: "wah", anchor: "wah_level", family: "fx", mode: "add", panel: "Level" }), // 125
  row({ rail: "plate", anchor: "plate_aurel_predelay", family: "fx", mode: "add", panel: "Pre" }), // 126
  row({ rail: "plate", anchor: "plate_aurel_shimmer", family: "fx", mode: "add", panel: "Shim" }), // 127
  row({ rail: "plate", anchor: "plate_aurel_drive", family: "fx", mode: "add", panel: "Drive" }), // 128
  row({ rail: "plate", anchor: "plate_aurel_tone", family: "fx", mode: "add", panel: "Tone" }), // 129
  row({ rail: "plate", anchor: "plate_aurel_early_late", family: "fx", mode: "add", panel: "E/L" }), // 130
  row({ rail: "plate", anchor: "plate_aurel_bass_decay", family: "fx", mode: "oct", panel: "Bass" }), // 131
  row({ rail: "plate", anchor: "plate_aurel_crossover", family: "fx", mode: "oct", panel: "Xover" }), // 132
  row({ rail: "plate", anchor: "plate_aurel_treble_decay", family: "fx", mode: "oct", panel: "Treb" }), // 133
  row({ rail: "plate", anchor: "plate_aurel_low_cut", family: "fx", mode: "oct", panel: "LoCut" }), // 134
  row({ rail: "plate", anchor: "plate_aurel_high_cut", family: "fx", mode: "oct", panel: "HiCut" }), // 135
  row({ rail: "plate", anchor: "plate_aurel_shim_pitch", family: "fx", mode: "add", panel: "Pitch" }), // 136
  row({ rail: "plate", anchor: "plate_aurel_shim_pitch2", family: "fx", mode: "add", panel: "Pitch2" }), // 137
  row({ rail: "plate", anchor: "plate_aurel_shim_tone", family: "fx", mode: "oct", panel: "Tone" }), // 138
  row({ rail: "plate", anchor: "plate_aurel_shim_jitter", family: "fx", mode: "add", panel: "Jitter" }), // 139
  row({ rail: "plate", anchor: "plate_aurel_shim_delay", family: "fx", mode: "add", panel: "Delay" }), // 140
  row({ rail: "plate", anchor: "plate_aurel_mod_depth", family: "fx", mode: "add", panel: "Depth" }), // 141
  row({ rail: "plate", anchor: "plate_aurel_mod_rate", family: "fx", mode: "oct", panel: "Rate" }), // 142
  row({ rail: "plate", anchor: "plate_aurel_randomness", family: "fx", mode: "add", panel: "Rand" }), // 143
  row({ rail: "plate", anchor: "plate_aurel_clarity", family: "fx", mode: "add", panel: "Clarity" }), // 144
  row({ rail: "plate", anchor: "plate_aurel_duck", family: "fx", mode: "add", panel: "Duck" }), // 145
  row({ rail: "plate", anchor: "plate_aurel_duck_thresh", family: "fx", mode: "add", panel: "Thresh" }), // 146
  row({ rail: "plate", anchor: "plate_aurel_duck_attack", family: "fx", mode: "oct", panel: "Atk" }), // 147
  row({ rail: "plate", anchor: "plate_aurel_duck_release", family: "fx", mode: "oct", panel: "Rel" }), // 148
  row({ rail: "plate", anchor: "plate_aurel_duck_spectral", family: "fx", mode: "add", panel: "Spect" }), // 149
  row({ rail: "plate", anchor: "plate_aurel_duck_freq", family: "fx", mode: "oct", panel: "Freq" }), // 150
  row({ rail: "plate", anchor: "plate_aurel_wet_gain", family: "fx", mode: "add", panel: "Wet" }), // 151
  row({ rail: "plate", anchor: "plate_aurel_output", family: "fx", mode: "add", panel: "Out" }), // 152
  row({ rail: "env1", anchor: "env_punch", family: "env", mode: "add", panel: "Punch" }), // 153
  row({ rail: "env1", anchor: "env_hold", family: "env", mode: "add", panel: "Hold" }), // 154
  row({ rail: "env2", anchor: "env2_punch", family: "env", mode: "add", panel: "Punch" }), // 155
  row({ rail: "env2", anchor: "env2_hold", family: "env", mode: "add", panel: "Hold" }), // 156
  row({ rail: "env3", anchor: "env3_punch", family: "env", mode: "add", panel: "Punch" }), // 157
  row({ rail: "env3", anchor: "env3_hold", family: "env", mode: "add", panel: "Hold" }), // 158
  row({ rail: "osc1", anchor: "osc1_pwm", family: "osc", mode: "add", panel: "PWM" }), // 159
  row({ rail: "osc1", anchor: "osc1_pw_depth", family: "osc", mode: "add", panel: "PW Amt" }), // 160
  row({ rail: "osc2", anchor: "osc2_pwm", family: "osc", mode: "add", panel: "PWM" }), // 161
  row({ rail: "osc2", anchor: "osc2_pw_depth", family: "osc", mode: "add", panel: "PW Amt" }), // 162
  row({ rail: "osc3", anchor: "osc3_pwm", family: "osc", mode: "add", panel: "PWM" }), // 163
  row({ rail: "osc3", anchor: "osc3_pw_depth", family: "osc", mode: "add", panel: "PW Amt" }), // 164
  row({ rail: "osc4", anchor: "osc4_pwm", family: "osc", mode: "add", panel: "PWM" }), // 165
  row({ rail: "osc4", anchor: "osc4_pw_depth", family: "osc", mode: "add", panel: "PW Amt" }), // 166
  row({ rail: "lfo1", anchor: "lfo_smooth", family: "util", mode: "add", panel: "Smooth" }), // 167
  row({ rail: "lfo1", anchor: "lfo_analog", family: "util", mode: "add", panel: "Analog" }), // 168
  row({ rail: "lfo1", anchor: "lfo_spread", family: "util", mode: "add", panel: "Spread" }), // 169
  row({ rail: "lfo2", anchor: "lfo2_smooth", family: "util", mode: "add", panel: "Smooth" }), // 170
  row({ rail: "lfo2", anchor: "lfo2_analog", family: "util", mode: "add", panel: "Analog" }), // 171
  row({ rail: "lfo2", anchor: "lfo2_spread", family: "util", mode: "add", panel: "Spread" }), // 172
  row({ rail: "ramp1", anchor: "ramp1_up", family: "util", mode: "oct", panel: "Up" }), // 173
  row({ rail: "ramp1", anchor: "ramp1_hold", family: "util", mode: "add", panel: "Hold" }), // 174
  row({ rail: "ramp1", anchor: "ramp1_down", family: "util", mode: "oct", panel: "Down" }), // 175
  row({ rail: "ramp1", anchor: "ramp1_rest", family: "util", mode: "oct", panel: "Rest" }), // 176
  row({ rail: "", anchor: "", family: "", mode: "oct", panel: "", retired: true }), // 177
  row({ rail: "", anchor: "", family: "", mode: "add", panel: "", retired: true }), // 178
  row({ rail: "", anchor: "", family: "", mode: "oct", panel: "", retired: true }), // 179
  row({ rail: "", anchor: "", family: "", mode: "oct", panel: "", retired: true }), // 180
  row({ rail: "slew1", anchor: "slew1_rise", family: "util", mode: "add", panel: "Rise" }), // 181
  row({ rail: "slew1", anchor: "slew1_fall", family: "util", mode: "add", panel: "Fall" }), // 182
  row({ rail: "slew2", anchor: "slew2_rise", family: "util", mode: "add", panel: "Rise" }), // 183
  row({ rail: "slew2", anchor: "slew2_fall", family: "util", mode: "add", panel: "Fall" }), // 184
  row({ rail: "sh", anchor: "sh_droop", family: "util", mode: "add", panel: "Droop" }), // 185
  row({ rail: "ring", anchor: "ring_am_blend", family: "shaper", mode: "add", panel: "AM" }), // 186
  row({ rail: "ring", anchor: "ring_imbalance", family: "shaper", mode: "add", panel: "Imbal" }), // 187
  row({ rail: "ring", anchor: "ring_xfmr_hz", family: "shaper", mode: "add", panel: "Xfmr" }), // 188
  row({ rail: "combiner", anchor: "comb_atten_a", family: "util", mode: "add", panel: "A Amt" }), // 189
  row({ rail: "combiner", anchor: "comb_atten_b", family: "util", mode: "add", panel: "B Amt" }), // 190
  row({ rail: "master", anchor: "character_air", family: "util", mode: "add", panel: "Air" }), // 191
  row({ rail: "master", anchor: "character_warmth", family: "util", mode: "add", panel: "Sat" }), // 192
  row({ rail: "tone", anchor: "character_width", family: "util", mode: "add", panel: "Width" }), // 193
  row({ rail: "outb", anchor: "outb_level", family: "fx", mode: "level", panel: "Amp", sockets: 2 }), // 194
  row({ rail: "fat", anchor: "fat_drive", family: "fx", mode: "add", panel: "Drive" }), // 195
  row({ rail: "fat", anchor: "fat_color", family: "fx", mode: "add", panel: "Color" }), // 196
  row({ rail: "fat", anchor: "fat_density", family: "fx", mode: "add", panel: "Dens" }), // 197
  row({ rail: "fat", anchor: "fat_mix", family: "fx", mode: "add", panel: "Mix" }), // 198
  row({ rail: "plate", anchor: "plate_aurel_shape", family: "fx", mode: "add", panel: "Shape" }), // 199
  row({ rail: "cab", anchor: "cab_room_shape", family: "fx", mode: "add", panel: "Shape" }), // 200
  row({ rail: "wah", anchor: "wah_reso", family: "fx", mode: "add", panel: "Reso" }), // 201
  row({ rail: "wah", anchor: "wah_sweep_low", family: "fx", mode: "add", panel: "Low" }), // 202
  row({ rail: "wah", anchor: "wah_sweep_high", family: "fx", mode: "add", panel: "High" }), // 203
  row({ rail: "outa", anchor: "outa_pan", family: "util", mode: "add", panel: "Pan" }), // 204
  row({ rail: "outb", anchor: "outb_pan", family: "util", mode: "add", panel: "Pan" }), // 205
  row({ rail: "vca1", anchor: "vca1_cv_ft", family: "util", mode: "add", panel: "CV" }), // 206
  row({ rail: "vca2", anchor: "vca2_cv_ft", family: "util", mode: "add", panel: "CV" }), // 207
  row({ rail: "master", anchor: "tuning_semis", family: "util", mode: "add", panel: "Pitch" }), // 208
  row({ rail: "wah", anchor: "wah_input", family: "fx", mode: "add", panel: "Input" }), // 209
  row({ rail: "tape", anchor: "tape_duck", family: "fx", mode: "add", panel: "Duck" }), // 210
  row({ rail: "tape", anchor: "tape_diffusion", family: "fx", mode: "add", panel: "Diff" }), // 211
  row({ rail: "lfo3", anchor: "lfo3_tune_amt", family: "lfo", mode: "oct", panel: "Rate" }), // 212
  row({ rail: "lfo3", anchor: "lfo3_smooth", family: "lfo", mode: "add", panel: "Smooth" }), // 213
  row({ rail: "lfo3", anchor: "lfo3_analog", family: "lfo", mode: "add", panel: "Analog" }), // 214
  row({ rail: "lfo3", anchor: "lfo3_spread", family: "lfo", mode: "add", panel: "Spread" }), // 215
]);

export const MOD_SOURCE_JACKS = Object.freeze([
  row({ rail: "lfo1", family: "lfo", audioSrc: 15 }), // 0
  row({ rail: "env1", family: "env" }), // 1
  row({ rail: "env2", family: "env" }), // 2
  row({ rail: "perf", family: "perf", bar: true, span: [0, 1], barLabel: "Vel" }), // 3
  row({ rail: "perf", family: "perf", bar: true, span: [-6, 6], barLabel: "Key 1" }), // 4
  row({ rail: "perf", family: "perf", bar: true, span: [-1, 1], barLabel: "Random" }), // 5
  row({ rail: "perf", family: "perf", bar: true, span: [0, 1], barLabel: "Stack" }), // 6
  row({ rail: "perf", family: "perf", bar: true, span: [-1, 1], barLabel: "PB" }), // 7
  row({ rail: "perf", family: "perf", bar: true, span: [0, 1], barLabel: "MW" }), // 8
  row({ rail: "perf", family: "perf", bar: true, span: [0, 1], barLabel: "AT" }), // 9
  row({ rail: "env3", family: "env" }), // 10
  row({ rail: "extin", family: "fx", bar: true, span: [0, 2] }), // 11
  row({ rail: "ramp1", family: "util" }), // 12
  null, // 13
  row({ rail: "sh", family: "util" }), // 14
  row({ rail: "slew1", family: "util" }), // 15
  row({ rail: "slew2", family: "util" }), // 16
  row({ rail: "noise", family: "util", audioSrc: 13 }), // 17
  row({ rail: "vca1", family: "util" }), // 18
  row({ rail: "vca2", family: "util" }), // 19
  row({ rail: "lfo2", family: "lfo", audioSrc: 16 }), // 20
  row({ rail: "perf", family: "util", bar: true, span: [-1, 1] }), // 21
  row({ rail: "macros", family: "perf" }), // 22
  row({ rail: "macros", family: "perf" }), // 23
  row({ rail: "macros", family: "perf" }), // 24
  row({ rail: "macros", family: "perf" }), // 25
  row({ rail: "perf", family: "perf", bar: true, span: [-6, 6], barLabel: "Key 2" }), // 26
  row({ rail: "perf", family: "perf", bar: true, span: [-1, 1] }), // 27
  row({ rail: "perf", family: "perf", bar: true, span: [-1, 1], barLabel: "ALT" }), // 28
  row({ rail: "perf", family: "perf", bar: true, span: [0, 1] }), // 29
  row({ rail: "perf", family: "perf", bar: true, span: [-1, 1] }), // 30
  row({ rail: "combiner", family: "util" }), // 31
  row({ rail: "osc1", family: "osc", audioSrc: 9, audioRate: true, bare: true }), // 32
  row({ rail: "osc2", family: "osc", audioSrc: 10, audioRate: true, bare: true }), // 33
  row({ rail: "osc3", family: "osc", audioSrc: 11, audioRate: true, bare: true }), // 34
  row({ rail: "osc4", family: "osc", audioSrc: 12, audioRate: true, bare: true }), // 35
  row({ rail: "mix", family: "util", audioSrc: 1, audioRate: true, bare: true }), // 36
  row({ rail: "ring", family: "shaper", audioSrc: 2, audioRate: true, bare: true }), // 37
  row({ rail: "shape", family: "shaper", audioSrc: 3, audioRate: true, bare: true }), // 38
  row({ rail: "shape2", family: "shaper", audioSrc: 8, audioRate: true, bare: true }), // 39
  row({ rail: "filter", family: "vcf", audioSrc: 5, audioRate: true, bare: true }), // 40
  row({ rail: "filter2", family: "vcf", audioSrc: 6, audioRate: true, bare: true }), // 41
  row({ rail: "extin", family: "fx", audioSrc: 14, audioRate: true, bare: true }), // 42
  row({ rail: "seq", family: "util" }), // 43
  row({ rail: "seq", family: "util" }), // 44
  row({ rail: "seq", family: "util" }), // 45
  row({ rail: "wah", family: "fx" }), // 46
  row({ rail: "modfx", family: "fx" }), // 47
  row({ rail: "perf", family: "perf", bar: true, span: [0, 1], barLabel: "Sustain", pedal: true }), // 48
  row({ rail: "lfo3", family: "lfo", audioSrc: 17 }), // 49
]);
