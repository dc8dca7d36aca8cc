// The arpeggiator's clock and step plan: step lengths, gates, swing, ratchets, retiming, chance
// and random figures that repeat after a restart, the step sequencer's ties, slides and
// transpositions, and the display record.

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "arp_timeline.h"
#include "arpeggiator.h"

namespace vn {
namespace {

using test::ArpPlayed;
using test::notesOn;
using test::runArp;
using test::startArp;
using A = Arpeggiator;

constexpr std::int32_t kOn = A::kNoteOn;
constexpr std::int32_t kOff = A::kNoteOff;
using Timed = std::pair<std::int64_t, std::int32_t>;  // sample, kind

std::vector<Timed> timesOf(const std::vector<ArpPlayed>& played) {
    std::vector<Timed> out;
    for (const ArpPlayed& p : played) out.emplace_back(p.at, p.kind);
    return out;
}

struct TimingCase {
    const char* name;
    bool freeClock;
    std::int32_t rate;  // 3 is 1/16
    float swing;
    std::int32_t ratchet;
    float gate;
    std::int64_t span;
    std::vector<Timed> events;  // one held note, 120 bpm, 48 kHz
};

class ArpTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ArpTiming, StepsAndGatesFallOnTheirSamples) {
    const TimingCase& c = GetParam();
    Arpeggiator arp;
    startArp(arp, A::kUp);
    arp.setFreeClock(c.freeClock);
    arp.setRateIndex(c.rate);
    arp.setSwing(c.swing);
    arp.setRatchet(c.ratchet);
    arp.setGate(c.gate);
    arp.noteOn(60, 1.0f, 0);
    EXPECT_EQ(timesOf(runArp(arp, c.span)), c.events);
}

const TimingCase kTimings[] = {
    {"Sixteenths", false, 3, 0.0f, 0, 0.8f, 12000, {{0, kOn}, {4800, kOff}, {6000, kOn}, {10800, kOff}, {12000, kOn}}},
    {"SwingHalf", false, 3, 0.5f, 0, 0.8f, 19500,
     {{0, kOn}, {6000, kOff}, {7500, kOn}, {11100, kOff}, {12000, kOn}, {18000, kOff}, {19500, kOn}}},
    {"EighthTriplets", false, 2, 0.0f, 0, 0.8f, 8000, {{0, kOn}, {6400, kOff}, {8000, kOn}}},
    {"FreeEightHz", true, 3, 0.0f, 0, 0.8f, 6000, {{0, kOn}, {4800, kOff}, {6000, kOn}}},
    {"RatchetX3", false, 3, 0.0f, 2, 0.8f, 6000,
     {{0, kOn}, {1600, kOff}, {2000, kOn}, {3600, kOff}, {4000, kOn}, {5600, kOff}, {6000, kOn}}},
    // Gate 1 holds the note to the boundary, where its note-off precedes the next note-on.
    {"GateOne", false, 3, 0.0f, 0, 1.0f, 6000, {{0, kOn}, {6000, kOff}, {6000, kOn}}},
};

INSTANTIATE_TEST_SUITE_P(Clock, ArpTiming, ::testing::ValuesIn(kTimings),
                         [](const ::testing::TestParamInfo<TimingCase>& i) { return std::string(i.param.name); });

TEST(ArpClock, TempoChangeMidStepKeepsTheElapsedFraction) {
    Arpeggiator arp;
    startArp(arp, A::kUp);
    arp.noteOn(60, 1.0f, 0);
    runArp(arp, 3000);  // half of a 6000-sample step
    arp.setTempo(60.0);  // 12000-sample steps: half of one remains
    EXPECT_EQ(arp.nextBoundary(), 9000);
    EXPECT_EQ(arp.gateClose(), 9000);  // 0.8 x 12000 from the note's start reaches past the boundary
    std::vector<std::int64_t> onsets;
    for (const ArpPlayed& p : runArp(arp, 18000))
        if (p.kind == kOn) onsets.push_back(p.at);
    EXPECT_EQ(onsets, (std::vector<std::int64_t>{9000, 21000}));
}

// Chance and random ratchets draw from generators reseeded at every restart: the figure after a
// restart repeats the first one exactly.
TEST(ArpClock, ChanceFiguresRepeatAfterEveryRestart) {
    Arpeggiator arp;
    startArp(arp, A::kUp);
    arp.setChance(0.5f);
    arp.setRatchet(4);  // RANDOM
    const auto figure = [&] {
        const std::int64_t start = arp.now();
        for (int note : {60, 64, 67}) arp.noteOn(note, 1.0f, 0);
        std::vector<ArpPlayed> played = runArp(arp, 16 * 6000 - 1);
        for (ArpPlayed& p : played) p.at -= start;
        for (int note : {60, 64, 67}) arp.noteOff(note, 0);
        runArp(arp, 777);
        return played;
    };
    const std::vector<ArpPlayed> first = figure();
    const std::vector<ArpPlayed> second = figure();
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].at, second[i].at) << i;
        EXPECT_EQ(first[i].note, second[i].note) << i;
        EXPECT_EQ(first[i].kind, second[i].kind) << i;
    }
    // Some steps rest and some ratchet: fewer than 16 steps start on the grid.
    std::set<std::int64_t> stepsPlayed, offGrid;
    for (const ArpPlayed& p : first)
        if (p.kind == kOn) (p.at % 6000 == 0 ? stepsPlayed : offGrid).insert(p.at);
    EXPECT_LT(stepsPlayed.size(), 16u);
    EXPECT_GT(stepsPlayed.size(), 2u);
    EXPECT_FALSE(offGrid.empty());
}

