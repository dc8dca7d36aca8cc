/*
 * Supplies the label arrays of the choice parameters and ChoiceList, the pointer-and-count view
 * that Registrar::add copies into a ParamDef row. choices() makes that view from an array, and
 * Params::toJson later walks it to print the labels. The arrays are inline constexpr, so each has
 * one address in all translation units, which comparing list identity needs. The 50 modulation
 * sources are spelled out three times: in kModSource, and moved up by one behind a leading entry
 * in kJack and kShClock. A source appended to one must go into all three; jack value 21 is source
 * 20, "LFO 2".
 */
#pragma once
// The choice lists of the registry. A choice parameter stores the index of its label, so the order
// of every list (and each label text, which patch files may store) is part of the stored format:
// labels are only ever appended. Rows point at these arrays; the engine compares list identity.

#include <array>
#include <cstdint>

namespace vn {

// A list as a registry row refers to it.
struct ChoiceList {
    // Not owned. Null, the default, means the parameter has no list, and Params::toJson then
    // writes no array for it. The array must outlive each row that copied the pointer.
    const char* const* labels = nullptr;
    // Valid stored indices run from 0 to count - 1.
    std::int32_t count = 0;
};

// The length comes from the array type, so a list that grows needs no count edited at its rows:
// choices(kOscWave) gives count 4. Only a pointer is kept, so the argument needs static lifetime
// like the arrays below; a temporary would leave labels dangling.
template <std::size_t N>
constexpr ChoiceList choices(const std::array<const char*, N>& list) {
    return {list.data(), static_cast<std::int32_t>(N)};
}

namespace param_choices {

// The size in the type must grow along with the labels. Too many labels fail to compile, but too
// large a size fills the tail with null pointers, which Params::toJson prints as empty labels.
inline constexpr std::array<const char*, 4> kOscWave = {"SIN", "TRI", "SAW", "PLS"};
// SYNC is 4 both here and in kUnifiedTuneMode, but HERTZ is 3 here and 2 there, so a stored index
// cannot be carried from one list to the other.
inline constexpr std::array<const char*, 5> kFreqMode = {"SEMI", "PARTIAL", "SUBHRM", "HERTZ", "SYNC"};
inline constexpr std::array<const char*, 4> kModMode = {"CENTS", "HZ5", "BEATS", "MTPLY"};
inline constexpr std::array<const char*, 3> kOscSync = {"OFF", "HARD", "SOFT"};
inline constexpr std::array<const char*, 2> kPwMode = {"DIFF", "SUM"};
inline constexpr std::array<const char*, 4> kNoiseType = {"WHITE", "PINK", "CRACKLE", "VINYL"};
// The tier names recur elsewhere with other indices: STUDIO is 1 here but 2 in kRenderQuality, and
// MASTER is 3 here but 4 there.
inline constexpr std::array<const char*, 4> kSolver = {"ECO", "STUDIO", "MASTER LITE", "MASTER"};
// kWahModel repeats these 14 names in the same order behind three entries of its own, so a model
// appended here needs its "SYN" twin appended there to keep the two in step.
inline constexpr std::array<const char*, 14> kFilterModel = {"LADDER", "1-POLE", "DIODE", "SVF", "COMB",
    "SALLEN-K", "15-MODE", "CASCADE", "LPG", "STEINER", "WASP", "FORMANT", "PRO 3", "PRO 2"};
inline constexpr std::array<const char*, 4> kStealPolicy = {"OLD", "QUIET", "LO", "HI"};
inline constexpr std::array<const char*, 4> kVoiceMode = {"POLY", "MONO", "LEGATO", "DUO"};
inline constexpr std::array<const char*, 3> kNotePriority = {"LAST", "LOW", "HIGH"};
inline constexpr std::array<const char*, 3> kGlideMode = {"OFF", "ALWAYS", "LEGATO"};
inline constexpr std::array<const char*, 2> kGlideLaw = {"TIME", "RATE"};
// kFilterDriveChar starts with these four in the same order. kFeedbackSat does not follow it: TUBE
// is 0 here and 2 there, because MIXER and TAPE come first.
inline constexpr std::array<const char*, 4> kShapeCurve = {"TUBE", "TAPE", "DIODE", "FOLD"};
inline constexpr std::array<const char*, 2> kTempoSource = {"HOST", "MANUAL"};
// The order of the modulation-source enumeration: route sources and jack values minus 1 index it.
inline constexpr std::array<const char*, 50> kModSource = {"LFO 1", "Env 1", "Env 2", "Velocity",
    "Key Follow", "Random (Note)", "Stack Index", "Pitch Bend", "Mod Wheel", "Aftertouch", "Env 3",
    "Env Follower", "Ramp 1", "Ramp 2", "S&H", "Lag 1", "Lag 2", "Noise", "CV Amp 1", "CV Amp 2", "LFO 2",
    "Mapper", "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Key Follow 2", "Timbre", "Alternate", "Gate",
    "Drift", "Combiner", "Osc 1", "Osc 2", "Osc 3", "Osc 4", "Mix", "Ring", "Shape 1", "Shape 2", "Filt 1",
    "Filt 2", "Ext", "Arp Mod", "Arp Vel", "Arp Gate", "Wah Follower", "ModFx LFO", "Sustain Pedal", "LFO 3"};
inline constexpr std::array<const char*, 2> kPersonality = {"ANALOG", "SNAP"};
inline constexpr std::array<const char*, 4> kExtRoute = {"OFF", "VOICE", "FX", "BOTH"};
inline constexpr std::array<const char*, 7> kCombMode = {"ADD", "SUB", "MUL", "AMP", "XFADE", "MIN", "MAX"};
// "OFF", then the modulation sources: value v names source v - 1.
inline constexpr std::array<const char*, 51> kJack = {"OFF", "LFO 1", "Env 1", "Env 2", "Velocity",
    "Key Follow", "Random (Note)", "Stack Index", "Pitch Bend", "Mod Wheel", "Aftertouch", "Env 3",
    "Env Follower", "Ramp 1", "Ramp 2", "S&H", "Lag 1", "Lag 2", "Noise", "CV Amp 1", "CV Amp 2", "LFO 2",
    "Mapper", "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Key Follow 2", "Timbre", "Alternate", "Gate",
    "Drift", "Combiner", "Osc 1", "Osc 2", "Osc 3", "Osc 4", "Mix", "Ring", "Shape 1", "Shape 2", "Filt 1",
    "Filt 2", "Ext", "Arp Mod", "Arp Vel", "Arp Gate", "Wah Follower", "ModFx LFO", "Sustain Pedal", "LFO 3"};
inline constexpr std::array<const char*, 3> kCompModel = {"VCA", "OPTO", "FET"};
inline constexpr std::array<const char*, 6> kStompCircuit = {"SCREAM", "MUFF", "RAT", "OPMUFF", "KLON", "FACE"};
inline constexpr std::array<const char*, 10> kCabIr = {"4X12", "OPEN112", "2X10", "BASS410", "1X15",
    "LOFI108", "OPEN110", "BASS810", "SUB118", "BIG412"};
inline constexpr std::array<const char*, 4> kFilterRouting = {"SINGLE", "SERIES", "PARALLEL", "SPLIT"};
// Agrees with kXpanderMode only for indices 0 to 6. Index 7 is HP 24 here and BP 12 there, so the
// two lists need separate mappings.
inline constexpr std::array<const char*, 10> kFilterSlope = {"LP 6", "LP 12", "LP 18", "LP 24", "HP 6",
    "HP 12", "HP 18", "HP 24", "BP 12", "BP 24"};
inline constexpr std::array<const char*, 2> kLfoDrift = {"OFF", "ON"};
inline constexpr std::array<const char*, 3> kBendContactNode = {"OSC", "FILTER", "VCA"};
// POLY and MONO have the same indices as in kVoiceMode, but 2 is PATCH here and LEGATO there.
inline constexpr std::array<const char*, 3> kEnvTrigger = {"POLY", "MONO", "PATCH"};
// Numbered independently of kModSource although many names recur: OSC 1 is 9 here and 32 there.
inline constexpr std::array<const char*, 18> kAudioSource = {"NORM", "MIX", "RING", "SHAPE 1", "PRE",
    "FILT 1", "FILT 2", "F.MIX", "SHAPE 2", "OSC 1", "OSC 2", "OSC 3", "OSC 4", "NOISE", "EXT", "LFO 1",
    "LFO 2", "LFO 3"};
// "INTERNAL" (the sample-and-hold's own clock), then the modulation sources.
inline constexpr std::array<const char*, 51> kShClock = {"INTERNAL", "LFO 1", "Env 1", "Env 2", "Velocity",
    "Key Follow", "Random (Note)", "Stack Index", "Pitch Bend", "Mod Wheel", "Aftertouch", "Env 3",
    "Env Follower", "Ramp 1", "Ramp 2", "S&H", "Lag 1", "Lag 2", "Noise", "CV Amp 1", "CV Amp 2", "LFO 2",
    "Mapper", "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Key Follow 2", "Timbre", "Alternate", "Gate",
    "Drift", "Combiner", "Osc 1", "Osc 2", "Osc 3", "Osc 4", "Mix", "Ring", "Shape 1", "Shape 2", "Filt 1",
    "Filt 2", "Ext", "Arp Mod", "Arp Vel", "Arp Gate", "Wah Follower", "ModFx LFO", "Sustain Pedal", "LFO 3"};
// Same labels as kVcaResponse, yet a separate array: if both shared one, list identity could not
// tell them apart.
inline constexpr std::array<const char*, 2> kSlewMode = {"LINEAR", "EXP"};
inline constexpr std::array<const char*, 2> kRingMode = {"DIODE", "IDEAL"};
inline constexpr std::array<const char*, 2> kVcaResponse = {"LINEAR", "EXP"};
inline constexpr std::array<const char*, 9> kLfoShape = {"SINE", "TRI", "SAW UP", "SAW DN", "SQUARE",
    "RANDOM", "DRUNK", "LORENZ", "ROSSLER"};
inline constexpr std::array<const char*, 2> kLfoPhaseMode = {"GATE", "FREE"};
inline constexpr std::array<const char*, 3> kShaperPlacement = {"PRE", "POST", "FBACK"};
inline constexpr std::array<const char*, 2> kPhaseMode = {"KEY", "FREE"};
// PLATE, HALL and ROOM also occur in kAurelMode under other indices: PLATE is 0 here and 4 there.
inline constexpr std::array<const char*, 4> kReverbModel = {"PLATE", "HALL", "ROOM", "AUREL"};
// Not a slice of kModSource: MOD WHEEL is 2 here and source 8 there, so no fixed offset converts
// one into the other.
inline constexpr std::array<const char*, 5> kCabSizeModSrc = {"OFF", "ENV FOLLOW", "MOD WHEEL", "AFTERTOUCH",
    "PITCH BEND"};
inline constexpr std::array<const char*, 4> kMapMode = {"INCR", "KEY", "SMOOTH", "QUANT"};
inline constexpr std::array<const char*, 3> kMpeZone = {"OFF", "LOWER", "UPPER"};
inline constexpr std::array<const char*, 10> kAmpModel = {"CLEAN", "CRUNCH", "CHIME", "HI-GAIN", "SCOOP",
    "WARM", "ROAR", "TUBE", "BASS", "BASS XL"};
// FILE is index 12 and keeps it. A new scale has to follow it, so code must not take the last
// index to mean FILE.
inline constexpr std::array<const char*, 13> kTuningScale = {"12-TET", "JUST", "PYTHAG", "MEANTONE",
    "WERCK 3", "KIRN 3", "19-EDO", "24-EDO", "31-EDO", "BOHLEN-P", "SLENDRO", "PELOG", "FILE"};
inline constexpr std::array<const char*, 15> kXpanderMode = {"LP 6", "LP 12", "LP 18", "LP 24", "HP 6",
    "HP 12", "HP 18", "BP 12", "BP 24", "NOTCH", "PHASE", "HP12+L", "HP18+L", "NCH+L", "PHS+L"};
inline constexpr std::array<const char*, 5> kFilterDriveChar = {"TUBE", "TAPE", "DIODE", "FOLD", "CLEAN"};
inline constexpr std::array<const char*, 3> kLpgMode = {"BOTH", "VCA", "LOWPASS"};
inline constexpr std::array<const char*, 4> kWaspResponse = {"LOWPASS", "BANDPASS", "HIGHPASS", "NOTCH"};
inline constexpr std::array<const char*, 2> kWaspVariant = {"EDP", "DOEPFER"};
inline constexpr std::array<const char*, 2> kSkRevision = {"VINTAGE", "LATE"};
inline constexpr std::array<const char*, 2> kSkResponse = {"LP 12", "HP 6"};
inline constexpr std::array<const char*, 2> kOscCore = {"RAMP", "TRIANGLE"};
inline constexpr std::array<const char*, 2> kCemSlope = {"4 POLE", "2 POLE"};
// Variants stand apart from their base mode, as RANDOM at 3 and RANDOM 2 at 10 show. Grouping them
// would renumber stored values.
inline constexpr std::array<const char*, 13> kArpMode = {"UP", "DOWN", "UP/DOWN", "RANDOM", "AS PLAYED",
    "UP/DOWN 2", "DOWN/UP", "DOWN/UP 2", "CONVERGE", "DIVERGE", "RANDOM 2", "CHORD", "PLAYED REV"};
// Runs from the longest note to the shortest, while kTapeNote runs the other way: "1/8" is 1 here
// and 6 there.
inline constexpr std::array<const char*, 6> kArpRate = {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
inline constexpr std::array<const char*, 4> kModFxMode = {"CHORUS", "FLANGER", "PHASER", "ENSEMBLE"};
// The label is a number but the index is not that number, and no linear formula links them: 4 + 2
// * index fits 4, 6 and 8, then gives 10 where the label says 12.
inline constexpr std::array<const char*, 4> kModFxStages = {"4", "6", "8", "12"};
inline constexpr std::array<const char*, 10> kAurelMode = {"HALL", "BLOOM", "DEEP SPACE", "CHORUS SPACE",
    "PLATE", "TAPE CHAMBER", "AMBIENCE", "GATED", "REVERSE", "ROOM"};
// The reverse of kArpRateMode: FREE is 0 here and 1 there.
inline constexpr std::array<const char*, 2> kFreeSync = {"FREE", "SYNC"};
inline constexpr std::array<const char*, 5> kAurelShimmerScale = {"CHROMATIC", "MAJOR", "MINOR",
    "PENTATONIC", "FIFTHS"};
inline constexpr std::array<const char*, 3> kAurelClarityMode = {"NATURAL", "VOCAL", "DIALOGUE"};
// Each label packs six names separated by slashes, as many as kStompCircuit has entries. Adding a
// seventh name for a new circuit would change label texts that patch files may store.
inline constexpr std::array<const char*, 3> kStompVariant = {"808 / TRIANGLE / WHITE / SMOOTH / SOFT / WORN",
    "9 / RAM / CLASSIC / V4 / 34A / GE", "HOT / GREEN / TURBO / BUZZ / HARD / SI"};
inline constexpr std::array<const char*, 3> kFollowInput = {"AUTO", "EXT", "SELF"};
inline constexpr std::array<const char*, 2> kEngineQuality = {"LIVE", "STUDIO"};
inline constexpr std::array<const char*, 4> kCabMic = {"STOCK", "DYNAMIC", "CONDENSER", "RIBBON"};
inline constexpr std::array<const char*, 2> kWahMode = {"MANUAL", "ENV"};
inline constexpr std::array<const char*, 2> kOscModel = {"VA", "WAVETABLE"};
// The first four are the names of kOscWave in another order: SAW is 0 here and 2 there.
inline constexpr std::array<const char*, 12> kOscWtWave = {"SAW", "PLS", "TRI", "SIN", "FRMNT", "GLASS",
    "ORGAN", "VOWEL", "BRASS", "METAL", "PRIME", "COMB"};
// From index 3 on this is kFilterModel moved up by three: value 6, "SYN SVF", is filter model 3.
// Another "WAH" entry could only go after the "SYN" block, where subtracting 3 no longer works.
inline constexpr std::array<const char*, 17> kWahModel = {"WAH VOX", "WAH MU-TRON", "WAH MORLEY",
    "SYN LADDER", "SYN 1-POLE", "SYN DIODE", "SYN SVF", "SYN COMB", "SYN SALLEN-K", "SYN 15-MODE",
    "SYN CASCADE", "SYN LPG", "SYN STEINER", "SYN WASP", "SYN FORMANT", "SYN PRO 3", "SYN PRO 2"};
inline constexpr std::array<const char*, 3> kWahResponse = {"LOWPASS", "BANDPASS", "HIGHPASS"};
inline constexpr std::array<const char*, 5> kRenderQuality = {"ECO", "STUDIO LITE", "STUDIO", "MASTER LITE",
    "MASTER"};
// FOLLOW, then kRenderQuality moved up by one: value 3, STUDIO, is render quality 2. Rule out 0
// before subtracting, as it would give -1. A tier appended there must be appended here too.
inline constexpr std::array<const char*, 6> kQualityOverride = {"FOLLOW", "ECO", "STUDIO LITE", "STUDIO",
    "MASTER LITE", "MASTER"};
// For indices 1 to 3 the factor in the label is index + 1, so 2 is "x3"; OFF and RANDOM need their
// own cases.
inline constexpr std::array<const char*, 5> kArpRatchet = {"OFF", "x2", "x3", "x4", "RANDOM"};
inline constexpr std::array<const char*, 3> kArpOctaveOrder = {"UP", "DOWN", "ALTERNATE"};
// With AUTO at 0, indices 1 to 16 equal the number in their label, so no offset is needed.
inline constexpr std::array<const char*, 17> kArpSteps = {"AUTO", "1", "2", "3", "4", "5", "6", "7", "8",
    "9", "10", "11", "12", "13", "14", "15", "16"};
inline constexpr std::array<const char*, 2> kArpRateMode = {"SYNC", "FREE"};
inline constexpr std::array<const char*, 4> kArpDualMode = {"SINGLE", "LAYER", "SPLIT", "PING-PONG"};
inline constexpr std::array<const char*, 3> kArpSeqMode = {"OFF", "ARP+SEQ", "SEQ ONLY"};
inline constexpr std::array<const char*, 4> kArpStepAction = {"PLAY", "REST", "TIE", "SLIDE"};
inline constexpr std::array<const char*, 4> kArpStepRatchet = {"1x", "2x", "3x", "4x"};
inline constexpr std::array<const char*, 4> kTapeMode = {"TAPE", "DIGITAL", "REVERSE", "MULTI"};
// Sorted by length, with T as two thirds and D as one and a half times the plain note: "1/8T" is
// 1/12 of a whole note, just below "1/16D" at 3/32. A length appended later may break the sort, so
// comparing indices is no lasting way to compare lengths.
inline constexpr std::array<const char*, 14> kTapeNote = {"1/64", "1/32", "1/16T", "1/16", "1/8T", "1/16D",
    "1/8", "1/4T", "1/8D", "1/4", "1/2T", "1/4D", "1/2", "1/2D"};
inline constexpr std::array<const char*, 5> kFeedbackSat = {"MIXER", "TAPE", "TUBE", "DIODE", "FOLD"};
inline constexpr std::array<const char*, 4> kFatMode = {"TAPE", "TUBE", "IRON", "SQUASH"};
inline constexpr std::array<const char*, 6> kUnifiedTuneMode = {"PITCH", "PART/SUB", "HERTZ", "HZ OFFSET",
    "SYNC", "BEAT OFFSET"};

}  // namespace param_choices

// The twelve effect-bus selectors.
inline constexpr std::array<const char*, 2> kFxBusNames = {"A", "B"};

namespace cab_detail {
// Names of the whole-number positions of the continuous microphone position.
inline constexpr std::array<const char*, 5> kMicPositionName = {"Cap", "Cap Edge", "Cone", "Cone Edge",
    "Off-Axis"};
}  // namespace cab_detail

}  // namespace vn
