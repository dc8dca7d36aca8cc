#pragma once
// What a preset costs to play: an 8-note chord at the preset's own polyphony and stack, its effects
// as it sets them, rendered in blocks as a host does, against the same chord on Init (every
// parameter at its default) rendered right after it on the same processor, so that both meet the
// same load of the machine.

#include <string>
#include <vector>

#include "audition_render.h"

class VelorinAudioProcessor;

namespace bank_audition {

struct ChordCost {
    double realTime = 0.0;     // seconds of audio per CPU second, the preset's chord
    double initRealTime = 0.0;  // the same for Init's chord
    double againstInit = 0.0;   // the preset's CPU time over Init's
};

// The chord: eight notes over two octaves from C3, velocity 100, held 2 s. False with a reason when
// the preset cannot be applied.
bool chordCost(VelorinAudioProcessor& processor, const Preset& preset, double rate, int block, ChordCost& out,
               std::string& error);

// The costs as a Markdown section for the audition table, one row per preset in the order given.
std::string costTable(const std::vector<std::string>& names, const std::vector<ChordCost>& costs, double rate, int block);

}  // namespace bank_audition
