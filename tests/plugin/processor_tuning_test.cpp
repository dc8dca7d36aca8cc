// Tunings handed over by the page and followed from an MTS-ESP master.

#include <gtest/gtest.h>

#include <cmath>

#include "capi.h"
#include "processor_host.h"

namespace {

using velorin::test::FakeMtsMaster;
using velorin::test::runBlock;

// Nineteen equal steps to the octave, as a Scala text.
juce::String scala19() {
    juce::String s = "! 19edo.scl\n19 equal\n 19\n!\n";
    for (int k = 1; k <= 19; ++k) s << juce::String(1200.0 * k / 19.0, 6) << "\n";
    return s;
}

// A tuning table text that puts every note at the frequency given.
juce::String tunAllAt(double hz) {
    juce::String s = "[Tuning]\n";
    const double cents = 1200.0 * std::log2(hz / 8.175798915643707);
    for (int n = 0; n < 128; ++n) s << "note " << n << "=" << juce::String(cents, 6) << "\n";
    return s;
}

double engineHz(const VelorinAudioProcessor& p, int note) { return vn_tuning_note_hz(p.engine(), note); }

std::array<double, 128> table(double base) {
    std::array<double, 128> hz{};
    for (int n = 0; n < 128; ++n) hz[std::size_t(n)] = base * std::exp2(n / 24.0);
    return hz;
}

TEST(ProcessorTuning, APageTextReachesTheEngineAtTheNextBlockAndARefusedOneChangesNothing) {
    VelorinAudioProcessor p;
    p.prepareToPlay(48000.0, 64);
    runBlock(p, 64);
    const double tet = engineHz(p, 70);

    const auto empty = p.loadTuningTextFromUi(true, "", "");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.name, "12-TET");
    const auto broken = p.loadTuningTextFromUi(false, "this is no tuning", "");
    EXPECT_FALSE(broken.ok);
    runBlock(p, 64);
    EXPECT_EQ(engineHz(p, 70), tet);

    const auto loaded = p.loadTuningTextFromUi(true, scala19(), "");
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.name, "FILE");
    EXPECT_EQ(engineHz(p, 70), tet);  // not before the block
    runBlock(p, 64);
    EXPECT_NEAR(engineHz(p, 61) / engineHz(p, 60), std::exp2(1.0 / 19.0), 1e-9);

    // Two loads before a block: the newer one is applied.
    ASSERT_TRUE(p.loadTuningTextFromUi(false, tunAllAt(300.0), "").ok);
    ASSERT_TRUE(p.loadTuningTextFromUi(false, tunAllAt(500.0), "").ok);
    runBlock(p, 64);
    EXPECT_NEAR(engineHz(p, 10), 500.0, 1e-6);
    EXPECT_NEAR(engineHz(p, 100), 500.0, 1e-6);

    // A new engine receives the page's last table at its first block.
    p.releaseResources();
    p.prepareToPlay(44100.0, 64);
    runBlock(p, 64);
    EXPECT_NEAR(engineHz(p, 10), 500.0, 1e-6);
}

TEST(ProcessorTuning, TheEngineFollowsAnMtsMasterPolledEvery16thBlock) {
    FakeMtsMaster mts;
    VelorinAudioProcessor p(mts);
    p.prepareToPlay(48000.0, 64);
    const double tet = 440.0 * std::exp2((70 - 69) / 12.0);

    runBlock(p, 64);  // the first block polls
    EXPECT_EQ(mts.polls, 1);
    EXPECT_NEAR(engineHz(p, 70), tet, 1e-9);

    mts.present = true;
    mts.hz = table(100.0);
    for (int k = 0; k < 15; ++k) runBlock(p, 64);
    EXPECT_EQ(mts.polls, 1);
    EXPECT_NEAR(engineHz(p, 70), tet, 1e-9);
    runBlock(p, 64);
    EXPECT_EQ(mts.polls, 2);
    EXPECT_DOUBLE_EQ(engineHz(p, 70), mts.hz[70]);

    // A page tuning replaces the master's table until the master's table changes.
    ASSERT_TRUE(p.loadTuningTextFromUi(false, tunAllAt(300.0), "").ok);
    for (int k = 0; k < 32; ++k) runBlock(p, 64);  // the master republishes the same table
    EXPECT_NEAR(engineHz(p, 70), 300.0, 1e-6);
    mts.hz[70] = 999.0;
    for (int k = 0; k < 16; ++k) runBlock(p, 64);
    EXPECT_DOUBLE_EQ(engineHz(p, 70), 999.0);

    // A new engine gets the master's table at its first poll.
    p.releaseResources();
    p.prepareToPlay(48000.0, 64);
    for (int k = 0; k < 16; ++k) runBlock(p, 64);
    EXPECT_DOUBLE_EQ(engineHz(p, 70), 999.0);

    // The master goes away: the tuning is cleared once, not at every poll.
    mts.present = false;
    for (int k = 0; k < 16; ++k) runBlock(p, 64);
    EXPECT_NEAR(engineHz(p, 70), tet, 1e-9);
    ASSERT_TRUE(p.loadTuningTextFromUi(false, tunAllAt(250.0), "").ok);
    for (int k = 0; k < 48; ++k) runBlock(p, 64);
    EXPECT_NEAR(engineHz(p, 70), 250.0, 1e-6);
}

}  // namespace