// RANDOM 2 never repeats a position; after a restart its first draw may take any position,
// position 0 included, as RANDOM's does (the restart leaves no last position to avoid).
TEST(ArpClock, RandomTwoNeverRepeatsAndStartsAnywhere) {
    std::vector<int> firstNotes;
    for (const std::int32_t mode : {A::kRandom, A::kRandom2}) {
        Arpeggiator arp;
        startArp(arp, mode);
        for (int note : {60, 64, 67}) arp.noteOn(note, 1.0f, 0);
        const std::vector<int> played = notesOn(runArp(arp, 300 * 6000));
        firstNotes.push_back(played.front());
        if (mode != A::kRandom2) continue;
        for (std::size_t i = 1; i < played.size(); ++i) ASSERT_NE(played[i], played[i - 1]) << i;
        EXPECT_EQ(std::set<int>(played.begin(), played.end()), (std::set<int>{60, 64, 67}));
    }
    // The seeded first draw lands on position 0 with three notes.
    EXPECT_EQ(firstNotes, (std::vector<int>{60, 60}));
}

class ArpSequencer : public ::testing::Test {
protected:
    // Arpeggiator A's sequencer in ARP+SEQ (or SEQ ONLY) over the given step actions, every
    // step's gate 0.5.
    void sequence(std::vector<std::uint8_t> actions, std::int32_t mode = A::kArpSeq) {
        startArp(arp, A::kUp);
        arp.setSeqMode(mode);
        arp.setSeqLength(static_cast<std::int32_t>(actions.size()));
        for (std::size_t i = 0; i < actions.size(); ++i) {
            A::SeqStep s;
            s.action = actions[i];
            s.gate = 0.5f;
            arp.setSeqStep(static_cast<std::int32_t>(i), s);
        }
    }
    struct Ev {
        std::int64_t at;
        std::int32_t kind, note;
        bool operator==(const Ev&) const = default;
    };
    std::vector<Ev> played(std::int64_t span) {
        std::vector<Ev> out;
        for (const ArpPlayed& p : runArp(arp, span)) out.push_back({p.at, p.kind, p.note});
        return out;
    }
    Arpeggiator arp;
};

TEST_F(ArpSequencer, TieKeepsThePlayedNotesThroughTheTiedStep) {
    sequence({A::kPlay, A::kTie});
    arp.noteOn(60, 1.0f, 0);
    arp.noteOn(64, 1.0f, 0);
    EXPECT_EQ(played(12000), (std::vector<Ev>{{0, kOn, 60}, {9000, kOff, 60}, {12000, kOn, 60}}));
}

TEST_F(ArpSequencer, TieWithNothingSoundingRests) {
    sequence({A::kRest, A::kTie});
    arp.noteOn(60, 1.0f, 0);
    EXPECT_TRUE(played(5 * 6000).empty());
}

