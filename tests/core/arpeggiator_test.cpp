// The arpeggiator's note set and figures: the thirteen modes with octave expansion and steps, the
// displayed pattern, latch with its grace window, pedal hold and switching off.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "arp_timeline.h"
#include "arpeggiator.h"

namespace vn {
namespace {

using test::notesOn;
using test::runArp;
using test::startArp;
using A = Arpeggiator;

constexpr std::int64_t kStep = 6000;  // 1/16 at 120 bpm and 48 kHz

struct FigureCase {
    const char* name;
    std::int32_t mode;
    std::int32_t octaves;
    std::int32_t order;
    std::int32_t steps;
    std::vector<int> pressed;  // in this order
    std::vector<int> figure;   // one cycle of the notes played
};

class ArpFigures : public ::testing::TestWithParam<FigureCase> {};

// Two cycles play the figure twice, and the display shows one cycle of it.
TEST_P(ArpFigures, PlaysAndShowsTheFigure) {
    const FigureCase& c = GetParam();
    Arpeggiator arp;
    startArp(arp, c.mode);
    arp.setOctaves(c.octaves);
    arp.setOctaveOrder(c.order);
    arp.setSteps(c.steps);
    for (int note : c.pressed) arp.noteOn(note, 0.8f, 0);

    const auto cycle = static_cast<std::int64_t>(c.figure.size());
    std::vector<int> twice = c.figure;
    twice.insert(twice.end(), c.figure.begin(), c.figure.end());
    EXPECT_EQ(notesOn(runArp(arp, 2 * cycle * kStep - 1)), twice);

    ArpSnapshot shown;
    arp.readDisplay(shown);
    ASSERT_EQ(shown.cycleLength, cycle);
    EXPECT_EQ(std::vector<int>(shown.pattern.begin(), shown.pattern.begin() + cycle), c.figure);
    EXPECT_EQ(shown.pattern[static_cast<std::size_t>(cycle)], -1);
}

const FigureCase kFigures[] = {
    {"Up2Octaves", A::kUp, 2, A::kOctavesUp, 0, {60, 64, 67}, {60, 64, 67, 72, 76, 79}},
    {"Up2OctavesDownOrder", A::kUp, 2, A::kOctavesDown, 0, {60, 64, 67}, {72, 76, 79, 60, 64, 67}},
    {"Up3OctavesAlternate", A::kUp, 3, A::kOctavesAlternate, 0, {60, 64, 67},
     {60, 64, 67, 72, 76, 79, 84, 88, 91, 72, 76, 79}},
    {"UpFiveSteps", A::kUp, 1, A::kOctavesUp, 5, {64, 60, 67}, {60, 64, 67, 60, 64}},
    {"Down", A::kDown, 1, A::kOctavesUp, 0, {60, 62, 64, 65}, {65, 64, 62, 60}},
    {"UpDown", A::kUpDown, 1, A::kOctavesUp, 0, {60, 62, 64, 65}, {60, 62, 64, 65, 64, 62}},
    {"DownUp", A::kDownUp, 1, A::kOctavesUp, 0, {60, 62, 64, 65}, {65, 64, 62, 60, 62, 64}},
    {"UpDown2", A::kUpDown2, 1, A::kOctavesUp, 0, {60, 62, 64, 65}, {60, 62, 64, 65, 65, 64, 62, 60}},
    {"DownUp2", A::kDownUp2, 1, A::kOctavesUp, 0, {60, 62, 64, 65}, {65, 64, 62, 60, 60, 62, 64, 65}},
    {"Converge", A::kConverge, 1, A::kOctavesUp, 0, {60, 62, 64, 65}, {60, 65, 62, 64}},
    {"Diverge", A::kDiverge, 1, A::kOctavesUp, 0, {60, 62, 64, 65}, {64, 62, 65, 60}},
    {"AsPlayed", A::kAsPlayed, 1, A::kOctavesUp, 0, {67, 60, 64}, {67, 60, 64}},
    {"PlayedRev", A::kPlayedRev, 1, A::kOctavesUp, 0, {67, 60, 64}, {64, 60, 67}},
    // Octave copies at 128 and above are left out of the figure.
    {"UpOctavesAboveTheTop", A::kUp, 4, A::kOctavesUp, 0, {100}, {100, 112, 124}},
};

INSTANTIATE_TEST_SUITE_P(Modes, ArpFigures, ::testing::ValuesIn(kFigures),
                         [](const ::testing::TestParamInfo<FigureCase>& i) { return std::string(i.param.name); });

TEST(Arpeggiator, ChordPlaysTheSetPerOctaveBlock) {
    Arpeggiator arp;
    startArp(arp, A::kChord);
    arp.setOctaves(2);
    for (int note : {67, 60, 64}) arp.noteOn(note, 0.8f, 0);
    EXPECT_EQ(notesOn(runArp(arp, 3 * kStep - 1)), (std::vector<int>{60, 64, 67, 72, 76, 79, 60, 64, 67}));
    ArpSnapshot shown;
    arp.readDisplay(shown);
    EXPECT_EQ(shown.cycleLength, 2);
    EXPECT_EQ(shown.plannedCount, 3);
    EXPECT_EQ(shown.pattern[0], 60);
    EXPECT_EQ(shown.pattern[1], 72);
}

TEST(Arpeggiator, NotesOutsideTheKeyboardOrWhileOffAreIgnored) {
    Arpeggiator arp;
    arp.prepare(48000.0);
    arp.noteOn(60, 1.0f, 0);  // off
    EXPECT_EQ(arp.activeCount(), 0);
    arp.setMode(A::kUp);
    for (int note : {-1, 128, 1000}) arp.noteOn(note, 1.0f, 0);
    EXPECT_EQ(arp.activeCount(), 0);
    arp.noteOn(60, std::numeric_limits<float>::quiet_NaN(), 20);
    const std::vector<test::ArpPlayed> played = runArp(arp, 10);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].velocity, 0.0f);
    EXPECT_EQ(played[0].channel, -1);
    arp.setMode(14);  // out of the list: off
    EXPECT_FALSE(arp.on());
}

