// The amplifier slot: the model table and trim law, the operating points configuration derives,
// the oversampling chain's delay, the model switch, the solver choice, sag and bias shift, the
// presence shelf, rest and real-time safety.

#include "fx/amp.h"
#include "fx/amp_preamp_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>

#include "alloc_guard.h"
#include "test_context.h"
#include "test_constants.h"

namespace vn {
namespace {

using vn::test::kPi;

// The controls not set here keep their defaults, and callers count on that: the trim test works
// from -36 dB input and drive 0.5 without setting either. bypass_ is cleared by direct assignment.
// The heap object has to be made before a test starts its allocation guard.
std::unique_ptr<Amp> makeAmp(AmpModel m, double rate = 48000.0) {
    auto a = std::make_unique<Amp>();
    a->prepare(test::contextAt(rate));
    a->setModel(m);
    a->bypass_ = 0;
    return a;
}

// The columns lawA0 and lawQ1 are entries 0 and 5 of the trim law array. EXPECT_EQ on doubles is
// exact, so a change in any digit of a listed value fails here and has to be made in both places.
TEST(AmpModels, TableRowsAndTrimLawsHoldTheirValues) {
    const struct {
        AmpModel m;
        double supply, outScale, sagDepth, feedback, lawA0, lawQ1;
        int stages;
    } rows[] = {
        {AmpModel::Clean, 300, 0.01, 320, 0, 0.013087, 0.184525, 2},
        {AmpModel::Crunch, 280, 0.0093, 60, 0.0016, 0.05125, 0.779596, 2},
        {AmpModel::Chime, 290, 0.0075, 80, 0, 0.211132, 0.62667, 2},
        {AmpModel::HiGain, 320, 0.0078, 35, 0.00017, 0.029765, 0.064812, 3},
        {AmpModel::Scoop, 270, 0.00717, 110, 0.0011, 0.194952, 0.190491, 2},
        {AmpModel::Warm, 250, 0.02663, 900, 0, 0.043354, 0.216219, 3},
        {AmpModel::Roar, 275, 0.01011, 100, 0.0022, 0.126191, 0.146031, 3},
        {AmpModel::Tube, 275, 0.00639, 70, 0.0015, 0.647765, 0.619067, 2},
        {AmpModel::Bass, 300, 0.00516, 110, 0.00012, 0.029807, 0.112284, 3},
        {AmpModel::BassXl, 330, 0.006368, 12, 0.0008, 1.538373, 0.649459, 3},
    };
    for (const auto& r : rows) {
        const AmpSpec& s = ampSpec(r.m);
        EXPECT_EQ(s.supply, r.supply) << int(r.m);
        EXPECT_EQ(s.outScale, r.outScale) << int(r.m);
        EXPECT_EQ(s.sagDepth, r.sagDepth) << int(r.m);
        EXPECT_EQ(s.feedback, r.feedback) << int(r.m);
        EXPECT_EQ(s.stages, r.stages) << int(r.m);
        EXPECT_EQ(ampTrimLaw(r.m)[0], r.lawA0) << int(r.m);
        EXPECT_EQ(ampTrimLaw(r.m)[5], r.lawQ1) << int(r.m);
    }
    EXPECT_EQ(ampSpec(AmpModel::BassXl).james[10], 1e12);
    EXPECT_EQ(ampSpec(AmpModel::Bass).james[10], 270000.0);
    // An index past the last model falls back to the last row. Comparing addresses proves it is
    // that very row, not a copy with equal values.
    EXPECT_EQ(&ampSpec(static_cast<AmpModel>(12)), &ampSpec(AmpModel::BassXl));
}

// Full input is tried with drive at 0.9, away from its default, to show that at 0 dB the output
// scale stays at the table value whatever the law says about drive. CLEAN keeps its table value
// even at -20 dB.
TEST(AmpModels, TrimIsOneOnCleanOrAtFullInputAndFollowsTheLawElsewhere) {
    for (int m = 0; m < kAmpModelCount; ++m) {
        auto a = makeAmp(static_cast<AmpModel>(m));
        a->setInputDb(0.0f);
        a->setDrive(0.9f);
        EXPECT_EQ(a->preamp_.outScale_, ampSpec(static_cast<AmpModel>(m)).outScale) << m;
    }
    auto clean = makeAmp(AmpModel::Clean);
    clean->setInputDb(-20.0f);
    clean->setDrive(0.5f);
    EXPECT_EQ(clean->preamp_.outScale_, 0.01);
    EXPECT_DOUBLE_EQ(clean->preamp_.driveVolts_, 3.5);

    // Worked from the laws independently.
    auto crunch = makeAmp(AmpModel::Crunch);  // -36 dB, drive 0.5
    // CRUNCH's table scale is 0.0093, so the law contributes a factor of about 2.655 here. BASS XL
    // below gets about 1.1955 on its 0.006368.
    EXPECT_NEAR(crunch->preamp_.outScale_, 0.024693302392959592, 1e-12);
    auto bassXl = makeAmp(AmpModel::BassXl);
    bassXl->setInputDb(-12.0f);
    bassXl->setDrive(0.25f);
    EXPECT_NEAR(bassXl->preamp_.outScale_, 0.007612846935272218, 1e-12);
    EXPECT_DOUBLE_EQ(bassXl->preamp_.driveVolts_, 2.5 + 4.5 * 0.25);
}

// Configuration alone must settle the stages: no sample is processed before the values are read.
// The tolerances of 0.05 V and 0.0005 mA are half of the last digit given for the plate voltages
// and the currents. For ROAR's follower, 165.0 V ahead of the resistor and 164.4 V at the cathode
// leave about 0.4 V across the resistor once the 0.2 V from grid to cathode is taken off.
TEST(AmpModels, ConfigurationSettlesEachStageAtItsOperatingPoint) {
    const struct {
        AmpModel m;
        int stage;
        double plateV, currentMa, gridDc, cathodeV;  // -1: not stated
    } cases[] = {
        {AmpModel::Clean, 0, 207.8, 1.014, 0.0, 0.0},
        {AmpModel::Clean, 1, 204.7, 0.953, 0.0, 0.0},
        {AmpModel::Crunch, 1, 253.8, 0.262, 0.0, 2.62},
        {AmpModel::Warm, 2, -1, -1, 47.2, -1},
        // ROAR's follower idles with its grid 0.2 V from the cathode, drawing grid current through
        // its series resistor: the operating point carries that drop.
        {AmpModel::Roar, 2, 275.0, 1.644, 165.0, 164.4},
        {AmpModel::BassXl, 1, 330.0, -1, -1, -1},
    };
    for (const auto& c : cases) {
        auto a = makeAmp(c.m);
        const Preamp::Stage& s = a->preamp_.stages_[std::size_t(c.stage)];
        if (c.plateV >= 0) { EXPECT_NEAR(s.vpq_, c.plateV, 0.05) << int(c.m) << "/" << c.stage; }
        // ip0_ is in amperes while the table is in milliamperes.
        if (c.currentMa >= 0) { EXPECT_NEAR(s.ip0_ * 1e3, c.currentMa, 0.0005) << int(c.m) << "/" << c.stage; }
        if (c.gridDc >= 0) { EXPECT_NEAR(s.gridDc_, c.gridDc, 0.05) << int(c.m) << "/" << c.stage; }
        if (c.cathodeV >= 0) { EXPECT_NEAR(s.vkq_, c.cathodeV, 0.05) << int(c.m) << "/" << c.stage; }
    }
    // Direct-coupled followers take the previous stage's plate voltage as their grid.
    for (const auto& [m, i] : {std::pair{AmpModel::Roar, 2}, {AmpModel::BassXl, 1}}) {
        auto a = makeAmp(m);
        // The match is exact, so the follower must take over the solved plate voltage itself; the
        // stage before it has to be settled first.
        EXPECT_EQ(a->preamp_.stages_[std::size_t(i)].gridDc_, a->preamp_.stages_[std::size_t(i - 1)].vpq_);
    }
    // The supply's idle current is the used stages' sum, and odd inverting stage counts flip the loop.
    auto clean = makeAmp(AmpModel::Clean);
    // CLEAN uses two of the three stage slots, so whatever the third holds must stay out of the
    // sum.
    EXPECT_DOUBLE_EQ(clean->preamp_.quiescentCurrent_, clean->preamp_.stages_[0].ip0_ + clean->preamp_.stages_[1].ip0_);
    // The sign follows the number of inverting stages. CRUNCH has two, which keeps the table's
    // sign; HI GAIN has three, which flips it; ROAR has three stages but only two invert, so it
    // stays positive.
    EXPECT_EQ(makeAmp(AmpModel::Crunch)->preamp_.feedback_, 0.0016);
    EXPECT_EQ(makeAmp(AmpModel::HiGain)->preamp_.feedback_, -0.00017);
    EXPECT_EQ(makeAmp(AmpModel::Roar)->preamp_.feedback_, 0.0022);  // its third stage follows
}

// Sends a unit impulse straight from the upsampler to the downsampler, with no stage between. The
// sum of the response is the gain at DC, and its first moment divided by that sum is the delay
// there. 81.375 samples are 651 of the eightfold sub-samples; the latency constant is a whole
// number and leaves out the 3/8. The 400 samples must be long enough to hold the whole response.
TEST(AmpOversampling, DelaysByEightyOneAndThreeEighthsAtUnitGain) {
    Preamp p;
    p.prepare(test::contextAt(44100.0));
    double sum = 0.0, moment = 0.0;
    for (int n = 0; n < 400; ++n) {
        float sub[8];
        p.upsample(n == 0 ? 1.0f : 0.0f, sub);
        const double y = p.downsample(sub);
        sum += y;
        moment += n * y;
    }
    EXPECT_NEAR(sum, 1.0, 1e-5);
    EXPECT_NEAR(moment / sum, Preamp::kGroupDelay, 1e-3);
    EXPECT_EQ(Preamp::kGroupDelay, 81.375);
    EXPECT_EQ(Amp::kLatencySamples, 81);
}

// Setting the current model again must change nothing, while a real change returns the rail, the
// plates and the filter histories to rest. The loud run with full sag first moves the state well
// away from rest.
TEST(AmpModelSwitch, SameModelKeepsStateAndANewOneResetsIt) {
    auto a = makeAmp(AmpModel::Crunch);
    a->setInputDb(0.0f);
    a->setSag(1.0f);
    for (int i = 0; i < 2000; ++i) a->processFull(0.8f * std::sin(0.05f * float(i)));
    const double rail = a->preamp_.sagFactor_;
    const double plate = a->preamp_.stages_[0].plateState_;
    // Without a drooped rail, the checks below could not tell a kept state from a reset one.
    ASSERT_LT(rail, 1.0);
    a->setModel(AmpModel::Crunch);
    EXPECT_EQ(a->preamp_.sagFactor_, rail);
    EXPECT_EQ(a->preamp_.stages_[0].plateState_, plate);

    a->setModel(AmpModel::Tube);
    EXPECT_EQ(a->preamp_.sagFactor_, 1.0);
    // Rest for a plate is the new model's operating voltage, not zero; starting from zero would
    // send a large transient through the stages.
    EXPECT_EQ(a->preamp_.stages_[0].plateState_, a->preamp_.stages_[0].vpq_);
    for (int s = 0; s < 3; ++s) {
        EXPECT_TRUE(std::all_of(std::begin(a->preamp_.up_[s].hist_), std::end(a->preamp_.up_[s].hist_), [](float v) { return v == 0.0f; }));
        EXPECT_TRUE(std::all_of(std::begin(a->preamp_.down_[s].hist_), std::end(a->preamp_.down_[s].hist_), [](float v) { return v == 0.0f; }));
    }
    // The knobs carry over into the new model's networks.
    a->setBass(0.9f);
    a->setModel(AmpModel::Bass);
    EXPECT_EQ(a->preamp_.james_.bass_, 0.9f);
    EXPECT_EQ(a->toneStack_.bass_, 0.9f);
    EXPECT_EQ(a->toneStack_.spec_, &ampSpec(AmpModel::Bass));
}

// The four solver instances, by index.
enum Solver { kEco, kCareful, kPredict, kCheap };

// Runs one solver directly, without the choice process() makes. The eight sub-samples are replaced
// in place by the output. The caller passes the supply, already scaled by sag, and the summed
// current is dropped because the comparisons do not need it.
void runSolver(Preamp& q, Solver s, float (&sub)[8], double supply) {
    double current = 0.0;
    switch (s) {
        case kEco: q.processOversampledCore<1, 2, false>(sub, supply, current); break;
        case kCareful: q.processOversampledCore<2, 3, false>(sub, supply, current); break;
        case kPredict: q.processOversampledCore<1, 3, true>(sub, supply, current); break;
        case kCheap: q.processOversampledCore<1, 3, false>(sub, supply, current); break;
    }
}

// Compares with exact inequality, so a single differing bit in a nonzero value counts. A NaN is
// unequal even to itself, which means that two states that both took one are reported as
// different.
bool sameStages(const Preamp& a, const Preamp& b) {
    for (std::size_t i = 0; i < 3; ++i) {
        const Preamp::Stage &x = a.stages_[i], &y = b.stages_[i];
        if (x.plateState_ != y.plateState_ || x.gridState_ != y.gridState_ || x.currentState_ != y.currentState_ ||
            x.plateStep_ != y.plateStep_)
            return false;
    }
    return true;
}

// The cases fix an order of precedence. Tier 0 takes eco whatever the other flags say; then loud
// takes careful, even when idle; then idle takes cheap for an input of exactly zero and careful
// for anything else, NaN included; what remains takes predict.
TEST(AmpSolverChoice, FollowsTierLoudnessAndIdle) {
    const struct {
        const char* name;
        std::uint8_t tier, idle, loud;
        float x;
        Solver want;
    } cases[] = {
        {"eco quiet", 0, 0, 0, 0.5f, kEco},          {"eco loud", 0, 0, 1, 0.5f, kEco},
        {"eco idle", 0, 1, 0, 0.0f, kEco},           {"loud", 4, 0, 1, 0.5f, kCareful},
        {"loud idle", 1, 1, 1, 0.0f, kCareful},      {"idle tail", 2, 1, 0, 0.5f, kCareful},
        {"idle nan", 3, 1, 0, NAN, kCareful},        {"idle silence", 4, 1, 0, 0.0f, kCheap},
        {"voices quiet", 4, 0, 0, 0.5f, kPredict},   {"voices lite", 1, 0, 0, 0.5f, kPredict},
    };
    for (const auto& c : cases) {
        auto a = makeAmp(AmpModel::Crunch);  // a fixed-bias and a cathode-biased stage
        Preamp& p = a->preamp_;
        p.setDrive(1.0f);
        // At the default -36 dB the peak after the input gain is 0.8 x 0.0158, about 0.013. That
        // is under the loud threshold near 0.0316, so loud_ stays 0 while the stages move off
        // their operating points.
        for (int i = 0; i < 300; ++i) p.process(0.8f * std::sin(0.07f * float(i)));  // quiet, voices sounding
        ASSERT_EQ(p.loud_, 0);
        p.tier_ = c.tier;
        p.idle_ = c.idle;
        p.loud_ = c.loud;
        // process() runs the detector as well, so the envelope has to agree with the forced loud_
        // flag, or that call could switch it back.
        p.envelope_ = c.loud ? 1.0 : 0.0;

        // The copies are taken, and the four solvers run on them, before p itself processes the
        // sample. They therefore start from the same filter histories, stage states and rail,
        // which p.process() then moves on.
        Preamp ref[4] = {p, p, p, p};
        for (int s = 0; s < 4; ++s) {
            float sub[8];
            ref[s].upsample(p.inputGain_ * c.x, sub);
            runSolver(ref[s], Solver(s), sub, p.supply_ * p.sagFactor_);
        }
        p.process(c.x);
        EXPECT_TRUE(sameStages(p, ref[c.want])) << c.name;
        // A match with the wanted solver proves the choice only if the other three end in
        // different states. This is asked just for the 0.5 input, not for silence or NaN.
        for (int s = 0; s < 4; ++s)
            if (s != c.want && c.x == 0.5f) { EXPECT_FALSE(sameStages(ref[s], ref[c.want])) << c.name << " vs " << s; }
    }
}

// The sub-samples in order, every part of one before the next: what the preamp's own run must give.
template <int A, int B, bool Predict>
void runInOrder(Preamp& q, float (&sub)[8], double supply) {
    // Drives the sub-sample routine with a single lane, one sub-sample per call. It works on local
    // copies of the stage states and on a local event count.
    Preamp* const p[1] = {&q};
    const Preamp::Route r[1] = {q.route()};
    Preamp::Stage::State st[1][3];
    for (std::size_t i = 0; i < 3; ++i) st[0][i] = q.stages_[i].state();
    std::uint32_t events[1] = {0};
    for (float& v : sub) {
        double y[1] = {v}, ip[1];
        Preamp::subSampleLanes<A, B, Predict, 1>(p, r, st, y, {supply}, ip, events);
        v = static_cast<float>(y[0]);
    }
    // The states and the clip count must go back into the preamp, or the reference would start its
    // next sample from old state and drift away from the run under test.
    for (std::size_t i = 0; i < 3; ++i) q.stages_[i].setState(st[0][i]);
    q.clipEvents_ += events[0];
}

// Models without the feedback loop run the stages of successive sub-samples skewed; every model and
// solver must give what the sub-samples in order give.
TEST(AmpSubSamples, SkewedStagesGiveTheInOrderResultBitForBit) {
    // Full input and high drive push the stages into clipping for 600 samples; the signal then
    // drops to a twentieth, so small signals and the way back are compared too. The reference is
    // copied after the knobs are set and keeps its own state from there, so an early difference
    // would carry forward.
    for (int m = 0; m < kAmpModelCount; ++m) {
        for (int s = 0; s < 4; ++s) {
            auto a = makeAmp(static_cast<AmpModel>(m));
            Preamp& run = a->preamp_;
            run.setInputDb(0.0f);
            run.setDrive(0.8f);
            Preamp ref = run;
            for (int i = 0; i < 1200; ++i) {
                const float x = 0.7f * std::sin(0.043f * float(i)) * (i < 600 ? 1.0f : 0.05f);
                float got[8], want[8];
                // Read once and handed to both runs, so a difference can only come from the order
                // in which the stages are worked through.
                const double supply = run.supply_ * run.sagFactor_;
                run.upsample(run.inputGain_ * x, got);
                ref.upsample(ref.inputGain_ * x, want);
                runSolver(run, Solver(s), got, supply);
                switch (Solver(s)) {
                    case kEco: runInOrder<1, 2, false>(ref, want, supply); break;
                    case kCareful: runInOrder<2, 3, false>(ref, want, supply); break;
                    case kPredict: runInOrder<1, 3, true>(ref, want, supply); break;
                    case kCheap: runInOrder<1, 3, false>(ref, want, supply); break;
                }
                // memcmp compares bits, so it also tells 0.0 from -0.0, which == would not.
                ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << "model " << m << " solver " << s << " sample " << i;
                ASSERT_TRUE(sameStages(run, ref)) << "model " << m << " solver " << s << " sample " << i;
            }
            EXPECT_EQ(run.clipEvents_, ref.clipEvents_) << "model " << m << " solver " << s;
            // Ensures that the equal counts above are not just two zeros and that the clipping
            // path really ran.
            EXPECT_GT(run.clipEvents_, 0u) << "model " << m << " solver " << s;
        }
    }
}

// The chain's twins run side by side; each must still give its own amplifier's output. One signal
// is quieter (the right, or with side -1 the left), so at the middle input level the two take
// different solvers part of the time.
TEST(AmpPair, EachTwinGivesItsOwnOutputBitForBit) {
    // At -20 dB the input gain is 0.1, so the first 750 samples peak near 0.05 on one side and
    // 0.015 on the other. The loud threshold near 0.0316 lies between them, and the twins need
    // different solvers. At -36 dB both stay below it.
    const struct {
        const char* name;
        int tier;
        float inputDb;
        std::uint8_t idle;
        float scale;
        float side;
    } modes[] = {
        {"eco", 0, -20.0f, 0, 1.0f, 1.0f},          {"quiet", 4, -36.0f, 0, 1.0f, 1.0f},
        {"both loud", 4, 0.0f, 0, 1.0f, 1.0f},      {"loud and quiet", 4, -20.0f, 0, 1.0f, 1.0f},
        {"quiet and loud", 4, -20.0f, 0, 1.0f, -1.0f}, {"idle tail", 4, -20.0f, 1, 1.0f, 1.0f},
        {"idle silence", 4, -20.0f, 1, 0.0f, 1.0f},
    };
    for (int m = 0; m < kAmpModelCount; ++m) {
        for (const auto& c : modes) {
            std::unique_ptr<Amp> amps[4];
            // Amplifiers 0 and 1 run as the pair; 2 and 3 are their references, set up alike and
            // run alone. Full sag makes the rail depend on the signal, so any load leaking from
            // one twin to the other would show.
            for (auto& a : amps) {
                a = makeAmp(static_cast<AmpModel>(m));
                a->setQuality(c.tier);
                a->setInputDb(c.inputDb);
                a->setPresence(0.5f);
                a->setSag(1.0f);
                a->preamp_.idle_ = c.idle;
            }
            for (int i = 0; i < 1500; ++i) {
                const float x = c.scale * 0.5f * std::sin(0.031f * float(i)) * (i < 750 ? 1.0f : 0.1f);
                // The single NaN goes to the quieter side only: that twin must handle it just as
                // it would alone, and the other must not notice.
                const float quiet = -0.3f * x + (i == 900 ? NAN : 0.0f);
                const float inL = c.side > 0.0f ? x : quiet, inR = c.side > 0.0f ? quiet : x;
                // processPair overwrites l and r with its output, so inL and inR keep the inputs
                // for the references.
                float l = inL, r = inR;
                Amp::processPair(*amps[0], *amps[1], l, r);
                const float wantL = amps[2]->processFull(inL), wantR = amps[3]->processFull(inR);
                ASSERT_EQ(std::memcmp(&l, &wantL, sizeof l), 0) << c.name << " model " << m << " sample " << i;
                ASSERT_EQ(std::memcmp(&r, &wantR, sizeof r), 0) << c.name << " model " << m << " sample " << i;
            }
            EXPECT_EQ(amps[0]->preamp_.clipEvents_, amps[2]->preamp_.clipEvents_) << c.name << " model " << m;
            EXPECT_EQ(amps[1]->preamp_.clipEvents_, amps[3]->preamp_.clipEvents_) << c.name << " model " << m;
        }
    }
}

// The two thresholds are about 0.0316 and 0.0224 in amplitude. 0.03 is not enough to switch to
// loud, 0.032 is, and 0.025 lies between them, where the present state is kept.
TEST(AmpDetector, SwitchesLoudAboveMinusThirtyAndBackBelowMinusThirtyThree) {
    auto a = makeAmp(AmpModel::Clean);
    Preamp& p = a->preamp_;
    p.setInputDb(0.0f);
    p.process(0.03f);
    EXPECT_EQ(p.loud_, 0);
    p.process(0.032f);
    EXPECT_EQ(p.loud_, 1);
    // 4800 samples are 100 ms, five release time constants, so the envelope has come down close to
    // 0.025 before the release is timed.
    for (int i = 0; i < 4800; ++i) p.process(0.025f);  // held above -33 dB
    EXPECT_EQ(p.loud_, 1);
    int n = 0;
    // The upper limit of one second lets a detector that never releases fail the check below
    // instead of hanging the test. The expected count is 960 x 0.1104, about 106 samples.
    while (p.loud_ != 0 && n < 48000) {
        p.process(0.0f);
        ++n;
    }
    // From 0.032 down to 0.0224 with a 20 ms release: 20 ms x ln(0.025 / 0.02239).
    EXPECT_NEAR(n, 0.02 * 48000.0 * std::log(0.025 / 0.02238721214234829), 2.0);
}

// Plays a full-scale 110 Hz tone for 0.2 s, 22 cycles, with sag off and then full. The limits are
// checked at every sample, since a brief overshoot would not show in the final value.
TEST(AmpSag, RailDroopsUnderLoadWithinItsLimitsAndNotAtZeroSag) {
    for (AmpModel m : {AmpModel::Warm, AmpModel::Chime, AmpModel::Clean}) {
        for (float sag : {0.0f, 1.0f}) {
            auto a = makeAmp(m);
            a->setInputDb(0.0f);
            a->setDrive(1.0f);
            a->setSag(sag);
            double lowest = 1.0, deepestShift = 0.0;
            for (int i = 0; i < 9600; ++i) {
                a->processFull(std::sin(2.0f * float(kPi) * 110.0f * float(i) / 48000.0f));
                lowest = std::min(lowest, a->preamp_.sagFactor_);
                deepestShift = std::min(deepestShift, a->preamp_.biasShift_);
                ASSERT_GE(a->preamp_.sagFactor_, 0.2);
                ASSERT_GE(a->preamp_.biasShift_, -3.0);
                ASSERT_LE(a->preamp_.biasShift_, 0.0);
            }
            if (sag == 0.0f) {
                // Zero sag must leave the rail at exactly 1 and the bias shift at exactly 0, not
                // merely close to them.
                EXPECT_EQ(lowest, 1.0) << int(m);
                EXPECT_EQ(deepestShift, 0.0) << int(m);
            } else {
                EXPECT_LT(lowest, 0.999) << int(m);
                // Only models whose row has a bias depth are required to shift; the others just
                // have to stay within the limits.
                if (ampSpec(m).biasDepth > 0.0) { EXPECT_LT(deepestShift, -0.01) << int(m); }
            }
            EXPECT_EQ(a->preamp_.railFraction(), static_cast<float>(a->preamp_.sagFactor_));
        }
    }
}

TEST(AmpPresence, FullPresenceLiftsTheTopByTenDecibelsAndNoneLeavesItAlone) {
    for (double rate : {44100.0, 96000.0}) {
        auto a = makeAmp(AmpModel::Clean, rate);
        a->setPresence(1.0f);
        // Evaluates the shelf's transfer function from its coefficients, so no signal has to be
        // measured. z1 is one sample of delay at frequency f: it is 1 at DC and -1 at half the
        // rate, the two ends of the shelf.
        auto db = [&a, rate](double f) {
            const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / rate);
            const double b0 = a->pb0_, b1 = a->pb1_, b2 = a->pb2_, a1 = a->pa1_, a2 = a->pa2_;
            return 20.0 * std::log10(std::abs((b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1)));
        };
        EXPECT_NEAR(db(0.0), 0.0, 1e-4) << rate;
        EXPECT_NEAR(db(rate / 2.0), 10.0, 1e-4) << rate;
        EXPECT_NEAR(db(3800.0), 5.0, 0.2) << rate;  // the shelf's midpoint
    }
    auto off = makeAmp(AmpModel::Clean), tiny = makeAmp(AmpModel::Clean);
    // The outputs are compared exactly, so a presence this small has to count as none; even a very
    // slight shelf could change the last bits.
    tiny->setPresence(0.0001f);
    for (int i = 0; i < 500; ++i) {
        const float x = 0.5f * std::sin(0.3f * float(i));
        ASSERT_EQ(off->processFull(x), tiny->processFull(x)) << i;
    }
}

// One amplifier goes through the tier and idle combinations without a reset between them, so
// changing the solver at rest must not make a sound either.
TEST(AmpRest, EveryModelIsSilentFromResetAndRecoversFromANonFiniteInput) {
    for (int m = 0; m < kAmpModelCount; ++m) {
        // From reset, at the operating point, every model is silent from its first sample.
        const float limit = 1e-9f;
        auto a = makeAmp(static_cast<AmpModel>(m));
        a->setPresence(0.5f);
        for (int tier : {0, 4}) {
            a->setQuality(tier);
            for (int idle : {0, 1}) {
                a->preamp_.idle_ = std::uint8_t(idle);
                float peak = 0.0f;
                for (int i = 0; i < 2880; ++i) peak = std::max(peak, std::fabs(a->processFull(0.0f)));
                EXPECT_LT(peak, limit) << m << " tier " << tier << " idle " << idle;
            }
        }
        // After a NaN and an infinity, 100 ms of ordinary signal must end in a finite sample. The
        // rail is checked too because it scales the supply of later samples, where a NaN would
        // keep spreading.
        a->processFull(NAN);
        a->processFull(INFINITY);
        float last = 0.0f;
        for (int i = 0; i < 4800; ++i) last = a->processFull(0.1f * std::sin(0.05f * float(i)));
        EXPECT_TRUE(std::isfinite(last)) << m;
        EXPECT_TRUE(std::isfinite(a->preamp_.sagFactor_)) << m;
    }
}

// Values outside a range must be stored as the nearest limit, and the derived values must follow:
// -90 dB becomes -60 dB, which is a gain of 10^(-60/20) = 0.001, and drive 2 becomes 1, which
// gives CRUNCH 8 V.
TEST(AmpSetters, ClampCompareAndReachThePreamp) {
    auto a = makeAmp(AmpModel::Crunch);
    a->setInputDb(12.0f);
    EXPECT_EQ(a->preamp_.inputDb_, 0.0f);
    EXPECT_EQ(a->preamp_.inputGain_, 1.0f);
    a->setInputDb(-90.0f);
    EXPECT_EQ(a->preamp_.inputDb_, -60.0f);
    EXPECT_FLOAT_EQ(a->preamp_.inputGain_, 0.001f);
    a->setDrive(2.0f);
    EXPECT_EQ(a->preamp_.drive_, 1.0f);
    EXPECT_DOUBLE_EQ(a->preamp_.driveVolts_, 8.0);
    a->setLevel(9.0f);
    EXPECT_EQ(a->level_, 8.0f);
    a->setSag(-1.0f);
    EXPECT_EQ(a->preamp_.sag_, 0.0f);
    a->setQuality(7);
    EXPECT_EQ(a->quality_, 4);
    a->setQuality(0);
    EXPECT_EQ(a->preamp_.tier_, 0);
    a->setModel(static_cast<AmpModel>(-3));
    EXPECT_EQ(a->model_, 0);
    // The mid knob drives the cut control's pot only where the row says so.
    auto chime = makeAmp(AmpModel::Chime);
    chime->setMid(0.8f);
    EXPECT_EQ(chime->preamp_.rc_.p_, 0.8f);
    auto hiGain = makeAmp(AmpModel::HiGain);
    hiGain->setMid(0.8f);
    // HI GAIN's row does not tie the mid knob to this control, so the pot stays at 0.
    EXPECT_EQ(hiGain->preamp_.rc_.p_, 0.0f);
}

TEST(AmpRealTime, ProcessingAndEveryControlStayAllocationFree) {
    auto a = makeAmp(AmpModel::Clean);
    a->processFull(0.1f);
    // Counting starts here, after the amplifier has been created and has processed one sample, so
    // the heap use of setup is left out.
    test::AllocGuard g;
    for (int m = 0; m < kAmpModelCount; ++m) {
        // From the second pass on this is a real change of model, so the full reconfiguration and
        // reset fall under the guard. m % 5 takes the quality through tiers 0 to 4.
        a->setModel(static_cast<AmpModel>(m));
        a->setInputDb(-float(m));
        a->setDrive(0.1f * float(m));
        a->setBass(0.1f * float(m));
        a->setMid(1.0f - 0.1f * float(m));
        a->setTreble(0.05f * float(m));
        a->setPresence(0.1f * float(m));
        a->setQuality(m % 5);
        for (int i = 0; i < 64; ++i) a->processFull(0.5f * std::sin(0.1f * float(i)));
    }
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
}  // namespace vn
