// The voice's modulation sources and per-voice route sums.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "alloc_guard.h"
#include "map_gen.h"
#include "mod_matrix.h"
#include "voice.h"
#include "voice_test_patch.h"

namespace {

using vn::test::preparedVoice;

using vn::ModDestination;
using vn::ModSource;
using vn::toIndex;

constexpr std::uint16_t dest(ModDestination d) { return static_cast<std::uint16_t>(d); }

void routeMatrix(vn::Voice& v, const vn::ModMatrix& m) {
    v.matrix_ = &m;
    v.refreshRouteSourceMask();
}

// A stepped source is smoothed toward a new value: its value once the smoothing has landed (50 ms
// of voice samples at most).
float settledSource(vn::Voice& v, ModSource s) {
    for (int i = 0; i < 4800; ++i) v.updateModulation();
    return v.modSrc_[toIndex(s)];
}

// A route from a source that jumps: how many voice samples (at 48 kHz) its sum takes to land
// exactly on the new value, and how far it got after the first. Stepped sources are smoothed over a few
// milliseconds (an LFO's or a fast clock's edge over at most 1/64 of its cycle); envelopes,
// audio-rate sources and a note's own start keep their speed.
struct Jump {
    const char* name;
    ModSource source;
    std::function<void(vn::Voice&)> setUp;  // before the jump, settled
    std::function<void(vn::Voice&)> jump;
    int firstLanding, lastLanding;  // the sample the sum lands on, inclusive
};

TEST(VoiceSources, AJumpingSourceIsSmoothedAndTheFastOnesKeepTheirSpeed) {
    const auto none = [](vn::Voice&) {};
    // A square LFO held in its high half, then moved past its falling edge by one graph run.
    const auto lfo = [](double hz) {
        return [hz](vn::Voice& v) {
            v.lfo1_.setShape(static_cast<float>(vn::Lfo::kSquare));
            v.lfo1_.setHz(hz);
            v.lfo1_.setPhase(0.25);
            v.compiled_.run();
        };
    };
    const auto pastTheEdge = [](vn::Voice& v) {
        v.lfo1_.setPhase(0.75);
        v.compiled_.run();
    };
    const auto runGraph = [](vn::Voice& v) {
        for (int i = 0; i < 64; ++i) v.compiled_.run();
    };
    const Jump jumps[] = {
        {"ModWheel", ModSource::ModWheel, none, [](vn::Voice& v) { v.modWheel_ = 1.0f; }, 1000, 2000},
        {"Aftertouch", ModSource::Aftertouch, none, [](vn::Voice& v) { v.aftertouch_ = 0.5f; }, 1000, 2000},
        {"VelocityOfATakeOver", ModSource::Velocity, [](vn::Voice& v) { v.noteOn(60, 0.2f, 0.0, 1); },
         [](vn::Voice& v) { v.stealTo(62, 1.0f, 0.0, 2); }, 1000, 2000},
        {"VelocityOfANewNote", ModSource::Velocity, [](vn::Voice& v) { v.noteOn(60, 0.2f, 0.0, 1); },
         [](vn::Voice& v) { v.noteOn(62, 1.0f, 0.0, 2); }, 0, 0},
        {"SlowSquareLfo", ModSource::Lfo1, lfo(1.0), pastTheEdge, 1000, 2000},
        {"AudioRateSquareLfo", ModSource::Lfo1, lfo(3000.0), pastTheEdge, 0, 0},
        {"Oscillator", ModSource::Osc1, none, runGraph, 0, 0},
    };
    for (const Jump& j : jumps) {
        SCOPED_TRACE(j.name);
        auto v = preparedVoice();
        vn::ModMatrix m;
        m.place(toIndex(j.source), dest(ModDestination::Reso), 1.0f);
        routeMatrix(*v, m);
        v->resetModDestinations();
        j.setUp(*v);
        for (int i = 0; i < 4800; ++i) v->updateModulation();
        const float before = v->modDest_[dest(ModDestination::Reso)];
        j.jump(*v);
        int landing = -1;
        float first = 0.0f;
        for (int i = 0; i < 4800 && landing < 0; ++i) {
            v->updateModulation();
            const float sum = v->modDest_[dest(ModDestination::Reso)];
            const float target = v->sourceValue(toIndex(j.source)) * m.route(0).scaledDepth;
            if (i == 0) first = sum;
            if (sum == target && target != before) landing = i;
        }
        EXPECT_GE(landing, j.firstLanding);
        EXPECT_LE(landing, j.lastLanding);
        if (j.firstLanding > 0) {
            EXPECT_LT(std::fabs(first - before), 0.02f * std::fabs(v->modDest_[dest(ModDestination::Reso)] - before));
        }
    }
}

TEST(VoiceSources, OppositeRoutesCancelExactly) {
    auto v = preparedVoice();
    vn::ModMatrix m;
    m.place(toIndex(ModSource::Lfo1), dest(ModDestination::Cutoff), 15.0f);
    m.place(toIndex(ModSource::Lfo1), dest(ModDestination::Cutoff), -15.0f);
    routeMatrix(*v, m);
    v->lfo1_.setHz(37.0);
    v->lfo1_.setShape(vn::Lfo::kTri);
    int nonZero = 0;
    for (int i = 0; i < 200; ++i) {
        v->compiled_.run();
        v->updateModulation();
        nonZero += v->modSrc_[toIndex(ModSource::Lfo1)] != 0.0f ? 1 : 0;
        ASSERT_EQ(v->modDest_[dest(ModDestination::Cutoff)], 0.0f) << "sample " << i;
    }
    EXPECT_GT(nonZero, 150);
}

TEST(VoiceSources, RouteAddsSourceTimesScaledDepth) {
    auto v = preparedVoice();
    vn::ModMatrix m;
    m.place(toIndex(ModSource::ModWheel), dest(ModDestination::Reso), 3.0f);
    m.place(toIndex(ModSource::Velocity), dest(ModDestination::Reso), -1.0f);
    m.place(toIndex(ModSource::ModWheel), 42, 15.0f);  // an effects destination never reaches the voice
    routeMatrix(*v, m);
    v->modWheel_ = 0.5f;
    v->velocity_ = 0.25f;
    v->modDest_[42] = 9.0f;
    v->updateModulation();
    const float k = vn::kModDestScaleK[dest(ModDestination::Reso)];
    EXPECT_EQ(v->modDest_[dest(ModDestination::Reso)], 0.5f * (3.0f * k) + 0.25f * (-1.0f * k));
    EXPECT_EQ(v->modDest_[42], 9.0f);
    // The sums are rebuilt, not accumulated across samples.
    v->updateModulation();
    EXPECT_EQ(v->modDest_[dest(ModDestination::Reso)], 0.5f * (3.0f * k) + 0.25f * (-1.0f * k));
}

// Every source a selector could read, as if each were read by one.
constexpr std::uint64_t kEverySource = (std::uint64_t{1} << vn::kModSourceCount) - 1;

TEST(VoiceSources, SourceValuesWhenAllAreRead) {
    auto v = preparedVoice();
    v->sourcesLive_ = 1;
    v->selectorSrcMask_ = kEverySource;
    float ext = 0.125f, env = 0.375f, wah = -0.5f, fx = 0.625f;
    v->extIn_.source_ = &ext;
    v->extEnvIn_ = &env;
    v->wahEnvIn_ = &wah;
    v->modFxLfoIn_ = &fx;
    v->velocity_ = 0.9f;
    v->keyPos_ = -1.5f;
    v->noteRandom_ = -0.25f;
    v->stackValue_ = 0.5f;
    v->bendPos_ = -0.75f;
    v->modWheel_ = 0.3f;
    v->aftertouch_ = 0.6f;
    v->patchVcaOut_[0] = 4.0f;
    v->patchVcaOut_[1] = -4.0f;
    for (int i = 0; i < 4; ++i) v->macro_[i] = 0.1f * static_cast<float>(i + 1);
    v->duoKeyPos_ = 2.0f;
    v->timbre_ = -0.2f;
    v->alternate_ = -1.0f;
    v->driftCents_ = 25.0;
    v->combinerOut_ = 7.0f;
    v->arpMod_ = -0.5f;
    v->arpVel_ = 0.8f;
    v->arpGate_ = 1.0f;
    v->sustainDown_ = 1;
    v->updateModulation();
    const struct {
        ModSource s;
        float expected;
    } rows[] = {
        {ModSource::Velocity, 0.9f},   {ModSource::KeyFollow, -1.5f}, {ModSource::RandomNote, -0.25f},
        {ModSource::StackIndex, 0.5f}, {ModSource::PitchBend, -0.75f}, {ModSource::ModWheel, 0.3f},
        {ModSource::Aftertouch, 0.6f}, {ModSource::EnvFollower, 0.375f}, {ModSource::Ramp2, 0.0f},
        {ModSource::CvAmp1, 4.0f},     {ModSource::CvAmp2, -4.0f},    {ModSource::Macro1, 0.1f},
        {ModSource::Macro4, 0.4f},     {ModSource::KeyFollow2, 2.0f}, {ModSource::Timbre, -0.2f},
        {ModSource::Alternate, -1.0f}, {ModSource::Gate, 0.0f},       {ModSource::Drift, 0.5f},
        {ModSource::Combiner, 7.0f},   {ModSource::ArpMod, -0.5f},    {ModSource::ArpVel, 0.8f},
        {ModSource::ArpGate, 1.0f},    {ModSource::WahFollower, -0.5f}, {ModSource::ModFxLfo, 0.625f},
        {ModSource::SustainPedal, 1.0f}, {ModSource::Mapper, 0.0f},   {ModSource::Ext, 0.0f},
    };
    for (const auto& r : rows) EXPECT_EQ(v->modSrc_[toIndex(r.s)], r.expected) << "source " << toIndex(r.s);

    // Audio-rate sources come only through audioSrcMask_.
    v->audioSrcMask_ = std::uint64_t{1} << toIndex(ModSource::Ext);
    v->updateModulation();
    EXPECT_EQ(v->modSrc_[toIndex(ModSource::Ext)], 0.125f);
}

TEST(VoiceSources, EnvelopeSourcesAndGate) {
    auto v = preparedVoice();
    v->sourcesLive_ = 1;
    v->selectorSrcMask_ = kEverySource;
    v->env1_.setLevel(0.5);
    v->env3VelLevel_ = 0.5f;
    v->env1_.gate(false);
    v->env3_.gate(false);
    float out = 0.0f;
    for (int i = 0; i < 100; ++i) {
        v->env1_.tick(nullptr, &out);
        v->env3_.tick(nullptr, &out);
    }
    v->updateModulation();
    // Env 1 without its level factor; Env 3 with its velocity factor.
    ASSERT_GT(v->env1_.output(), 0.0);
    EXPECT_EQ(v->modSrc_[toIndex(ModSource::Env1)], static_cast<float>(v->env1_.output()));
    EXPECT_EQ(v->modSrc_[toIndex(ModSource::Env3)], static_cast<float>(v->env3_.output() * 0.5));
    EXPECT_EQ(v->modSrc_[toIndex(ModSource::Gate)], 1.0f);
    // The gate closes with the release, smoothed there as every stepped source is.
    v->env1_.beginRelease();
    v->updateModulation();
    EXPECT_LT(v->modSrc_[toIndex(ModSource::Gate)], 1.0f);
    EXPECT_EQ(settledSource(*v, ModSource::Gate), 0.0f);
}

TEST(VoiceSources, AudioRateSourcesReadTheLastGraphRun) {
    auto v = preparedVoice();
    vn::ModMatrix m;
    m.place(toIndex(ModSource::Osc1), dest(ModDestination::Osc2Pitch), 1.0f);
    routeMatrix(*v, m);
    EXPECT_EQ(v->audioSrcMask_, std::uint64_t{1} << toIndex(ModSource::Osc1));
    const std::size_t slot = static_cast<std::size_t>(v->compiled_.outOffset[static_cast<std::size_t>(v->nOsc1_)]);
    for (int i = 0; i < 64; ++i) v->compiled_.run();
    const float last = v->compiled_.values[slot];
    ASSERT_NE(last, 0.0f);
    v->updateModulation();
    EXPECT_EQ(v->modSrc_[toIndex(ModSource::Osc1)], last);
}

TEST(VoiceSources, MapperInQuantReadsItsSource) {
    auto v = preparedVoice();
    vn::MapGen g;
    g.mode = vn::MapGen::kQuant;
    g.steps = 8;
    for (int i = 0; i < 8; ++i) g.values[i] = static_cast<float>(i + 1) / 10.0f;
    v->mapGen_ = &g;
    v->mapSource_ = toIndex(ModSource::ModWheel);
    v->updateSelectorsInUse();  // the map source is a selector
    v->updateModSourcesNeeded();
    ASSERT_EQ(v->sourcesLive_, 1);
    vn::ModMatrix m;  // a route reads the Mapper
    m.place(toIndex(ModSource::Mapper), dest(ModDestination::Reso), 1.0f);
    routeMatrix(*v, m);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float wheel;
        float expected;
    } rows[] = {{1.0f, 0.8f}, {nan, 0.1f}, {0.5f, 0.5f}};
    for (const auto& r : rows) {
        v->modWheel_ = r.wheel;
        EXPECT_EQ(settledSource(*v, ModSource::Mapper), r.expected);
        EXPECT_EQ(v->mapValue_, r.expected);
    }
    // Per-note modes hold the note's value.
    g.mode = vn::MapGen::kIncr;
    v->mapNoteValue_ = -0.3f;
    EXPECT_EQ(settledSource(*v, ModSource::Mapper), -0.3f);
}