TEST_F(ArpSequencer, SlideStartsTheNewNoteBeforeTheOldEnds) {
    sequence({A::kPlay, A::kSlide});
    arp.noteOn(60, 1.0f, 0);
    arp.noteOn(64, 1.0f, 0);
    EXPECT_EQ(played(9000), (std::vector<Ev>{{0, kOn, 60}, {6000, kOn, 64}, {6000, kOff, 60}, {9000, kOff, 64}}));
}

// A slide onto the note already sounding neither restarts nor ends it.
TEST_F(ArpSequencer, SlideToTheSoundingNoteKeepsItSounding) {
    sequence({A::kPlay, A::kSlide});
    arp.noteOn(60, 1.0f, 0);
    EXPECT_EQ(played(12000), (std::vector<Ev>{{0, kOn, 60}, {9000, kOff, 60}, {12000, kOn, 60}}));
}

TEST_F(ArpSequencer, StepsTransposeScaleAndModulate) {
    sequence({A::kPlay, A::kPlay}, A::kSeqOnly);
    A::SeqStep up;
    up.semitones = 12;
    up.velocity = 0.5f;
    up.mod = -0.25f;
    up.ratchet = 2;
    arp.setSeqStep(1, up);
    arp.noteOn(60, 0.8f, 0);
    arp.noteOn(64, 0.6f, 0);
    const std::vector<ArpPlayed> p = runArp(arp, 6000);
    // SEQ ONLY: the whole set per step; step 1 an octave up at half velocity, twice.
    EXPECT_EQ(notesOn(p), (std::vector<int>{60, 64, 72, 76}));
    EXPECT_FLOAT_EQ(p.back().velocity, 0.3f);
    EXPECT_EQ(arp.stepMod(), -0.25f);
    EXPECT_FLOAT_EQ(arp.stepVelocity(), 0.4f);
    EXPECT_EQ(arp.ratchets(), 2);
    EXPECT_EQ(notesOn(runArp(arp, 3000)), (std::vector<int>{72, 76}));

    ArpSnapshot shown;
    arp.readDisplay(shown);
    EXPECT_EQ(shown.seqStepIndex, 1);
    EXPECT_EQ(shown.semitones[1], 12);
}

TEST_F(ArpSequencer, StepChanceZeroAlwaysRests) {
    sequence({A::kPlay});
    A::SeqStep never;
    never.chance = 0.0f;
    arp.setSeqStep(0, never);
    arp.noteOn(60, 1.0f, 0);
    EXPECT_TRUE(played(10 * 6000).empty());
}

TEST(ArpClock, ChordPlansAtMostSixteenNotes) {
    Arpeggiator arp;
    startArp(arp, A::kChord);
    for (int k = 0; k < 20; ++k) arp.noteOn(40 + k, 1.0f, 0);
    const std::vector<int> ons = notesOn(runArp(arp, 100));
    ASSERT_EQ(ons.size(), 16u);
    EXPECT_EQ(ons.front(), 40);
    EXPECT_EQ(ons.back(), 55);
}

TEST(ArpClock, DisplayFollowsTheRunningStep) {
    Arpeggiator arp;
    startArp(arp, A::kUp);
    for (int note : {60, 64, 67}) arp.noteOn(note, 1.0f, 0);
    runArp(arp, 9000);
    ArpSnapshot shown;
    arp.readDisplay(shown);
    EXPECT_EQ(shown.running, 1);
    EXPECT_EQ(shown.stepIndex, 1);
    EXPECT_FLOAT_EQ(shown.phase, 0.5f);
    EXPECT_EQ(shown.gateOpen, 1);
    EXPECT_EQ(shown.activeCount, 3);
    EXPECT_EQ(shown.held[2], 67);
    EXPECT_EQ(shown.held[3], -1);
    EXPECT_EQ(shown.seqStepIndex, -1);

    for (int note : {60, 64, 67}) arp.noteOff(note, 0);
    arp.readDisplay(shown);
    EXPECT_EQ(shown.running, 0);
    EXPECT_EQ(shown.stepIndex, -1);
    EXPECT_EQ(shown.phase, 0.0f);
}

}  // namespace
}  // namespace vn
