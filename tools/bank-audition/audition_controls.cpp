/*
 * Turns a preset's tags, free-text description and stored parameter values into what a player may
 * expect of it. Wording is matched by regular expressions, while parameter values are looked up by
 * id with a fallback for those the preset leaves out. Each answer is worked out from the preset
 * passed in and nothing is kept between calls, so the functions can be called in any order. The
 * voice mode links the two kinds of evidence: it decides which notes of a chord sound and which
 * word the description then has to contain.
 */
#include "audition_controls.h"

#include <algorithm>
#include <cmath>
#include <regex>

namespace bank_audition {

namespace {

// A value of the preset, or the registry default it leaves out.
double valueOf(const Preset& preset, const std::string& id, double fallback) {
    // The first entry with the id wins, should the list hold it twice.
    for (const auto& [key, v] : preset.values)
        if (key == id) return v;
    return fallback;
}

// Switches are stored as numbers, so anything above 0.5 is on. The fallback has to be the
// parameter's own default: fx_on is asked for with 1.0 and so counts as on when the preset leaves
// it out.
bool on(const Preset& preset, const std::string& id, double fallback = 0.0) {
    return valueOf(preset, id, fallback) > 0.5;
}

// Finds the pattern anywhere in the text and in either case, so a pattern has to carry its own
// word boundaries where part of a longer word must not count.
bool says(const std::string& text, const char* pattern) {
    return std::regex_search(text, std::regex(pattern, std::regex::icase));
}

bool tagged(const Preset& preset, const char* tag) {
    return std::find(preset.tags.begin(), preset.tags.end(), tag) != preset.tags.end();
}

// The note priority of the mono modes (0 LAST, 1 LOW, 2 HIGH).
int notePriority(const Preset& preset) {
    return int(std::lround(valueOf(preset, "note_priority", 0.0)));
}

}  // namespace

std::vector<Control> namedControls(const Preset& p) {
    const std::string& t = p.teaches;
    std::vector<Control> out;
    if (tagged(p, "wheel") || says(t, "mod wheel")) out.push_back(Control::Wheel);
    if (tagged(p, "aftertouch") || says(t, "aftertouch|pressure")) out.push_back(Control::Aftertouch);
    if (tagged(p, "velocity") || says(t, "velocity|harder")) out.push_back(Control::Velocity);
    // Case counts here, unlike in says(): "timbre" in ordinary prose does not name the control.
    if (std::regex_search(t, std::regex("\\bTimbre\\b"))) out.push_back(Control::Timbre);
    const Control macros[] = {Control::Macro1, Control::Macro2, Control::Macro3, Control::Macro4};
    // The closing boundary keeps "Macro 1" from being found in "Macro 12".
    for (int m = 0; m < 4; ++m)
        if (std::regex_search(t, std::regex("\\bMacro " + std::to_string(m + 1) + "\\b"))) out.push_back(macros[m]);
    return out;
}

const char* controlName(Control c) {
    switch (c) {
        case Control::Wheel: return "wheel";
        case Control::Aftertouch: return "aftertouch";
        case Control::Velocity: return "velocity";
        case Control::Timbre: return "timbre";
        case Control::Macro1: return "macro 1";
        case Control::Macro2: return "macro 2";
        case Control::Macro3: return "macro 3";
        case Control::Macro4: return "macro 4";
    }
    return "";
}

std::vector<Motion> promisedMotions(const Preset& p) {
    std::vector<Motion> out;
    // Settled first, because a rotor takes the place of the tremolo even when the preset is tagged
    // "tremolo".
    const bool rotor = says(p.teaches, "\\brotor|\\brotary");
    if (!rotor && (tagged(p, "tremolo") || says(p.teaches, "tremolo"))) out.push_back(Motion::Tremolo);
    if (rotor) out.push_back(Motion::Rotor);
    if (tagged(p, "vibrato") || says(p.teaches, "vibrato")) out.push_back(Motion::Vibrato);
    return out;
}

const char* motionName(Motion m) {
    switch (m) {
        case Motion::Tremolo: return "tremolo";
        case Motion::Rotor: return "rotor";
        case Motion::Vibrato: return "vibrato";
    }
    return "";
}

namespace {

// The sentences of a text, each ending at a full stop, semicolon or question mark followed by a
// space or the end (so "0.15 Hz" stays whole).
std::vector<std::string> sentencesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] == '.' || text[i] == ';' || text[i] == '?') && (i + 1 == text.size() || text[i + 1] == ' ')) {
            out.push_back(text.substr(from, i - from));
            from = i + 1;
        }
    // Text after the last mark is a sentence too, so a description without a final stop loses
    // nothing.
    if (from < text.size()) out.push_back(text.substr(from));
    return out;
}

// The LFO's shape is periodic (SINE to SQUARE), not random or chaotic.
bool periodicLfo(const Preset& preset, int lfo) {
    // The number must be 1 to 3, which the digit class in promisedSweeps ensures. A shape the
    // preset leaves out reads as 0 and counts as periodic.
    const char* ids[] = {"lfo_shape", "lfo2_shape", "lfo3_shape"};
    return std::lround(valueOf(preset, ids[lfo - 1], 0.0)) <= 4;
}