TEST(VoiceSources, NothingNeededLeavesEverythingStanding) {
    auto v = preparedVoice();
    v->modSrc_[toIndex(ModSource::Velocity)] = 0.7f;
    v->modDest_[0] = 1.5f;
    v->velocity_ = 0.1f;
    v->updateModulation();
    EXPECT_EQ(v->modSrc_[toIndex(ModSource::Velocity)], 0.7f);
    EXPECT_EQ(v->modDest_[0], 1.5f);
}

TEST(VoiceSources, RouteSourceMask) {
    auto v = preparedVoice();
    vn::ModMatrix m;
    m.place(toIndex(ModSource::KeyFollow2), dest(ModDestination::Cutoff), 1.0f);
    m.place(toIndex(ModSource::Shape2), 42, 1.0f);  // block-rate routes count too
    routeMatrix(*v, m);
    const std::uint64_t expected = (std::uint64_t{1} << toIndex(ModSource::KeyFollow2)) |
                                   (std::uint64_t{1} << toIndex(ModSource::KeyFollow)) |
                                   (std::uint64_t{1} << toIndex(ModSource::Shape2));
    EXPECT_EQ(v->routeSrcMask_, expected);
    EXPECT_EQ(v->audioSrcMask_, std::uint64_t{1} << toIndex(ModSource::Shape2));
    v->matrix_ = nullptr;
    v->refreshRouteSourceMask();
    EXPECT_EQ(v->routeSrcMask_, 0u);
}

