// The reverb's parameter block: every field's default and clamp range, the NaN and mode clamps, and
// which fields count as structural.

#include "fx/aurel_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace aurelis {
namespace {

// Checks the clamp and comparison functions by running one table of rows through shared loops, so
// that a field needs only its row to be covered. The range test walks the rows beside
// paramRanges() by index, and the structural test reuses them to change one field at a time. The
// mode is an int, so it cannot sit in a table of doubles and has cases of its own. Each check
// starts from fresh Params, and nothing carries over between tests.
struct Row {
    double Params::*field;
    // The default comes last: predelay's {0, 250, 24} is a range of 0 to 250 with a default of 24.
    double lo, hi, def;
};

// Rows keep the order of paramRanges(), as the two are compared index by index. A row too many
// does not compile, but one too few leaves a null member pointer at the end, which the range test
// would then use.
const Row kRows[kParamDoubles] = {
    {&Params::predelay, 0, 250, 24},          {&Params::tempo, 40, 240, 120},
    {&Params::predelaySync, 0, 1, 0},         {&Params::predelayNote, 0.0625, 2, 0.25},
    {&Params::decay, 0.2, 20, 6},             {&Params::size, 0.5, 2, 1.35},
    {&Params::damping, 0, 1, 0.4},            {&Params::tone, -1, 1, 0},
    {&Params::diffusion, 0, 1, 0.5},          {&Params::earlyLate, 0, 1, 0.75},
    {&Params::earlyBypass, 0, 1, 0},          {&Params::bassDecay, 0.25, 2, 1},
    {&Params::trebleDecay, 0.25, 2, 1},       {&Params::crossover, 100, 4000, 800},
    {&Params::lowCut, 20, 1000, 20},          {&Params::highCut, 1000, 20000, 20000},
    {&Params::modDepth, 0, 1, 0.35},          {&Params::modRate, 0.05, 3, 0.5},
    {&Params::randomness, 0, 1, 0.5},         {&Params::shimmer, 0, 1, 0},
    {&Params::shimPitch, 1, 12, 12},          {&Params::shimPitch2, -12, 12, 0},
    {&Params::shimTone, 1000, 12000, 7000},   {&Params::shimDelay, 0, 500, 0},
    {&Params::shimSync, 0, 1, 0},             {&Params::shimNote, 0.0625, 2, 0.5},
    {&Params::shimJitter, 0, 1, 0.5},         {&Params::shimScale, 0, 4, 0},
    {&Params::freeze, 0, 1, 0},               {&Params::width, 0, 1.5, 1},
    {&Params::drive, 0, 24, 0},               {&Params::mix, 0, 1, 0.35},
    {&Params::wetGain, -12, 12, 0},           {&Params::clarity, 0, 1, 0},
    {&Params::clarityMode, 0, 2, 0},          {&Params::duck, 0, 24, 0},
    {&Params::duckThresh, -60, 0, -24},       {&Params::duckAttack, 1, 500, 8},
    {&Params::duckRelease, 50, 2000, 400},    {&Params::duckSpectral, 0, 1, 0},
    {&Params::duckFreq, 500, 12000, 5000},    {&Params::duckTail, 0, 1, 0},
    {&Params::externalKey, 0, 1, 0},          {&Params::output, -24, 12, 0},
    {&Params::shape, 0, 1, 0},
};

TEST(AurelParams, EveryFieldHasItsDefaultAndRangeInOrder) {
    const Params p;
    EXPECT_EQ(p.mode, 0);
    for (int i = 0; i < kParamDoubles; ++i) {
        const Row& r = kRows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(paramRanges()[i].field, r.field);  // the table is in field order
        EXPECT_EQ(p.*r.field, r.def);
        Params q;
        // Subtracting 1000 lands below lo in each row, even highCut, where 1000 becomes 0. The
        // clamp must return the bound itself, hence the exact comparison.
        q.*r.field = r.lo - 1000.0;
        clampParams(q);
        EXPECT_EQ(q.*r.field, r.lo);
        q.*r.field = r.hi + 1000.0;
        clampParams(q);
        EXPECT_EQ(q.*r.field, r.hi);
        // A NaN fails every ordered comparison, so where it ends up depends on how the clamp is
        // written; this pins it to the upper bound, 250 for predelay.
        q.*r.field = std::numeric_limits<double>::quiet_NaN();
        clampParams(q);
        EXPECT_EQ(q.*r.field, r.hi);  // a NaN never reaches the engine
        q.*r.field = r.def;
        clampParams(q);
        EXPECT_EQ(q.*r.field, r.def);  // in range: untouched
    }
}

TEST(AurelParams, ModeIsClampedToTheTable) {
    for (const auto& [in, out] : {std::pair{-3, 0}, {0, 0}, {9, 9}, {12, 9}}) {
        Params p;
        p.mode = in;
        clampParams(p);
        EXPECT_EQ(p.mode, out) << in;
    }
}

TEST(AurelParams, OnlyTheEightStructuralFieldsCountAsStructural) {
    const Params base;
    for (int i = 0; i < kParamDoubles; ++i) {
        Params p;
        // No clamp follows, so highCut may go to 20000.01, past its range: only the difference
        // matters here.
        p.*kRows[i].field += 0.01;
        // Seven doubles are listed; the eighth structural field is the mode, checked after the
        // loop.
        const bool structural = kRows[i].field == &Params::predelay || kRows[i].field == &Params::size ||
                                kRows[i].field == &Params::width || kRows[i].field == &Params::mix ||
                                kRows[i].field == &Params::wetGain || kRows[i].field == &Params::output ||
                                kRows[i].field == &Params::shape;
        EXPECT_EQ(structuralFieldsDiffer(p, base), structural) << i;
        EXPECT_FALSE(sameParams(p, base)) << i;
    }
    Params m;
    m.mode = 3;
    EXPECT_TRUE(structuralFieldsDiffer(m, base));
    Params nan;
    nan.size = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(structuralFieldsDiffer(nan, nan));  // a NaN always counts as a change
    EXPECT_TRUE(sameParams(base, Params{}));
}

}  // namespace
}  // namespace aurelis
