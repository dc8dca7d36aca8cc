// The one-position modes (MONO, LEGATO, DUO), divide's sharing of the budget and the channel forms
// of note-on and note-off, played as key scripts on a prepared pool.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_guard.h"
#include "voice_manager.h"
#include "voice_pool_helpers.h"

namespace vn {
namespace {

using test::gatedVoices;
using test::play;
using test::poolNotes;
using test::preparePatchedPool;

// With this mode the cases below expect a glide when the sounding voice moves to another key of
// the phrase, and none for the first note of a phrase.
constexpr std::uint16_t kGlideLegato = 2;

// Each script runs on a fresh pool, and the single gated voice is then compared field by field. A
// script is a row of events: "+60" presses a key, "-60" releases it, and "@0.3" gives the
// velocity, which is 1 when left out.
TEST(MonoModes, KeyScripts) {
    using VM = VoiceManager;
    struct Case {
        const char* name;
        // The priority picks which held key sounds. Under kLow a new higher key stays silent but
        // is remembered, so "+60 t +64 t -60" ends on 64.
        std::uint16_t mode, priority;
        const char* script;  // "t" lets the attacks end, so a retrigger shows as a new attack
        int sounding;        // the note of every gated voice
        // Only the highest key gets this place. In "+48 +60 +55 t -60" the 55 waits unheard
        // between the two outer keys and takes over as the high note when 60 goes.
        int duoHigh;         // the second note in DUO, -1 otherwise
        // Judged by Env 1 standing in its attack stage. In these cases MONO restarts it when the
        // note moves, while LEGATO and DUO let it run on.
        bool retriggered;    // the last event restarted the envelopes
        bool glides;
        float velocity;      // of the sounding voices
    };
    const Case cases[] = {
        {"legato over a held key", VM::kLegato, VM::kLast, "+60 t +64", 64, -1, false, true, 1.0f},
        {"legato back to the held key", VM::kLegato, VM::kLast, "+60 t +64 t -64", 60, -1, false, true, 1.0f},
        {"mono back to the held key", VM::kMono, VM::kLast, "+60@0.3 t +64@0.9 t -64", 60, -1, true, true, 0.3f},
        {"mono low keeps 60", VM::kMono, VM::kLow, "+60 t +64", 60, -1, false, false, 1.0f},
        {"mono low falls to 64", VM::kMono, VM::kLow, "+60 t +64 t -60", 64, -1, true, true, 1.0f},
        {"mono high", VM::kMono, VM::kHigh, "+60 t +64 +62 t -64", 62, -1, true, true, 1.0f},
        {"last: a released inner key", VM::kLegato, VM::kLast, "+60 +64 +67 t -64", 67, -1, false, false, 1.0f},
        {"last: the most recent remaining", VM::kLegato, VM::kLast, "+60 +64 +67 t -64 -67", 60, -1, false, true,
         1.0f},
        {"duo", VM::kDuo, VM::kLast, "+48 t +60", 48, 60, false, false, 1.0f},
        {"duo third key inside", VM::kDuo, VM::kLast, "+48 +60 t +55", 48, 60, false, false, 1.0f},
        {"duo new low key", VM::kDuo, VM::kLast, "+48 +60 t +36", 36, 60, false, true, 1.0f},
        {"duo high released", VM::kDuo, VM::kLast, "+48 +60 +55 t -60", 48, 55, false, false, 1.0f},
    };
    for (const Case& c : cases) {
        VoiceManager vm;
        preparePatchedPool(vm);
        vm.voiceMode_ = c.mode;
        vm.notePriority_ = c.priority;
        // The glide is set on the whole pool, as the test does not assume which voice the
        // allocator will pick.
        vm.forEachVoice([](Voice& v) {
            v.glideMode_ = kGlideLegato;
            v.glideTime_ = 0.01;  // over before the next "t" ends
        });
        play(vm, c.script);
        const auto gated = gatedVoices(vm);
        // One voice is expected even in DUO, which carries its second note in the same voice. The
        // check has to stop the test on failure, because the next line reads the first entry.
        ASSERT_EQ(gated.size(), 1u) << c.name;
        const Voice& v = vm.voice(gated[0]);
        // In DUO this is the low note; the high one is found only in the voice's duoNote_.
        EXPECT_EQ(vm.lastMonoNote_, c.sounding) << c.name;
        EXPECT_EQ(v.note_, c.sounding) << c.name;
        // duoNote_ is read only while duoActive_ is set; otherwise the row's -1 stands for no
        // second note.
        EXPECT_EQ(v.duoActive_ != 0 ? v.duoNote_ : -1, c.duoHigh) << c.name;
        EXPECT_EQ(v.env1_.stage() == Adsr::kAttack, c.retriggered) << c.name;
        EXPECT_EQ(v.glide_.active != 0, c.glides) << c.name;
        EXPECT_FLOAT_EQ(v.velocity_, c.velocity) << c.name;
        EXPECT_TRUE(poolNotes(vm).releasing.empty()) << c.name;  // one phrase, one voice
    }
}

// "P" presses the sustain pedal and "p" lifts it. In the first row the phrase falls back from 64
// to 60 before it ends, which is why the releasing voice carries 60.
TEST(MonoModes, LastKeyReleasedEndsThePhraseUnlessThePedalHoldsIt) {
    struct Case {
        const char* script;
        std::vector<int> gated, releasing;
        // This is -1 once the phrase is over. Under the pedal the phrase goes on without a held
        // key, so it stays at 60.
        int lastMono;
    };
    const Case cases[] = {
        {"+60 +64 -64 -60", {}, {60}, -1},
        {"P +60 -60", {60}, {}, 60},
        {"P +60 -60 p", {}, {60}, -1},
        {"+60 -60 +62", {62}, {}, 62},  // a new phrase takes the phrase's releasing voice back
    };
    for (const Case& c : cases) {
        VoiceManager vm;
        preparePatchedPool(vm);
        vm.voiceMode_ = VoiceManager::kMono;
        play(vm, c.script);
        const auto notes = poolNotes(vm);
        EXPECT_EQ(notes.gated, c.gated) << c.script;
        EXPECT_EQ(notes.releasing, c.releasing) << c.script;
        EXPECT_EQ(vm.lastMonoNote_, c.lastMono) << c.script;
    }
}

// All three voices of the stack must move together from 60 to 67. A voice left behind would show
// as a second note in the gated list.
TEST(MonoModes, StackMovesEveryVoiceOfThePhrase) {
    VoiceManager vm;
    preparePatchedPool(vm);
    vm.voiceMode_ = VoiceManager::kLegato;
    vm.stack_ = 3;
    play(vm, "+60 t +67");
    EXPECT_EQ(poolNotes(vm).gated, (std::vector<int>{67, 67, 67}));
    // Offsets are in semitones: three voices spread evenly over 0.1, which is five cents down,
    // centre and five cents up.
    const double detune[] = {-0.05, 0.0, 0.05};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(vm.voice(i).noteFrac_, detune[i], 1e-12);
}

// With MPE on, the DUO setting is passed over and each key gets its own voice. The expected list
// is in note order, not in the order played.
TEST(MonoModes, DuoUnderMpePlaysAsPoly) {
    VoiceManager vm;
    preparePatchedPool(vm);
    vm.voiceMode_ = VoiceManager::kDuo;
    vm.mpeActive_ = 1;
    play(vm, "+48 +60 +55");
    EXPECT_EQ(poolNotes(vm).gated, (std::vector<int>{48, 55, 60}));
    vm.forEachVoice([](Voice& v) { EXPECT_EQ(v.duoActive_, 0); });
}

// The poly budget is divided among the keys and shared out again whenever a key comes or goes.
// With 8 voices and 3 keys each key gets 2, and the 2 left over go to the first two keys, giving
// 3, 3 and 2. Releasing the middle key brings the others to 4 each.
TEST(Divide, SharesTheBudget) {
    struct Case {
        int poly;
        const char* script;
        std::vector<int> gated;
    };
    const Case cases[] = {
        {8, "+60", std::vector<int>(8, 60)},
        {8, "+60 +64", {60, 60, 60, 60, 64, 64, 64, 64}},
        {8, "+60 +64 +67", {60, 60, 60, 64, 64, 64, 67, 67}},
        {8, "+60 +64 +67 -64", {60, 60, 60, 60, 67, 67, 67, 67}},
        {2, "+60 +64 +67", {64, 67}},  // more keys than voices: the newest keys sound
        {3, "+60 +64 +67 +69", {64, 67, 69}},
        // The pedal keeps 60 in the share, after the held keys.
        {8, "P +60 +64 -60 +67", {60, 60, 64, 64, 64, 67, 67, 67}},
    };
    for (const Case& c : cases) {
        VoiceManager vm;
        preparePatchedPool(vm);
        vm.divide_ = 1;
        vm.repedal_ = 0;
        vm.poly_ = c.poly;
        // In the pedal row the held keys 64 and 67 come first in the sharing and get 3 voices
        // each, so the sustained 60 is left with 2.
        play(vm, c.script);
        EXPECT_EQ(poolNotes(vm).gated, c.gated) << "poly " << c.poly << ": " << c.script;
    }
}

// With one key the share is the whole budget of 8, so this checks how a stack position turns into
// detune and stack value.
TEST(Divide, OneKeySpreadsOverTenCentsAndThenOverThePoly) {
    VoiceManager vm;
    preparePatchedPool(vm);
    vm.divide_ = 1;
    play(vm, "+60@0.4");
    const auto gated = gatedVoices(vm);
    ASSERT_EQ(gated.size(), 8u);
    for (std::size_t j = 0; j < gated.size(); ++j) {
        const Voice& v = vm.voice(gated[j]);
        // Position j runs from 0 to 7 and maps to -0.05 up to +0.05 semitones, so the spread is
        // centred on the key.
        EXPECT_NEAR(v.noteFrac_, (static_cast<double>(j) / 7.0 - 0.5) * 0.1, 1e-12);
        EXPECT_FLOAT_EQ(v.stackValue_, static_cast<float>(j) / 7.0f);
        EXPECT_EQ(v.velocity_, 1.0f);  // divide does not use the key's velocity
        EXPECT_EQ(v.stackPhase_, 0.0);
    }

    // poly 8 -> 3: the budget shrinks and so does the note's share.
    vm.poly_ = 3;
    // Writing poly_ does nothing to voices that already sound. This call applies the smaller
    // budget, and the note goes from 8 gated voices to 3.
    vm.enforceVoiceBudget();
    EXPECT_EQ(poolNotes(vm).gated, (std::vector<int>{60, 60, 60}));
}

// Under MPE the same key can sound once per channel. The list of held keys knows only the key
// number and holds 60 once, so a release has to look at the channel to find its voice.
TEST(ChannelNotes, OneKeyOnTwoChannels) {
    VoiceManager vm;
    preparePatchedPool(vm);
    vm.mpeActive_ = 1;
    vm.noteOn(60, 1.0f, 2);
    vm.noteOn(60, 1.0f, 3);
    EXPECT_EQ(poolNotes(vm).gated, (std::vector<int>{60, 60}));
    EXPECT_EQ(vm.heldKeys_, (std::vector<std::int32_t>{60}));
    // Only the latest channel is kept per key, so this alone cannot identify the older voice on
    // channel 2.
    EXPECT_EQ(vm.noteChannel_[60], 3);
    // The channel applies to the note-on call only and is back at -1 once the call has returned.
    EXPECT_EQ(vm.currentChannel_, -1);

    vm.noteOff(60, 2);  // only channel 2's voice, the key stays held
    // The loop would pass with no voices at all; the count on the next line makes it meaningful.
    for (const int i : gatedVoices(vm)) EXPECT_EQ(vm.voice(i).mpeChannel_, 3);
    EXPECT_EQ(poolNotes(vm).gated.size(), 1u);
    EXPECT_EQ(vm.heldKeys_, (std::vector<std::int32_t>{60}));

    vm.sustainPedal(true);  // the pedal does not hold a channel release
    vm.noteOff(60, 3);
    EXPECT_TRUE(poolNotes(vm).gated.empty());
    // The last channel's release also takes the key out of the held list, even with the pedal
    // down.
    EXPECT_TRUE(vm.heldKeys_.empty());
}

// The phrase has to take back everything that belonged to the key it returns to. After 64 on
// channel 5 ends, the voice must answer to channel 4 again, or the bends of the wrong finger would
// reach it.
TEST(ChannelNotes, MonoFallbackTakesTheKeysChannelAndVelocity) {
    VoiceManager vm;
    preparePatchedPool(vm);
    vm.mpeActive_ = 1;
    vm.voiceMode_ = VoiceManager::kMono;
    vm.noteOn(60, 0.3f, 4);
    vm.noteOn(64, 0.9f, 5);
    ASSERT_EQ(gatedVoices(vm).size(), 1u);
    EXPECT_EQ(vm.voice(gatedVoices(vm)[0]).mpeChannel_, 5);
    vm.noteOff(64, 5);
    // The gated voice is looked up again instead of assuming that the fallback kept the same one.
    const Voice& v = vm.voice(gatedVoices(vm)[0]);
    EXPECT_EQ(v.note_, 60);
    EXPECT_EQ(v.mpeChannel_, 4);
    EXPECT_FLOAT_EQ(v.velocity_, 0.3f);
}

TEST(MonoModes, NothingAllocates) {
    for (const std::uint16_t mode : {VoiceManager::kMono, VoiceManager::kLegato, VoiceManager::kDuo}) {
        VoiceManager vm;
        preparePatchedPool(vm);
        vm.voiceMode_ = mode;
        vm.stack_ = 2;
        // The guard starts after the pool is prepared, so memory taken during preparation is not
        // counted.
        test::AllocGuard g;
        for (int k = 0; k < 100; ++k) {
            // Since 7 and 40 share no factor, 40 steps press 40 different keys. Releases happen on
            // even k and hit even notes only, so the odd keys pile up in the held list and put its
            // reserved space to the test.
            vm.noteOn(40 + (k * 7) % 40, 0.7f);
            if (k % 2 == 0) vm.noteOff(40 + (k * 3) % 40);
        }
        EXPECT_EQ(g.count(), 0u) << "mode " << mode;
    }
    VoiceManager vm;
    preparePatchedPool(vm);
    vm.divide_ = 1;
    vm.mpeActive_ = 1;
    test::AllocGuard g;
    for (int k = 0; k < 100; ++k) {
        // The second run takes the other paths: shares that are redistributed and notes that carry
        // one of 16 channels.
        vm.noteOn(40 + (k * 7) % 40, 0.7f, k % 16);
        if (k % 2 == 0) vm.noteOff(40 + (k * 3) % 40, (k + 1) % 16);
    }
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
}  // namespace vn
