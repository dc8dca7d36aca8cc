#pragma once
// What a preset promises a player: the controls its tags and its description name, and its voice
// mode. Read from the preset itself, so the bank carries nothing for the audition beyond the patch.

#include <string>
#include <vector>

#include "audition_render.h"

namespace bank_audition {

enum class Control { Wheel, Aftertouch, Velocity, Timbre, Macro1, Macro2, Macro3, Macro4 };

// The controls the preset's tags name (wheel, aftertouch, velocity: the page derives them from the
// routes) and those its description names ("mod wheel"; "aftertouch" or "pressure"; "velocity" or
// "harder"; "Timbre"; "Macro 1" to "Macro 4"), each once, in the order above.
std::vector<Control> namedControls(const Preset& preset);
const char* controlName(Control c);

// The periodic motions the preset's tags or description promise, each once in this order: a
// tremolo (tag or word "tremolo"), a rotary speaker ("rotor" or "rotary"; its fast speed is its
// tremolo, so a rotor stands for both), a vibrato (tag or word "vibrato").
enum class Motion { Tremolo, Rotor, Vibrato };
std::vector<Motion> promisedMotions(const Preset& preset);
const char* motionName(Motion m);

// The LFOs (1 to 3) whose motion of the vowel or the filter the description promises, each once in
// that order: a sentence that names "LFO n" and, before the next LFO it names, the vowel, the
// filter, its cutoff, morph or a low-, band- or high-pass ("LFO 1 washes the cutoff"); or a
// clause about the vowel or the filter that ends in "that LFO n" ("the formant filter on an o that
// LFO 1 slowly opens"). An LFO on a random or chaotic shape promises no rate and is left out.
std::vector<int> promisedSweeps(const Preset& preset);

// True when the preset plays dynamically or is plucked: it names velocity (audition_controls),
// is tagged "percussive", is a Pluck, or its name or description says pluck, plucked or plucks.
bool dynamicOrPlucked(const Preset& preset);

// True when the description says the stroke sets the tone rather than the level: every note "the
// same loudness", "however hard" it is struck, "brighter the harder" it is picked, or the stroke
// shown more in the tone "than in the loudness".
bool velocitySetsTone(const Preset& preset);

// True when the compressor runs (effects on, compressor on), and when the description names it as
// part of the sound ("compressor", "compressed"): a compressor it does not name only guards peaks.
bool runsCompressor(const Preset& preset);
bool namesCompressor(const Preset& preset);

// The brightness the preset's tags promise: "bright" or "dark" (neither, or both, promise none).
enum class Brightness { None, Bright, Dark };
Brightness promisedBrightness(const Preset& preset);

// The voice mode as the engine reads it (0 POLY, 1 MONO, 2 LEGATO, 3 DUO).
int voiceMode(const Preset& preset);

// True when the preset plays notes of its own (either arpeggiator or the step sequencer).
bool playsItself(const Preset& preset);

// True when the preset's modulation slot runs the ensemble, whose hiss and clock bleed sound at a
// fixed level whether a note plays or not.
bool runsEnsemble(const Preset& preset);

// The notes of a chord played together that sound: all in POLY, the one the note priority picks in
// MONO and LEGATO (the last of notes struck together is the highest), the lowest and the highest
// in DUO.
std::vector<int> soundingNotes(const Preset& preset, const std::vector<int>& chord);

// True when the description says the voice mode that makes a chord sound fewer notes: MONO and
// LEGATO "mono" or "monophonic", DUO "duo" or "duophonic". Always true in POLY.
bool describesVoiceMode(const Preset& preset);

}  // namespace bank_audition
