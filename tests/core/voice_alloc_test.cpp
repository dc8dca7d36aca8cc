// Polyphonic allocation: the spread ladder, stacks, stealing policies, release reuse, the pedal and
// the voice budget, played as key scripts on a prepared pool.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "alloc_guard.h"
#include "voice_alloc_detail.h"
#include "voice_manager.h"
#include "voice_pool_helpers.h"

namespace vn {
namespace {

using test::gatedVoices;
using test::play;
using test::poolNotes;
using test::preparePatchedPool;

class Alloc : public ::testing::Test {
protected:
    void SetUp() override { preparePatchedPool(vm); }
    VoiceManager vm;
};

TEST_F(Alloc, SpreadLadderAndAlternateFollowTheNoteOns) {
    const float expected[] = {0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.75f, 1.0f, -1.0f, 0.25f, -0.25f};
    float alternate = 1.0f;  // starts at -1 and flips before the first note
    for (int k = 0; k < 10; ++k) {
        play(vm, "+" + std::to_string(40 + k));
        const auto gated = gatedVoices(vm);
        ASSERT_EQ(gated.size(), static_cast<std::size_t>(std::min(k + 1, 8))) << k;
        // The newest note sits on the voice with the highest identity.
        const Voice* newest = nullptr;
        for (const int i : gated)
            if (newest == nullptr || vm.voice(i).noteId_ > newest->noteId_) newest = &vm.voice(i);
        EXPECT_EQ(newest->note_, 40 + k);
        EXPECT_EQ(newest->noteSpread_, expected[k]) << "note-on " << k;
        EXPECT_EQ(newest->alternate_, alternate) << "note-on " << k;
        alternate = -alternate;
    }

    vm.poly_ = 1;
    play(vm, "+90");
    EXPECT_EQ(vm.voice(gatedVoices(vm)[0]).noteSpread_, 0.0f);
}

TEST_F(Alloc, StackDetuneAndPhases) {
    struct Case {
        const char* name;
        double tune0;  // stack_tune_1; another tune is 0
        std::vector<double> detune;
        std::vector<double> phase;
    };
    const Case cases[] = {
        {"even", 0.0, {-0.05, -0.05 / 3.0, 0.05 / 3.0, 0.05}, {0.0, 0.2435, 0.8857, 0.3099}},
        {"custom", 7.0, {7.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        VoiceManager m;
        preparePatchedPool(m);
        m.stack_ = 4;
        m.stackTunes_[0] = c.tune0;
        m.customStackTune_ = c.tune0 != 0.0 ? 1 : 0;
        play(m, "+60");
        ASSERT_EQ(gatedVoices(m), (std::vector<int>{0, 1, 2, 3})) << c.name;
        for (int i = 0; i < 4; ++i) {
            const Voice& v = m.voice(i);
            EXPECT_EQ(v.note_, 60);
            EXPECT_NEAR(v.noteFrac_, c.detune[static_cast<std::size_t>(i)], 1e-12) << c.name << " slot " << i;
            EXPECT_EQ(v.stackPhase_, c.phase[static_cast<std::size_t>(i)]) << c.name << " slot " << i;
            EXPECT_FLOAT_EQ(v.stackValue_, static_cast<float>(i) / 3.0f);  // slot / (count - 1)
            EXPECT_EQ(v.noteId_, static_cast<std::uint64_t>(i + 1));
        }
    }
}

TEST_F(Alloc, KeyScriptsPoly) {
    struct Case {
        const char* name;
        int poly, stack, releasePoly, repedal;
        const char* script;
        std::vector<int> gated, releasing;
    };
    const Case cases[] = {
        // A ninth key releases the oldest note, then starts one voice.
        {"ninth key", 8, 1, 2, 1, "+40 +41 +42 +43 +44 +45 +46 +47 +48", {41, 42, 43, 44, 45, 46, 47, 48}, {40}},
        // 3 + 3 > 4: the whole first note goes before the second starts; three releasing voices
        // exceed the release limit of 2, so the oldest is taken over.
        {"stack over poly", 4, 3, 2, 1, "+60 +64", {64, 64, 64}, {60, 60}},
        {"re-struck key", 8, 1, 2, 1, "+60 +60", {60}, {60}},
        // Re-struck under the pedal: the old voice releases and the key starts anew.
        {"pedal re-strike", 8, 1, 2, 1, "P +60 -60 +60", {60}, {60}},
        {"pedal holds", 8, 1, 2, 1, "P +60 -60 +64", {64}, {60}},  // re-pedal damps 60
        {"pedal holds, no re-pedal", 8, 1, 2, 0, "P +60 -60 +64", {60, 64}, {}},
        {"pedal up, key held", 8, 1, 2, 1, "P +60 +64 -60 p", {64}, {60}},
        {"pedal up, nothing held", 8, 1, 2, 1, "P +60 -60 +64 -64 p", {}, {60, 64}},
        // Keys outside 0..127 skip the per-key tables and otherwise play.
        {"odd keys", 8, 1, 2, 1, "+-5 +300", {-5, 300}, {}},
    };
    for (const Case& c : cases) {
        VoiceManager m;
        preparePatchedPool(m);
        m.poly_ = c.poly;
        m.stack_ = c.stack;
        m.releasePoly_ = c.releasePoly;
        m.repedal_ = static_cast<std::uint8_t>(c.repedal);
        play(m, c.script);
        const auto notes = poolNotes(m);
        EXPECT_EQ(notes.gated, c.gated) << c.name;
        EXPECT_EQ(notes.releasing, c.releasing) << c.name;
    }
}

TEST_F(Alloc, RePedalDampsAndForgetsThePedalNotes) {
    play(vm, "P +60 -60");
    EXPECT_EQ(vm.pedalNotes_, (std::vector<std::int32_t>{60}));
    play(vm, "+64");
    EXPECT_TRUE(vm.pedalNotes_.empty());
    EXPECT_TRUE(vm.voice(0).env1_.damped());  // a fast release, not the patch's own
    EXPECT_EQ(vm.heldKeys_, (std::vector<std::int32_t>{64}));
}

TEST_F(Alloc, ReleasePolyReusesTheOldestReleasingVoice) {
    struct Case {
        const char* name;
        int releasePoly;
        const char* script;
        int newVoice;  // pool index of the last note's voice
    };
    const Case cases[] = {
        // Limit min(7, 2) = 2: with three releasing, the oldest (voice 0) is reused before an idle one.
        {"three releasing", 2, "+40 +41 +42 -40 -41 -42 +43", 0},
        {"two releasing", 2, "+40 +41 -40 -41 +43", 2},
        // A fixed voice count: a re-struck note takes its own releasing voice back.
        {"fixed count, same note", 0, "+40 +41 -40 +40", 0},
        {"release poly, same note", 2, "+40 +41 -40 +40", 2},
    };
    for (const Case& c : cases) {
        VoiceManager m;
        preparePatchedPool(m);
        m.releasePoly_ = c.releasePoly;
        play(m, c.script);
        Voice* newest = nullptr;
        int at = -1;
        for (int i = 0; i < m.poolCount(); ++i)
            if (newest == nullptr || m.voice(i).noteId_ > newest->noteId_) {
                newest = &m.voice(i);
                at = i;
            }
        EXPECT_EQ(at, c.newVoice) << c.name;
        EXPECT_TRUE(VoiceManager::isGated(*newest)) << c.name;
    }
}

TEST_F(Alloc, StealPoliciesChooseTheVictimNote) {
    struct Case {
        int policy;
        std::vector<int> gated;
        int stolen;
    };
    // poly 3 with 72, 48 and 60 held (in that order); a fourth key needs a voice.
    const Case cases[] = {
        {VoiceManager::kStealOld, {48, 60, 84}, 72},
        {VoiceManager::kStealLow, {48, 60, 84}, 72},   // 48 is kept, the oldest of the others goes
        {VoiceManager::kStealHigh, {60, 72, 84}, 48},  // 72 is kept
        {VoiceManager::kStealQuiet, {48, 72, 84}, 60}, // 60 has the lowest envelope level
    };
    for (const Case& c : cases) {
        VoiceManager m;
        preparePatchedPool(m);
        m.poly_ = 3;
        m.stealPolicy_ = c.policy;
        play(m, "+72 +48 +60");
        // 60's envelope settles lower than the others.
        m.forEachVoice([](Voice& v) { v.env1_.setDecay(0.002f); });
        m.voice(2).env1_.setSustain(0.2f);
        play(m, "t +84");
        const auto notes = poolNotes(m);
        EXPECT_EQ(notes.gated, c.gated) << "policy " << c.policy;
        EXPECT_EQ(notes.releasing, std::vector<int>{c.stolen}) << "policy " << c.policy;
    }
}

TEST_F(Alloc, LowAndHighKeepTheirNoteWhileGated) {
    // 48 stays through many notes under LO; 84 under HI.
    for (const int policy : {VoiceManager::kStealLow, VoiceManager::kStealHigh}) {
        VoiceManager m;
        preparePatchedPool(m);
        m.poly_ = 3;
        m.stealPolicy_ = policy;
        const int kept = policy == VoiceManager::kStealLow ? 48 : 84;
        play(m, "+" + std::to_string(kept) + " +60 +72");
        for (int k = 0; k < 6; ++k) {
            play(m, "+" + std::to_string(61 + k));
            const auto notes = poolNotes(m);
            ASSERT_EQ(notes.gated.size(), 3u);
            EXPECT_NE(std::find(notes.gated.begin(), notes.gated.end(), kept), notes.gated.end()) << policy << " " << k;
        }
    }
}

TEST(AllocRules, QuietAndOldTies) {
    using alloc_detail::olderThan;
    using alloc_detail::quieterThan;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float level;
        std::uint64_t id;
        bool have;
        float choiceLevel;
        std::uint64_t choiceId;
        bool replaces;
    };
    const Case cases[] = {
        {0.5f, 9, false, 0.0f, 0, true},  {0.2f, 9, true, 0.5f, 3, true},   {0.5f, 2, true, 0.5f, 3, true},
        {0.5f, 4, true, 0.5f, 3, false},  {0.5f, 3, true, 0.5f, 3, false},  {0.7f, 1, true, 0.5f, 3, false},
        {nan, 1, false, 0.0f, 0, false},  {nan, 1, true, 0.5f, 3, false},   {0.9f, 5, true, nan, 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quieterThan(c.level, c.id, c.have, c.choiceLevel, c.choiceId), c.replaces)
            << c.level << " id " << c.id << " vs " << c.choiceLevel << " id " << c.choiceId;
    // Levels compare in single precision: these two doubles are one float.
    EXPECT_FALSE(quieterThan(static_cast<float>(0.1), 5, true, static_cast<float>(0.1 + 1e-12), 3));
    EXPECT_TRUE(olderThan(2, true, 3));
    EXPECT_FALSE(olderThan(3, true, 3));  // the earlier voice stays
    EXPECT_TRUE(olderThan(7, false, 0));
}

TEST_F(Alloc, QuietTieGoesToTheOlderNote) {
    vm.poly_ = 2;
    vm.stealPolicy_ = VoiceManager::kStealQuiet;
    play(vm, "+60 +64 +67");  // no time passes: both levels are 0
    EXPECT_EQ(poolNotes(vm).gated, (std::vector<int>{64, 67}));
}

TEST_F(Alloc, EnforceVoiceBudgetReleasesWholeNotes) {
    struct Case {
        int stack, poly;
        std::vector<int> gated;
    };
    const Case cases[] = {
        {1, 2, {45, 46}},      // six gated voices, poly 8 -> 2: the two newest notes stay
        {2, 3, {46, 46}},      // whole notes: three voices allowed, one note of two fits
        {1, 8, {41, 42, 43, 44, 45, 46}},
    };
    for (const Case& c : cases) {
        VoiceManager m;
        preparePatchedPool(m);
        m.stack_ = c.stack;
        play(m, c.stack == 1 ? "+41 +42 +43 +44 +45 +46" : "+44 +45 +46");
        m.poly_ = c.poly;
        m.enforceVoiceBudget();
        EXPECT_EQ(poolNotes(m).gated, c.gated) << "stack " << c.stack << " poly " << c.poly;
    }
}

TEST_F(Alloc, NothingAllocatesOnNotesPedalAndBudget) {
    vm.poly_ = 32;
    vm.stack_ = 2;
    for (int k = 0; k < 40; ++k) vm.noteOn(30 + k, 0.8f);  // fills the pool
    test::AllocGuard g;
    for (int k = 0; k < 200; ++k) {
        vm.noteOn(20 + (k * 7) % 90, 0.5f);  // every note-on steals
        if (k % 3 == 0) vm.noteOff(20 + (k * 5) % 90);
        vm.sustainPedal(k % 11 < 5);
    }
    vm.poly_ = 4;
    vm.enforceVoiceBudget();
    EXPECT_EQ(g.count(), 0u);
    EXPECT_LE(poolNotes(vm).gated.size(), 4u);
}

}  // namespace
}  // namespace vn