// There is no closing boundary, so "filters", "vowels" and "morphing" match as well.
const char* const kSweepWords = "\\b(vowel|filter|cutoff|morph|(low|band|high)-pass)";

}  // namespace

std::vector<int> promisedSweeps(const Preset& preset) {
    // "LFO n" itself, not the destination "LFO n Rate".
    const std::regex lfo("\\bLFO ([1-3])\\b(?! Rate)");
    std::vector<int> out;
    for (const std::string& sentence : sentencesOf(preset.teaches)) {
        // The matches point into the sentence, so they must not outlive this pass of the loop.
        std::vector<std::smatch> named;
        for (auto it = std::sregex_iterator(sentence.begin(), sentence.end(), lfo); it != std::sregex_iterator(); ++it)
            named.push_back(*it);
        for (std::size_t k = 0; k < named.size(); ++k) {
            const auto start = std::size_t(named[k].position(0)), end = start + std::size_t(named[k].length(0));
            // Forward, up to the next LFO named or a new clause (", and").
            std::size_t until = k + 1 < named.size() ? std::size_t(named[k + 1].position(0)) : sentence.size();
            // Without such a clause find gives npos, and min keeps the earlier bound. In "LFO 1
            // washes the cutoff, and LFO 2 pans", LFO 1 gets " washes the cutoff" and is a sweep;
            // LFO 2 gets " pans" after it and " and " before it, and is not.
            until = std::min(until, sentence.find(", and", end));
            const std::string after = sentence.substr(end, until - end);
            // Backward, a clause ending in "that LFO n".
            const std::size_t comma = sentence.rfind(',', start), from = comma == std::string::npos ? 0 : comma + 1;
            const std::string before = sentence.substr(from, start - from);
            // The text before counts only when "that" stands right ahead of the LFO: "a filter
            // that LFO 1 opens" passes, "the filter opens while LFO 1 pans" fails both tests.
            const bool sweeps = says(after, kSweepWords) || (says(before, "\\bthat\\s*$") && says(before, kSweepWords));
            const int n = std::stoi(named[k][1].str());
            if (sweeps && periodicLfo(preset, n) && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
        }
    }
    // LFOs were added in the order the text names them, so the rising order has to be made here.
    std::sort(out.begin(), out.end());
    return out;
}

bool dynamicOrPlucked(const Preset& preset) {
    const auto controls = namedControls(preset);
    // The space between name and description keeps their adjoining words apart for the boundary
    // tests.
    return std::find(controls.begin(), controls.end(), Control::Velocity) != controls.end() || tagged(preset, "percussive") ||
           preset.category == "Pluck" || says(preset.name + " " + preset.teaches, "\\bpluck(s|ed)?\\b");
}

bool velocitySetsTone(const Preset& preset) {
    return says(preset.teaches, "\\bsame loudness\\b|\\bhowever hard\\b|\\bbrighter the harder\\b|\\bthan in (the|its) loudness\\b");
}

bool runsCompressor(const Preset& preset) {
    return on(preset, "fx_on", 1.0) && on(preset, "comp_on");
}

bool namesCompressor(const Preset& preset) {
    return says(preset.teaches, "\\bcompress(or|ors|ed|es|ion)\\b");
}

Brightness promisedBrightness(const Preset& preset) {
    const bool bright = tagged(preset, "bright"), dark = tagged(preset, "dark");
    // Equal flags mean neither tag or both, and either way nothing is promised.
    return bright == dark ? Brightness::None : bright ? Brightness::Bright : Brightness::Dark;
}

// Rounded because values are stored as floating point. The switches below treat a mode other than
// 1, 2 or 3 as POLY.
int voiceMode(const Preset& preset) {
    return int(std::lround(valueOf(preset, "voice_mode", 0.0)));
}

bool playsItself(const Preset& preset) {
    return on(preset, "arp_on") || on(preset, "arp_b_on") || std::lround(valueOf(preset, "arp_seq_mode", 0.0)) != 0;
}

bool runsEnsemble(const Preset& preset) {
    return on(preset, "fx_on", 1.0) && on(preset, "modfx_on") && std::lround(valueOf(preset, "modfx_mode", 0.0)) == 3;
}

std::vector<int> soundingNotes(const Preset& preset, const std::vector<int>& chord) {
    // The extremes and the last note are dereferenced below, which an empty chord would not allow.
    if (chord.empty()) return {};
    const auto [low, high] = std::minmax_element(chord.begin(), chord.end());
    switch (voiceMode(preset)) {
        case 1:
        // For the chord 48, 55, 52, priority 1 gives 48, priority 2 gives 55 and anything else the
        // last in the list, 52. Callers that mean notes struck together must therefore list the
        // highest last.
        case 2: return {notePriority(preset) == 1 ? *low : notePriority(preset) == 2 ? *high : chord.back()};
        case 3: return {*low, *high};
        default: return chord;
    }
}

bool describesVoiceMode(const Preset& preset) {
    switch (voiceMode(preset)) {
        case 1:
        case 2: return says(preset.teaches, "\\bmono(phonic)?\\b");
        case 3: return says(preset.teaches, "\\bduo(phonic)?\\b");
        default: return true;
    }
}

}  // namespace bank_audition
