/*
 * Keeps the legal range of the engine's double parameters and the functions that clamp and compare
 * parameter blocks. Clamping walks the range table through member pointers. Of the two
 * comparisons, one looks by value at the mode and a short list of fields, while the other looks at
 * the mode and the bits of all the doubles.
 */
#include "fx/aurel_params.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace aurelis {

namespace {

// More rows than kParamDoubles fail to compile, but fewer do not, so a new double needs its row
// here. The lower bounds of tempo, decay and modRate must stay above 0, because Engine::derive()
// divides by them.
constexpr ParamRange kRanges[kParamDoubles] = {
    {&Params::predelay, 0.0, 250.0},      {&Params::tempo, 40.0, 240.0},
    {&Params::predelaySync, 0.0, 1.0},    {&Params::predelayNote, 0.0625, 2.0},
    {&Params::decay, 0.2, 20.0},          {&Params::size, 0.5, 2.0},
    {&Params::damping, 0.0, 1.0},         {&Params::tone, -1.0, 1.0},
    {&Params::diffusion, 0.0, 1.0},       {&Params::earlyLate, 0.0, 1.0},
    {&Params::earlyBypass, 0.0, 1.0},     {&Params::bassDecay, 0.25, 2.0},
    {&Params::trebleDecay, 0.25, 2.0},    {&Params::crossover, 100.0, 4000.0},
    {&Params::lowCut, 20.0, 1000.0},      {&Params::highCut, 1000.0, 20000.0},
    {&Params::modDepth, 0.0, 1.0},        {&Params::modRate, 0.05, 3.0},
    {&Params::randomness, 0.0, 1.0},      {&Params::shimmer, 0.0, 1.0},
    {&Params::shimPitch, 1.0, 12.0},      {&Params::shimPitch2, -12.0, 12.0},
    {&Params::shimTone, 1000.0, 12000.0}, {&Params::shimDelay, 0.0, 500.0},
    {&Params::shimSync, 0.0, 1.0},        {&Params::shimNote, 0.0625, 2.0},
    {&Params::shimJitter, 0.0, 1.0},      {&Params::shimScale, 0.0, 4.0},
    {&Params::freeze, 0.0, 1.0},          {&Params::width, 0.0, 1.5},
    {&Params::drive, 0.0, 24.0},          {&Params::mix, 0.0, 1.0},
    {&Params::wetGain, -12.0, 12.0},      {&Params::clarity, 0.0, 1.0},
    {&Params::clarityMode, 0.0, 2.0},     {&Params::duck, 0.0, 24.0},
    {&Params::duckThresh, -60.0, 0.0},    {&Params::duckAttack, 1.0, 500.0},
    {&Params::duckRelease, 50.0, 2000.0}, {&Params::duckSpectral, 0.0, 1.0},
    {&Params::duckFreq, 500.0, 12000.0},  {&Params::duckTail, 0.0, 1.0},
    {&Params::externalKey, 0.0, 1.0},     {&Params::output, -24.0, 12.0},
    {&Params::shape, 0.0, 1.0},
};

constexpr double Params::*kStructural[] = {&Params::predelay, &Params::size,   &Params::width,
                                            &Params::mix,      &Params::wetGain, &Params::output,
                                            &Params::shape};

}  // namespace

// Returns a reference to the array, so its length stays part of the type.
const ParamRange (&paramRanges())[kParamDoubles] { return kRanges; }

void clampParams(Params& p) {
    // fmin/fmax rather than std::clamp: a NaN lands on the top of its range instead of passing.
    for (const ParamRange& r : kRanges) p.*r.field = std::fmax(r.lo, std::fmin(r.hi, p.*r.field));
    p.mode = std::clamp(p.mode, 0, kModeCount - 1);
}

// Compares by value, so 0.0 and -0.0 count as equal here, unlike in sameParams().
bool structuralFieldsDiffer(const Params& a, const Params& b) {
    if (a.mode != b.mode) return true;
    for (double Params::*f : kStructural)
        if (!(a.*f == b.*f)) return true;  // exact, so a NaN differs from everything
    return false;
}

// The engine asks on every call (one sample as the chain drives it): one compare of the doubles'
// bits, which every range row covers.
static_assert(offsetof(Params, mode) == kParamDoubles * sizeof(double), "the doubles lead the block");

// Comparing bits lets a NaN match itself, so it would not trigger a new derive() on every call.
// 0.0 and -0.0 differ, which costs one needless recomputation at most per change.
bool sameParams(const Params& a, const Params& b) {
    return a.mode == b.mode && std::memcmp(&a, &b, offsetof(Params, mode)) == 0;
}

}  // namespace aurelis