// While a selector is in use the tick refreshes the sources the selectors and routes read, not
// all fifty; the display still shows every source, reading the others from the voice's state.
TEST(VoiceSources, SelectorsRefreshOnlyWhatIsRead) {
    auto v = preparedVoice();
    v->setSlewSource(0, toIndex(ModSource::ModWheel));
    ASSERT_EQ(v->sourcesLive_, 1);
    vn::ModMatrix m;
    m.place(toIndex(ModSource::Velocity), dest(ModDestination::Reso), 1.0f);
    routeMatrix(*v, m);
    v->modWheel_ = 0.25f;
    v->velocity_ = 0.5f;
    v->aftertouch_ = 0.75f;
    v->updateModulation();
    EXPECT_EQ(v->modSrc_[toIndex(ModSource::ModWheel)], 0.25f);
    EXPECT_EQ(v->modSrc_[toIndex(ModSource::Velocity)], 0.5f);
    EXPECT_EQ(v->modSrc_[toIndex(ModSource::Aftertouch)], 0.0f);  // nothing reads it
    float shown[vn::kModSourceCount];
    v->captureModSourceValues(shown);
    EXPECT_EQ(shown[toIndex(ModSource::Aftertouch)], 0.75f);
    EXPECT_EQ(shown[toIndex(ModSource::ModWheel)], 0.25f);
}

TEST(VoiceSources, RefreshAllocatesNothing) {
    auto v = preparedVoice();
    vn::ModMatrix m;
    for (std::uint16_t s = 0; s < vn::kModSourceCount; ++s) m.place(s, static_cast<std::uint16_t>(s % 42), 1.0f);
    routeMatrix(*v, m);
    v->sourcesLive_ = 1;
    vn::test::AllocGuard g;
    for (int i = 0; i < 32; ++i) {
        v->compiled_.run();
        v->updateModulation();
    }
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
