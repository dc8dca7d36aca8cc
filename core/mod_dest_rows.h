/*
 * Holds the fixed properties of the modulation destinations as one compile-time table: display
 * name, depth scale, the law (Add or Oct), unit text and rate class. A destination's number is its
 * position here, so a lookup is a plain array index and no row stores its own number. The number
 * and identifier after each row are comments that the compiler does not check against the
 * position. The table is constant, so reading it needs no set-up call and no locking.
 */
#pragma once
// One row per modulation destination, indexed by its number. The depth scales are single-precision
// floats written to the digits that identify each one.

#include <array>

#include "mod_destinations.h"

namespace vn {

// Row order is the key: inserting or removing a row in the middle moves every later destination
// onto the wrong properties. Too many rows fail to compile, but too few do not, and the entries
// left at the end are then empty-initialised. That is why the Retired rows 177 to 180 still hold
// their places. Names are not unique, as rows 10 and 45 are both Amp Level. The unit does not tell
// the law either: rows 69, 70, 202 and 203 show oct but use Add. Only BlockInert and Retired rows
// have an empty unit.
inline constexpr std::array<ModDestInfo, kModDestCount> kModDestInfo = {{
    {"Cutoff", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 0 Cutoff
    {"Osc 1 PW", 0.06f, ModLaw::Add, "%", ModDestRate::Voice},  // 1 Osc1Pw
    {"Osc 2 PW", 0.06f, ModLaw::Add, "%", ModDestRate::Voice},  // 2 Osc2Pw
    {"Osc 3 PW", 0.06f, ModLaw::Add, "%", ModDestRate::Voice},  // 3 Osc3Pw
    {"Osc 4 PW", 0.06f, ModLaw::Add, "%", ModDestRate::Voice},  // 4 Osc4Pw
    {"Osc 1 FM", 0.6666667f, ModLaw::Add, "FM", ModDestRate::Voice},  // 5 Osc1Fm
    {"Osc 2 FM", 0.6666667f, ModLaw::Add, "FM", ModDestRate::Voice},  // 6 Osc2Fm
    {"Osc 3 FM", 0.6666667f, ModLaw::Add, "FM", ModDestRate::Voice},  // 7 Osc3Fm
    {"Pan", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 8 Pan
    {"Cutoff 2", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 9 Cutoff2
    {"Amp Level", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 10 Amp
    {"Osc 1 Pitch", 1.6f, ModLaw::Add, "st", ModDestRate::Voice},  // 11 Osc1Pitch
    {"Osc 2 Pitch", 1.6f, ModLaw::Add, "st", ModDestRate::Voice},  // 12 Osc2Pitch
    {"Osc 3 Pitch", 1.6f, ModLaw::Add, "st", ModDestRate::Voice},  // 13 Osc3Pitch
    {"Osc 4 Pitch", 1.6f, ModLaw::Add, "st", ModDestRate::Voice},  // 14 Osc4Pitch
    {"Resonance", 0.28f, ModLaw::Add, "RESO", ModDestRate::Voice},  // 15 Reso
    {"Resonance 2", 0.28f, ModLaw::Add, "RESO", ModDestRate::Voice},  // 16 Reso2
    {"Filter Drive", 0.6643856f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 17 FilterDrive
    {"Filter 2 Drive", 0.6643856f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 18 Filter2Drive
    {"Filter Morph", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 19 FilterMorph
    {"Filter 2 Morph", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 20 Filter2Morph
    {"Filter Balance", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 21 FilterBalance
    {"Shape 1 Drive", 0.44292375f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 22 Shape1Drive
    {"Shape 1 Mix", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 23 Shape1Mix
    {"Shape 2 Drive", 0.44292375f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 24 Shape2Drive
    {"Shape 2 Mix", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 25 Shape2Mix
    {"Osc 1 Level", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 26 Osc1Level
    {"Osc 2 Level", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 27 Osc2Level
    {"Osc 3 Level", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 28 Osc3Level
    {"Osc 4 Level", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 29 Osc4Level
    {"Env 1 Attack", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 30 Env1Attack
    {"Env 1 Decay", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 31 Env1Decay
    {"Env 1 Sustain", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 32 Env1Sustain
    {"Env 1 Release", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 33 Env1Release
    {"Env 2 Attack", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 34 Env2Attack
    {"Env 2 Decay", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 35 Env2Decay
    {"Env 2 Sustain", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 36 Env2Sustain
    {"Env 2 Release", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 37 Env2Release
    {"Env 3 Attack", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 38 Env3Attack
    {"Env 3 Decay", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 39 Env3Decay
    {"Env 3 Sustain", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 40 Env3Sustain
    {"Env 3 Release", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 41 Env3Release
    {"Stomp Drive", 0.81918085f, ModLaw::Oct, "oct", ModDestRate::Block},  // 42 StompDrive
    {"Stomp Mix", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 43 StompMix
    {"Amp Drive", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 44 AmpDrive
    {"Amp Level", 0.53333336f, ModLaw::Add, "LEVEL", ModDestRate::Block},  // 45 AmpLevel
    {"Cab Size", 0.26666667f, ModLaw::Oct, "oct", ModDestRate::Block},  // 46 CabSize
    {"Comp Mix", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 47 CompMix
    {"Ens Rate", 0.66533333f, ModLaw::Add, "", ModDestRate::BlockInert},  // 48 EnsRate
    {"Ens Depth", 0.06666667f, ModLaw::Add, "", ModDestRate::BlockInert},  // 49 EnsDepth
    {"Ens Mix", 0.06666667f, ModLaw::Add, "", ModDestRate::BlockInert},  // 50 EnsMix
    {"Tape Time", 98.666664f, ModLaw::Add, "ms", ModDestRate::Block},  // 51 TapeTime
    {"Tape Feedback", 0.061333336f, ModLaw::Add, "%", ModDestRate::Block},  // 52 TapeFeedback
    {"Tape Mix", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 53 TapeMix
    {"Plate Decay", 0.65666664f, ModLaw::Add, "s", ModDestRate::Block},  // 54 PlateDecay
    {"Plate Size", 0.05f, ModLaw::Add, "SIZE", ModDestRate::Block},  // 55 PlateSize
    {"Plate Mix", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 56 PlateMix
    {"FX Out", 0.26666668f, ModLaw::Add, "OUT", ModDestRate::Block},  // 57 FxOut
    {"Wah Pedal", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 58 WahPedal
    {"Wah Sens", 0.13333334f, ModLaw::Add, "%", ModDestRate::Block},  // 59 WahSens
    {"LFO 1 Rate", 1.2621046f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 60 Lfo1Rate
    {"LFO 2 Rate", 1.2621046f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 61 Lfo2Rate
    {"CV Amp 1 Gain", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 62 Vca1Offset
    {"CV Amp 2 Gain", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 63 Vca2Offset
    {"Ring Mix", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 64 RingMix
    {"Comb Blend", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 65 CombBlend
    {"S&H Rate", 0.8858475f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 66 ShRate
    {"Vowel", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 67 FilterVowel
    {"Vowel 2", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 68 Filter2Vowel
    {"Env>Cutoff", 1.3333334f, ModLaw::Add, "oct", ModDestRate::Voice},  // 69 EnvToCutoff
    {"Env>Cutoff 2", 1.3333334f, ModLaw::Add, "oct", ModDestRate::Voice},  // 70 EnvToCutoff2
    {"Osc 4 FM", 0.6666667f, ModLaw::Add, "FM", ModDestRate::Voice},  // 71 Osc4Fm
    {"Noise Level", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 72 NoiseLevel
    {"Feedback", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 73 Feedback
    {"Ext Level", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 74 ExtLevel
    {"Spare Level", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 75 SpareLevel
    {"EQ Low Freq", 0.3762571f, ModLaw::Oct, "oct", ModDestRate::Block},  // 76 EqLowFreq
    {"EQ Low Gain", 2.0f, ModLaw::Add, "dB", ModDestRate::Block},  // 77 EqLowGain
    {"EQ Mid Freq", 0.42146188f, ModLaw::Oct, "oct", ModDestRate::Block},  // 78 EqMidFreq
    {"EQ Mid Gain", 2.0f, ModLaw::Add, "dB", ModDestRate::Block},  // 79 EqMidGain
    {"EQ Mid Q", 0.24666667f, ModLaw::Add, "Q", ModDestRate::Block},  // 80 EqMidQ
    {"EQ High Freq", 0.26666668f, ModLaw::Oct, "oct", ModDestRate::Block},  // 81 EqHighFreq
    {"EQ High Gain", 2.0f, ModLaw::Add, "dB", ModDestRate::Block},  // 82 EqHighGain
    {"Stomp Input", 8.0f, ModLaw::Add, "dB", ModDestRate::Block},  // 83 StompInput
    {"Stomp Tone", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 84 StompTone
    {"Stomp Cleanup", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 85 StompCleanup
    {"Stomp Output", 2.4f, ModLaw::Add, "dB", ModDestRate::Block},  // 86 StompOutput
    {"Amp Input", 4.0f, ModLaw::Add, "dB", ModDestRate::Block},  // 87 AmpInput
    {"Amp Bass", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 88 AmpBass
    {"Amp Mid", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 89 AmpMid
    {"Amp Treble", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 90 AmpTreble
    {"Amp Sag", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 91 AmpSag
    {"Cab Level", 0.26666668f, ModLaw::Add, "LEVEL", ModDestRate::Block},  // 92 CabLevel
    {"Cab Reso", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 93 CabReso
    {"Cab Room", 0.13333334f, ModLaw::Add, "%", ModDestRate::Block},  // 94 CabAir
    {"Cab Mic Dist", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 95 CabMicDist
    {"Comp Threshold", 4.0f, ModLaw::Add, "dB", ModDestRate::Block},  // 96 CompThresh
    {"Comp Ratio", 1.2666667f, ModLaw::Add, ":1", ModDestRate::Block},  // 97 CompRatio
    {"Comp Attack", 0.7310523f, ModLaw::Oct, "oct", ModDestRate::Block},  // 98 CompAttack
    {"Comp Release", 0.57625705f, ModLaw::Oct, "oct", ModDestRate::Block},  // 99 CompRelease
    {"Comp Makeup", 2.4f, ModLaw::Add, "dB", ModDestRate::Block},  // 100 CompMakeup
    {"Comp Depth", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 101 CompMbDepth
    {"Comp Low", 3.2f, ModLaw::Add, "dB", ModDestRate::Block},  // 102 CompMbLow
    {"Comp Mid", 3.2f, ModLaw::Add, "dB", ModDestRate::Block},  // 103 CompMbMid
    {"Comp High", 3.2f, ModLaw::Add, "dB", ModDestRate::Block},  // 104 CompMbHigh
    {"ModFX Rate", 0.59771895f, ModLaw::Oct, "oct", ModDestRate::Block},  // 105 ModFxRate
    {"ModFX Depth", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 106 ModFxDepth
    {"ModFX Feedback", 0.13333334f, ModLaw::Add, "%", ModDestRate::Block},  // 107 ModFxFeedback
    {"ModFX Mix", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 108 ModFxMix
    {"ModFX Spread", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 109 ModFxSpread
    {"Ens Feedback", 0.06666667f, ModLaw::Add, "", ModDestRate::BlockInert},  // 110 EnsFeedback
    {"Ens Spread", 0.06666667f, ModLaw::Add, "", ModDestRate::BlockInert},  // 111 EnsSpread
    {"Tape Speed", 0.13333334f, ModLaw::Oct, "oct", ModDestRate::Block},  // 112 TapeSpeed
    {"Tape Drive", 0.30566415f, ModLaw::Oct, "oct", ModDestRate::Block},  // 113 TapeDrive
    {"Tape Wow", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 114 TapeWow
    {"Tape Flutter", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 115 TapeFlutter
    {"Tape Ping-Pong", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 116 TapePingPong
    {"Tape Spread", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 117 TapeSpread
    {"Plate Damping", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 118 PlateDamping
    {"Plate Diffusion", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 119 PlateDiffusion
    {"Plate Width", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 120 PlateWidth
    {"Wah Voice", 0.1456283f, ModLaw::Oct, "", ModDestRate::BlockInert},  // 121 WahVoice
    {"Wah Attack", 0.79771895f, ModLaw::Oct, "oct", ModDestRate::Block},  // 122 WahAttack
    {"Wah Release", 0.57625705f, ModLaw::Oct, "oct", ModDestRate::Block},  // 123 WahRelease
    {"Wah Mix", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 124 WahMix
    {"Wah Level", 3.2f, ModLaw::Add, "dB", ModDestRate::Block},  // 125 WahLevel
    {"Aurel Pre-Delay", 16.666666f, ModLaw::Add, "ms", ModDestRate::Block},  // 126 AurelPreDelay
    {"Aurel Shimmer", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 127 AurelShimmer
    {"Aurel Drive", 1.6f, ModLaw::Add, "dB", ModDestRate::Block},  // 128 AurelDrive
    {"Aurel Tone", 0.13333334f, ModLaw::Add, "%", ModDestRate::Block},  // 129 AurelTone
    {"Aurel Early/Late", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 130 AurelEarlyLate
    {"Aurel Bass Decay", 0.2f, ModLaw::Oct, "oct", ModDestRate::Block},  // 131 AurelBassDecay
    {"Aurel Crossover", 0.35479522f, ModLaw::Oct, "oct", ModDestRate::Block},  // 132 AurelCrossover
    {"Aurel Treble Decay", 0.2f, ModLaw::Oct, "oct", ModDestRate::Block},  // 133 AurelTrebleDecay
    {"Aurel Low Cut", 0.3762571f, ModLaw::Oct, "oct", ModDestRate::Block},  // 134 AurelLowCut
    {"Aurel High Cut", 0.28812853f, ModLaw::Oct, "oct", ModDestRate::Block},  // 135 AurelHighCut
    {"Aurel Shimmer Pitch", 0.73333335f, ModLaw::Add, "st", ModDestRate::Block},  // 136 AurelShimPitch
    {"Aurel Shimmer Pitch 2", 1.6f, ModLaw::Add, "st", ModDestRate::Block},  // 137 AurelShimPitch2
    {"Aurel Shimmer Tone", 0.2389975f, ModLaw::Oct, "oct", ModDestRate::Block},  // 138 AurelShimTone
    {"Aurel Shimmer Jitter", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 139 AurelShimJitter
    {"Aurel Shimmer Delay", 33.333332f, ModLaw::Add, "ms", ModDestRate::Block},  // 140 AurelShimDelay
    {"Aurel Mod Depth", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 141 AurelModDepth
    {"Aurel Mod Rate", 0.39379272f, ModLaw::Oct, "oct", ModDestRate::Block},  // 142 AurelModRate
    {"Aurel Randomness", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 143 AurelRandomness
    {"Aurel Clarity", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 144 AurelClarity
    {"Aurel Ducking", 1.6f, ModLaw::Add, "dB", ModDestRate::Block},  // 145 AurelDuck
    {"Aurel Duck Threshold", 4.0f, ModLaw::Add, "dB", ModDestRate::Block},  // 146 AurelDuckThresh
    {"Aurel Duck Attack", 0.59771895f, ModLaw::Oct, "oct", ModDestRate::Block},  // 147 AurelDuckAttack
    {"Aurel Duck Release", 0.35479522f, ModLaw::Oct, "oct", ModDestRate::Block},  // 148 AurelDuckRelease
    {"Aurel Duck Spectral", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 149 AurelDuckSpectral
    {"Aurel Duck Frequency", 0.30566415f, ModLaw::Oct, "oct", ModDestRate::Block},  // 150 AurelDuckFreq
    {"Aurel Wet Gain", 1.6f, ModLaw::Add, "dB", ModDestRate::Block},  // 151 AurelWetGain
    {"Aurel Output", 2.4f, ModLaw::Add, "dB", ModDestRate::Block},  // 152 AurelOutput
    {"Env 1 Punch", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 153 Env1Punch
    {"Env 1 Hold", 0.53333336f, ModLaw::Add, "s", ModDestRate::Voice},  // 154 Env1Hold
    {"Env 2 Punch", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 155 Env2Punch
    {"Env 2 Hold", 0.53333336f, ModLaw::Add, "s", ModDestRate::Voice},  // 156 Env2Hold
    {"Env 3 Punch", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 157 Env3Punch
    {"Env 3 Hold", 0.53333336f, ModLaw::Add, "s", ModDestRate::Voice},  // 158 Env3Hold
    {"Osc 1 PWM Depth", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 159 Osc1Pwm
    {"Osc 1 PW Amount", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 160 Osc1PwDepth
    {"Osc 2 PWM Depth", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 161 Osc2Pwm
    {"Osc 2 PW Amount", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 162 Osc2PwDepth
    {"Osc 3 PWM Depth", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 163 Osc3Pwm
    {"Osc 3 PW Amount", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 164 Osc3PwDepth
    {"Osc 4 PWM Depth", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 165 Osc4Pwm
    {"Osc 4 PW Amount", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 166 Osc4PwDepth
    {"LFO 1 Smooth", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 167 Lfo1Smooth
    {"LFO 1 Analog", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 168 Lfo1Analog
    {"LFO 1 Spread", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 169 Lfo1Spread
    {"LFO 2 Smooth", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 170 Lfo2Smooth
    {"LFO 2 Analog", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 171 Lfo2Analog
    {"LFO 2 Spread", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 172 Lfo2Spread
    {"Ramp 1 Up", 0.8858475f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 173 Ramp1Up
    {"Ramp 1 Hold", 1.3333334f, ModLaw::Add, "s", ModDestRate::Voice},  // 174 Ramp1Hold
    {"Ramp 1 Down", 0.84685f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 175 Ramp1Down
    {"Ramp 1 Rest", 1.0f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 176 Ramp1Rest
    {"Ramp 2 Up", 0.8858475f, ModLaw::Oct, "", ModDestRate::Retired},  // 177 Ramp2Up
    {"Ramp 2 Hold", 1.3333334f, ModLaw::Add, "", ModDestRate::Retired},  // 178 Ramp2Hold
    {"Ramp 2 Down", 0.84685f, ModLaw::Oct, "", ModDestRate::Retired},  // 179 Ramp2Down
    {"Ramp 2 Rest", 1.0f, ModLaw::Oct, "", ModDestRate::Retired},  // 180 Ramp2Rest
    {"Lag 1 Rise", 0.13333334f, ModLaw::Add, "s", ModDestRate::Voice},  // 181 Slew1Rise
    {"Lag 1 Fall", 0.13333334f, ModLaw::Add, "s", ModDestRate::Voice},  // 182 Slew1Fall
    {"Lag 2 Rise", 0.13333334f, ModLaw::Add, "s", ModDestRate::Voice},  // 183 Slew2Rise
    {"Lag 2 Fall", 0.13333334f, ModLaw::Add, "s", ModDestRate::Voice},  // 184 Slew2Fall
    {"S&H Droop", 0.6666667f, ModLaw::Add, "/s", ModDestRate::Voice},  // 185 ShDroop
    {"Ring AM Blend", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 186 RingAmBlend
    {"Ring Imbalance", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 187 RingImbalance
    {"Ring Transformer", 26.666666f, ModLaw::Add, "Hz", ModDestRate::Voice},  // 188 RingXfmrHz
    {"Comb A Amount", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 189 CombAttenA
    {"Comb B Amount", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 190 CombAttenB
    {"Tone Air", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 191 CharacterAir
    {"Tone Saturation", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 192 CharacterWarmth
    {"Tone Width", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 193 CharacterWidth
    {"VCA 2 Volume", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 194 AmpB
    {"Fat Drive", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 195 FatDrive
    {"Fat Color", 0.13333334f, ModLaw::Add, "%", ModDestRate::Block},  // 196 FatColor
    {"Fat Density", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 197 FatDensity
    {"Fat Mix", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 198 FatMix
    {"Aurel Room Shape", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 199 AurelShape
    {"Cab Room Shape", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 200 CabRoomShape
    {"Wah Reso", 0.28f, ModLaw::Add, "RESO", ModDestRate::Block},  // 201 WahReso
    {"Wah Low", 0.2f, ModLaw::Add, "oct", ModDestRate::Block},  // 202 WahLow
    {"Wah High", 0.26666667f, ModLaw::Add, "oct", ModDestRate::Block},  // 203 WahHigh
    {"VCA 1 Pan", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 204 OutAPan
    {"VCA 2 Pan", 0.13333334f, ModLaw::Add, "%", ModDestRate::Voice},  // 205 OutBPan
    {"CV Amp 1 CV", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 206 Vca1Cv
    {"CV Amp 2 CV", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 207 Vca2Cv
    {"Pitch", 1.6f, ModLaw::Add, "st", ModDestRate::Voice},  // 208 Pitch
    {"Wah Input", 3.2f, ModLaw::Add, "dB", ModDestRate::Block},  // 209 WahInput
    {"Delay Duck", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 210 TapeDuck
    {"Delay Diffusion", 0.06666667f, ModLaw::Add, "%", ModDestRate::Block},  // 211 TapeDiffusion
    {"LFO 3 Rate", 1.2621046f, ModLaw::Oct, "oct", ModDestRate::Voice},  // 212 Lfo3Rate
    {"LFO 3 Smooth", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 213 Lfo3Smooth
    {"LFO 3 Analog", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 214 Lfo3Analog
    {"LFO 3 Spread", 0.06666667f, ModLaw::Add, "%", ModDestRate::Voice},  // 215 Lfo3Spread
}};

}  // namespace vn