TEST(Arpeggiator, LatchKeepsTheChordUntilTheNextKeyReplacesIt) {
    Arpeggiator arp;
    startArp(arp, A::kUp);
    arp.setLatch(true);
    for (int note : {60, 64}) arp.noteOn(note, 0.8f, 0);
    runArp(arp, kStep + 100);  // 60, 64 played; the figure is at its third step
    for (int note : {60, 64}) arp.noteOff(note, 0);
    EXPECT_EQ(notesOn(runArp(arp, 2 * kStep)), (std::vector<int>{60, 64}));

    // A key pressed with every key up starts a new chord from the beginning of the figure.
    runArp(arp, 1000);
    arp.noteOn(62, 0.8f, 0);
    EXPECT_EQ(arp.activeCount(), 1);
    const std::int64_t pressedAt = arp.now();
    std::vector<std::int64_t> onsets;
    for (const test::ArpPlayed& p : runArp(arp, 2 * kStep - 1))
        if (p.kind == A::kNoteOn) onsets.push_back(p.at - pressedAt);
    EXPECT_EQ(onsets, (std::vector<std::int64_t>{0, kStep}));  // the clock restarted at the key

    // Latch off releases the notes whose keys are up.
    arp.noteOff(62, 0);
    arp.setLatch(false);
    EXPECT_EQ(arp.activeCount(), 0);
}

