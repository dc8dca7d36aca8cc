/*
 * Describes the reverb's parameter wiring as two constant tables of pointers to members, so that
 * one loop can copy settings instead of a hand-written line for each. A table entry holds no value
 * and no object: the code that walks it supplies the ParamIndex, the parameter block and, for the
 * mirrored controls, the Plate, and reads or writes through them with the .* operator. The first
 * table goes straight from parameter to block field, while the second also names a float in the
 * plate and the limits of the value. Both carry a modulation destination, so the same entry can
 * serve a plain write and a routed one.
 */
#pragma once
// The reverb's settings that live only in its parameter block: which parameter feeds which field,
// in the order the application pass writes them, and the modulation destination of each (0: none).

#include <cstdint>

#include "fx/aurel.h"
#include "fx/aurel_params.h"
#include "mod_destinations.h"
#include "param_index.h"

namespace vn::reverb_rows {

struct Row {
    std::int32_t ParamIndex::*param;
    // The block field is a double even for switches and note choices such as freeze or
    // predelayNote, so one pointer type covers the whole table.
    double aurelis::Params::*field;
    ModDestination dest;  // Cutoff (0) where no route reaches the field
};

using P = aurelis::Params;
using D = ModDestination;
// Shares its value with the real Cutoff destination, so test dest against it before looking up a
// route; otherwise a route to the cutoff would count as one to this field.
inline constexpr D kNone = D::Cutoff;

// The types do not tie a parameter to its field: a row that pairs the wrong two members still
// compiles.
inline constexpr Row kRows[] = {
    {&ParamIndex::plateAurelPredelay, &P::predelay, D::AurelPreDelay},
    {&ParamIndex::plateAurelPredelaySync, &P::predelaySync, kNone},
    {&ParamIndex::plateAurelPredelayNote, &P::predelayNote, kNone},
    {&ParamIndex::plateAurelTone, &P::tone, D::AurelTone},
    {&ParamIndex::plateAurelEarlyLate, &P::earlyLate, D::AurelEarlyLate},
    {&ParamIndex::plateAurelEarlyBypass, &P::earlyBypass, kNone},
    {&ParamIndex::plateAurelBassDecay, &P::bassDecay, D::AurelBassDecay},
    {&ParamIndex::plateAurelTrebleDecay, &P::trebleDecay, D::AurelTrebleDecay},
    {&ParamIndex::plateAurelCrossover, &P::crossover, D::AurelCrossover},
    {&ParamIndex::plateAurelLowCut, &P::lowCut, D::AurelLowCut},
    {&ParamIndex::plateAurelHighCut, &P::highCut, D::AurelHighCut},
    {&ParamIndex::plateAurelModDepth, &P::modDepth, D::AurelModDepth},
    {&ParamIndex::plateAurelModRate, &P::modRate, D::AurelModRate},
    {&ParamIndex::plateAurelRandomness, &P::randomness, D::AurelRandomness},
    {&ParamIndex::plateAurelShimmer, &P::shimmer, D::AurelShimmer},
    {&ParamIndex::plateAurelShimPitch, &P::shimPitch, D::AurelShimPitch},
    {&ParamIndex::plateAurelShimPitch2, &P::shimPitch2, D::AurelShimPitch2},
    {&ParamIndex::plateAurelShimTone, &P::shimTone, D::AurelShimTone},
    {&ParamIndex::plateAurelShimDelay, &P::shimDelay, D::AurelShimDelay},
    {&ParamIndex::plateAurelShimSync, &P::shimSync, kNone},
    {&ParamIndex::plateAurelShimNote, &P::shimNote, kNone},
    {&ParamIndex::plateAurelShimJitter, &P::shimJitter, D::AurelShimJitter},
    {&ParamIndex::plateAurelShimScale, &P::shimScale, kNone},
    {&ParamIndex::plateAurelFreeze, &P::freeze, kNone},
    {&ParamIndex::plateAurelDrive, &P::drive, D::AurelDrive},
    {&ParamIndex::plateAurelWetGain, &P::wetGain, D::AurelWetGain},
    {&ParamIndex::plateAurelClarity, &P::clarity, D::AurelClarity},
    {&ParamIndex::plateAurelClarityMode, &P::clarityMode, kNone},
    {&ParamIndex::plateAurelDuck, &P::duck, D::AurelDuck},
    {&ParamIndex::plateAurelDuckThresh, &P::duckThresh, D::AurelDuckThresh},
    {&ParamIndex::plateAurelDuckAttack, &P::duckAttack, D::AurelDuckAttack},
    {&ParamIndex::plateAurelDuckRelease, &P::duckRelease, D::AurelDuckRelease},
    {&ParamIndex::plateAurelDuckSpectral, &P::duckSpectral, D::AurelDuckSpectral},
    {&ParamIndex::plateAurelDuckFreq, &P::duckFreq, D::AurelDuckFreq},
    {&ParamIndex::plateAurelDuckTail, &P::duckTail, kNone},
    {&ParamIndex::plateAurelOutput, &P::output, D::AurelOutput},
    {&ParamIndex::plateAurelShape, &P::shape, D::AurelShape},
};

// The plate's own controls, mirrored into the block: field, parameter, the pass's clamp. The mix
// is not among them: it goes through the plate's setter, which also moves its dry fade.
struct Mirror {
    // Held as float while the block field is double, so a value widens on its way across: 0.15f
    // arrives as about 0.150000006, not as the double 0.15.
    float Plate::*plate;
    double aurelis::Params::*field;
    std::int32_t ParamIndex::*param;
    ModDestination dest;
    // Inclusive limits in the parameter's own units: for decay, 12 becomes 10 and 0.1 becomes
    // 0.15.
    float lo, hi;
};

// The parameter comes third here but first in kRows, so an entry cannot be moved between the
// tables unchanged.
inline constexpr Mirror kMirrors[] = {
    {&Plate::decay_, &P::decay, &ParamIndex::plateDecay, D::PlateDecay, 0.15f, 10.0f},
    {&Plate::size_, &P::size, &ParamIndex::plateSize, D::PlateSize, 0.75f, 1.5f},
    {&Plate::damping_, &P::damping, &ParamIndex::plateDamping, D::PlateDamping, 0.0f, 1.0f},
    {&Plate::diffusion_, &P::diffusion, &ParamIndex::plateDiffusion, D::PlateDiffusion, 0.0f, 1.0f},
    {&Plate::width_, &P::width, &ParamIndex::plateWidth, D::PlateWidth, 0.0f, 1.0f},
};

}  // namespace vn::reverb_rows
