/*
 * Connects each registry parameter of the reverb slot to the code that stores it and passes it on.
 * A table row pairs a parameter with a setter; the setter writes the reverb's target_ block, and
 * AurelReverb::push carries the whole block to the engine. Pushing several structural changes
 * before the first engaged sample costs one restart at most, because push only marks the engine
 * stale. The slot's switch is the exception: it is bound to bypassed_ and has no field in the
 * block.
 */
#pragma once
// The reverb slot's parameters (the plate of aurel.h), in the order the application pass writes
// them. The plate's own controls are mirrored into the reverb's parameter block and the block is
// handed to the engine at every write; the block's other settings, the mode and the instrument's
// tempo are handed on only on a change, because a structural change may rebuild the engine.

#include "fx/aurel.h"
#include "fx/aurel_params.h"
#include "fx/binding.h"

namespace vn::fx_binding {

namespace plate_setters {
// Stores the value twice because Plate::prepare writes the plate's own copies over target_; a
// value kept only in the block would be lost at the next prepare. A new control bound this way
// therefore also needs an entry in the list in Plate::prepare and a line in Plate::copyStateFrom.
// The value goes in as given, since push clamps only the engine's copy.
template <float Plate::*Control, double aurelis::Params::*Field>
void mirrored(Plate& p, float v) {
    p.*Control = v;
    p.reverb_.target_.*Field = v;
    p.reverb_.push();
}

// A NaN never compares equal, so it is handed on at every write.
template <double aurelis::Params::*Field>
void block(Plate& p, float v) {
    AurelReverb& r = p.reverb_;
    const auto d = static_cast<double>(v);
    // Widening a float to double is exact, so writing the same float again compares equal and
    // stops here. A stored double 0.35 would differ from 0.35f, which widens to about 0.349999994,
    // and would be handed on once. These fields have no copy in Plate: target_ alone holds them,
    // and prepare leaves them as they are.
    if (r.target_.*Field == d) return;
    r.target_.*Field = d;
    r.push();
}

// Separate from block because the mode is an integer field, while block takes pointers to double
// members. The comparison uses the converted value, so a control movement that still gives the
// same m does not reach the engine.
inline void mode(Plate& p, float v) {
    AurelReverb& r = p.reverb_;
    const std::int32_t m = apply_detail::roundClamped(v, 0, aurelis::kModeCount - 1);
    if (r.target_.mode == m) return;
    r.target_.mode = m;
    r.push();
}
}  // namespace plate_setters

// The lambda keeps the using directives out of the namespace of every file that includes this
// header, and constexpr has the table built at compile time.
inline constexpr auto kPlateBindings = [] {
    using namespace plate_setters;
    using P = aurelis::Params;
    using I = ParamIndex;
    // The six controls that Plate mirrors carry an explicit Range; the rows that write only the
    // block leave it out. A new setting of type double needs just its field in aurelis::Params and
    // a block row here, placed where the application pass should write it.
    return table<Plate>(Reach::One, {
        {&I::plateOn, bypassWhenOff<&Plate::bypassed_>, kNoDestination},
        {&I::plateDecay, mirrored<&Plate::decay_, &P::decay>, add(D::PlateDecay), Range{0.15f, 10.0f}},
        {&I::plateSize, mirrored<&Plate::size_, &P::size>, add(D::PlateSize), Range{0.75f, 1.5f}},
        {&I::plateDamping, mirrored<&Plate::damping_, &P::damping>, add(D::PlateDamping), Range{0.0f, 1.0f}},
        {&I::plateDiffusion, mirrored<&Plate::diffusion_, &P::diffusion>, add(D::PlateDiffusion), Range{0.0f, 1.0f}},
        {&I::plateWidth, mirrored<&Plate::width_, &P::width>, add(D::PlateWidth), Range{0.0f, 1.0f}},
        // Through the plate's setter, which also moves its dry fade.
        {&I::plateMix, value<&Plate::setMix>, add(D::PlateMix), Range{0.0f, 1.0f}},
        {&I::plateAurelMode, mode, kNoDestination},
        {&I::tempo, block<&P::tempo>, kNoDestination},
        {&I::plateAurelPredelay, block<&P::predelay>, add(D::AurelPreDelay)},
        {&I::plateAurelPredelaySync, block<&P::predelaySync>, kNoDestination},
        {&I::plateAurelPredelayNote, block<&P::predelayNote>, kNoDestination},
        {&I::plateAurelTone, block<&P::tone>, add(D::AurelTone)},
        {&I::plateAurelEarlyLate, block<&P::earlyLate>, add(D::AurelEarlyLate)},
        {&I::plateAurelEarlyBypass, block<&P::earlyBypass>, kNoDestination},
        {&I::plateAurelBassDecay, block<&P::bassDecay>, oct(D::AurelBassDecay)},
        {&I::plateAurelTrebleDecay, block<&P::trebleDecay>, oct(D::AurelTrebleDecay)},
        {&I::plateAurelCrossover, block<&P::crossover>, oct(D::AurelCrossover)},
        {&I::plateAurelLowCut, block<&P::lowCut>, oct(D::AurelLowCut)},
        {&I::plateAurelHighCut, block<&P::highCut>, oct(D::AurelHighCut)},
        {&I::plateAurelModDepth, block<&P::modDepth>, add(D::AurelModDepth)},
        {&I::plateAurelModRate, block<&P::modRate>, oct(D::AurelModRate)},
        {&I::plateAurelRandomness, block<&P::randomness>, add(D::AurelRandomness)},
        {&I::plateAurelShimmer, block<&P::shimmer>, add(D::AurelShimmer)},
        {&I::plateAurelShimPitch, block<&P::shimPitch>, add(D::AurelShimPitch)},
        {&I::plateAurelShimPitch2, block<&P::shimPitch2>, add(D::AurelShimPitch2)},
        {&I::plateAurelShimTone, block<&P::shimTone>, oct(D::AurelShimTone)},
        {&I::plateAurelShimDelay, block<&P::shimDelay>, add(D::AurelShimDelay)},
        {&I::plateAurelShimSync, block<&P::shimSync>, kNoDestination},
        {&I::plateAurelShimNote, block<&P::shimNote>, kNoDestination},
        {&I::plateAurelShimJitter, block<&P::shimJitter>, add(D::AurelShimJitter)},
        {&I::plateAurelShimScale, block<&P::shimScale>, kNoDestination},
        {&I::plateAurelFreeze, block<&P::freeze>, kNoDestination},
        {&I::plateAurelDrive, block<&P::drive>, add(D::AurelDrive)},
        {&I::plateAurelWetGain, block<&P::wetGain>, add(D::AurelWetGain)},
        {&I::plateAurelClarity, block<&P::clarity>, add(D::AurelClarity)},
        {&I::plateAurelClarityMode, block<&P::clarityMode>, kNoDestination},
        {&I::plateAurelDuck, block<&P::duck>, add(D::AurelDuck)},
        {&I::plateAurelDuckThresh, block<&P::duckThresh>, add(D::AurelDuckThresh)},
        {&I::plateAurelDuckAttack, block<&P::duckAttack>, oct(D::AurelDuckAttack)},
        {&I::plateAurelDuckRelease, block<&P::duckRelease>, oct(D::AurelDuckRelease)},
        {&I::plateAurelDuckSpectral, block<&P::duckSpectral>, add(D::AurelDuckSpectral)},
        {&I::plateAurelDuckFreq, block<&P::duckFreq>, oct(D::AurelDuckFreq)},
        {&I::plateAurelDuckTail, block<&P::duckTail>, kNoDestination},
        {&I::plateAurelOutput, block<&P::output>, add(D::AurelOutput)},
        {&I::plateAurelShape, block<&P::shape>, add(D::AurelShape)},
    });
}();

}  // namespace vn::fx_binding