// Latch on, grace 30 ms (1440 samples): holding 60 64 67, then 65 and 69 pressed more than 30 ms
// after the last note-on arm the window.
TEST(Arpeggiator, LatchGraceReplacesAnOverlappedChord) {
    for (const bool withinWindow : {true, false}) {
        Arpeggiator arp;
        startArp(arp, A::kUp);
        arp.setLatch(true);
        for (int note : {60, 64, 67}) arp.noteOn(note, 0.8f, 0);
        runArp(arp, 2400);
        arp.noteOn(65, 0.8f, 0);
        EXPECT_TRUE(arp.graceArmed());
        runArp(arp, 100);
        arp.noteOn(69, 0.8f, 0);
        runArp(arp, withinWindow ? 200 : 2000);
        for (int note : {60, 64, 67}) arp.noteOff(note, 0);
        if (withinWindow) {
            EXPECT_EQ(arp.activeCount(), 2);
            EXPECT_TRUE(arp.isActive(65) && arp.isActive(69));
            // The new chord starts from the beginning at once.
            EXPECT_EQ(notesOn(runArp(arp, kStep - 1)), (std::vector<int>{65}));
        } else {
            EXPECT_EQ(arp.activeCount(), 5);
        }
        EXPECT_FALSE(arp.graceArmed());
    }
}

TEST(Arpeggiator, PedalHoldKeepsReleasedKeysUntilItComesUp) {
    Arpeggiator arp;
    startArp(arp, A::kUp);
    arp.noteOn(60, 0.8f, 0);
    arp.noteOn(64, 0.8f, 0);
    arp.setPedalHold(true);
    arp.noteOff(60, 0);
    arp.noteOff(64, 0);
    EXPECT_EQ(arp.activeCount(), 2);
    EXPECT_EQ(notesOn(runArp(arp, kStep + 100)), (std::vector<int>{60, 64}));
    arp.setPedalHold(false);
    EXPECT_EQ(arp.activeCount(), 0);
    // The sounding note's gate closes at once, and nothing more starts.
    const std::vector<test::ArpPlayed> played = runArp(arp, 4 * kStep);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].kind, A::kNoteOff);
    EXPECT_EQ(played[0].note, 64);
    EXPECT_EQ(played[0].at, kStep + 100);
}

TEST(Arpeggiator, SwitchingOffSendsTheNoteOffsOfEverythingSounding) {
    Arpeggiator arp;
    startArp(arp, A::kChord);
    for (int note : {60, 64, 67}) arp.noteOn(note, 0.8f, 3);
    runArp(arp, 10);
    arp.setMode(A::kOff);
    EXPECT_EQ(arp.activeCount(), 0);
    std::vector<int> offs;
    for (Arpeggiator::Event e = arp.popEvent(); e.valid; e = arp.popEvent()) {
        EXPECT_EQ(e.kind, A::kNoteOff);
        EXPECT_EQ(e.channel, 3);
        offs.push_back(e.note);
    }
    std::sort(offs.begin(), offs.end());
    EXPECT_EQ(offs, (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(arp.samplesToNextEvent(), -1);
}

TEST(Arpeggiator, SettingsFallBackAndClamp) {
    Arpeggiator arp;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    arp.setGate(nan);
    arp.setSwing(nan);
    arp.setChance(nan);
    arp.setGraceMs(nan);
    arp.setTempo(0.0);
    arp.setFreeHz(-3.0);
    EXPECT_EQ(arp.gate(), 0.8f);
    EXPECT_EQ(arp.swing(), 0.0f);
    EXPECT_EQ(arp.chance(), 1.0f);
    EXPECT_EQ(arp.graceMs(), 30.0f);
    EXPECT_EQ(arp.tempo(), 120.0);
    EXPECT_EQ(arp.freeHz(), 8.0);
    arp.setGate(0.0f);
    arp.setTempo(5000.0);
    arp.setFreeHz(1e-310);  // subnormal
    arp.setOctaves(9);
    EXPECT_EQ(arp.gate(), 0.1f);
    EXPECT_EQ(arp.tempo(), 1000.0);
    EXPECT_EQ(arp.freeHz(), 8.0);
    EXPECT_EQ(arp.octaves(), 4);
}

}  // namespace
}  // namespace vn
