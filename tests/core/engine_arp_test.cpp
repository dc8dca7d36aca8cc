// The engine with its arpeggiators: the block cut at arpeggiator events, the routing of notes by
// the dual mode, seeding from the held keys, the start and stop of arpeggiation, the "Arp" sources
// and the arpeggiator settings of the application pass.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "alloc_guard.h"
#include "capi_instance.h"
#include "engine_params.h"
#include "render_helper.h"
#include "voice_pool_helpers.h"

namespace vn {
namespace {

using test::apply;
using test::Player;
using test::poolNotes;
using test::setParam;

// kArpMode indices (the arpeggiator mode minus one) and kArpDualMode values.
constexpr float kModeUp = 0.0f;
constexpr float kModeAsPlayed = 4.0f;

std::vector<int> activeNotes(const Arpeggiator& arp) {
    std::vector<int> out;
    for (int n = 0; n < 128; ++n)
        if (arp.isActive(n)) out.push_back(n);
    return out;
}

// A 512-sample block with a step boundary at sample 100 and a gate close at 400 renders pieces of
// 100, 300 and 112 samples: the output equals a host that sent the arpeggiator's notes as events
// at those samples.
TEST(EngineArp, BlocksAreCutAtEveryEvent) {
    std::vector<float> arpL, arpR, refL, refR;
    {
        Player p;
        p.set("arp_on", 1.0f);
        p.set("arp_rate_mode", 1.0f);  // FREE
        p.set("arp_hz", 40.0f);        // 1200-sample steps
        p.set("arp_gate", 0.25f);      // gates of 300 samples
        // Blocks of 1100 and 512: the second holds the boundary at 1200 and the gate close at 1500.
        p.render(1612, {{0, 0x90, 60, 100}}, arpL, arpR, 1100);
    }
    {
        Player p;
        p.render(1612, {{0, 0x90, 60, 100}, {300, 0x80, 60, 0}, {1200, 0x90, 60, 100}, {1500, 0x80, 60, 0}}, refL,
                 refR, 1100);
    }
    ASSERT_GT(test::peakOf(refL), 0.0f);
    for (std::size_t i = 0; i < refL.size(); ++i) {
        ASSERT_EQ(arpL[i], refL[i]) << i;
        ASSERT_EQ(arpR[i], refR[i]) << i;
    }
}

TEST(EngineArp, AnEventDueAtTheBlockEndPlaysBeforeTheNextBlock) {
    auto e = test::preparedEngine();
    apply(*e, "arp_on", 1.0f);
    e->noteOn(60, 1.0f);
    e->noteOn(64, 1.0f);
    std::vector<float> out(6000);
    e->render(nullptr, out.data(), 6000);  // the second step falls on the block's end
    EXPECT_EQ(poolNotes(e->voiceManager()).gated, (std::vector<int>{64}));
    EXPECT_EQ(e->arpA().now(), 6000);
}

struct RouteCase {
    const char* name;
    float dual;  // SINGLE, LAYER, SPLIT, PING-PONG
    bool aOn, bOn;
    std::vector<int> toA, toB;
};

class EngineArpRouting : public ::testing::TestWithParam<RouteCase> {};

TEST_P(EngineArpRouting, NotesGoWhereTheDualModeSends) {
    const RouteCase& c = GetParam();
    auto e = test::preparedEngine();
    setParam(*e, "arp_dual_mode", c.dual);
    setParam(*e, "arp_split_key", 60.0f);
    setParam(*e, "arp_on", c.aOn ? 1.0f : 0.0f);
    apply(*e, "arp_b_on", c.bOn ? 1.0f : 0.0f);
    for (int note : {59, 60, 62, 64}) e->noteOnCh(note, 1.0f, 0);
    EXPECT_EQ(activeNotes(e->arpA()), c.toA);
    EXPECT_EQ(activeNotes(e->arpB()), c.toB);
}

const RouteCase kRoutes[] = {
    {"SingleKeepsBOff", 0.0f, true, true, {59, 60, 62, 64}, {}},
    {"Layer", 1.0f, true, true, {59, 60, 62, 64}, {59, 60, 62, 64}},
    {"Split", 2.0f, true, true, {59}, {60, 62, 64}},
    {"PingPong", 3.0f, true, true, {59, 62}, {60, 64}},
    {"SplitWithOnlyA", 2.0f, true, false, {59, 60, 62, 64}, {}},
    {"OnlyB", 1.0f, false, true, {}, {59, 60, 62, 64}},
};

INSTANTIATE_TEST_SUITE_P(DualModes, EngineArpRouting, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<RouteCase>& i) { return std::string(i.param.name); });

TEST(EngineArp, SwitchingOnSeedsTheHeldKeysOldestFirstOncePerKey) {
    auto e = test::preparedEngine();
    e->noteOn(60, 1.0f);
    e->noteOn(64, 0.5f);
    e->noteOn(60, 1.0f);
    e->pedal(true);
    setParam(*e, "arp_mode", kModeAsPlayed);
    apply(*e, "arp_on", 1.0f);

    // The voices let go of the keys; the arpeggiator holds them as the keyboard does.
    VoiceManager& vm = e->voiceManager();
    EXPECT_TRUE(poolNotes(vm).gated.empty());
    EXPECT_TRUE(vm.heldKeys_.empty());
    EXPECT_EQ(vm.sustain_, 0);
    const Arpeggiator& a = e->arpA();
    EXPECT_EQ(a.heldCount(60), 1);  // struck twice, one key
    EXPECT_EQ(a.heldCount(64), 1);
    EXPECT_TRUE(a.pedalHold());
    ArpSnapshot shown;
    a.readDisplay(shown);
    EXPECT_EQ(shown.pattern[0], 60);
    EXPECT_EQ(shown.pattern[1], 64);

    // Switching off with the pedal down: the keys sound again and the pedal holds the voices.
    apply(*e, "arp_on", 0.0f);
    EXPECT_EQ(poolNotes(vm).gated, (std::vector<int>{60, 64}));
    EXPECT_EQ(vm.sustain_, 1);
}

TEST(EngineArp, SplitSeedsEachSideOfTheSplitKey) {
    auto e = test::preparedEngine();
    for (int note : {64, 55, 60}) e->noteOn(note, 1.0f);
    setParam(*e, "arp_dual_mode", 2.0f);
    setParam(*e, "arp_split_key", 60.0f);
    setParam(*e, "arp_b_on", 1.0f);
    apply(*e, "arp_on", 1.0f);
    EXPECT_EQ(activeNotes(e->arpA()), (std::vector<int>{55}));
    EXPECT_EQ(activeNotes(e->arpB()), (std::vector<int>{60, 64}));
}

TEST(EngineArp, SwitchingBOnWhileAPlaysReleasesNoVoice) {
    auto e = test::preparedEngine();
    setParam(*e, "arp_dual_mode", 1.0f);
    apply(*e, "arp_on", 1.0f);
    e->noteOn(60, 1.0f);
    std::vector<float> out(100);
    e->render(nullptr, out.data(), 100);
    apply(*e, "arp_b_on", 1.0f);
    EXPECT_EQ(poolNotes(e->voiceManager()).gated, (std::vector<int>{60}));
    EXPECT_EQ(activeNotes(e->arpA()), (std::vector<int>{60}));
    EXPECT_EQ(activeNotes(e->arpB()), (std::vector<int>{60}));
}

// "Arp Mod" and "Arp Vel" follow A's step; "Arp Gate" stays 1 while A holds a gated note, through a
// tie too.
TEST(EngineArp, ArpSourcesFollowArpeggiatorA) {
    auto e = test::preparedEngine();
    setParam(*e, "arp_seq_mode", 1.0f);
    setParam(*e, "arp_seq_length", 2.0f);
    setParam(*e, "arp_step_action_1", 2.0f);  // TIE
    setParam(*e, "arp_step_gate_1", 0.5f);
    setParam(*e, "arp_step_mod_0", 0.5f);
    setParam(*e, "arp_step_vel_0", 0.5f);
    apply(*e, "arp_on", 1.0f);
    e->noteOn(60, 0.8f);
    struct Check {
        int until;
        float gate, mod;
    };
    std::vector<float> out(12000);
    int pos = 0;
    const Voice& v = e->voiceManager().voice(33);  // every voice, sounding or not
    for (const Check c : {Check{3000, 1, 0.5f}, Check{7000, 1, 0}, Check{9500, 0, 0}}) {
        e->render(nullptr, out.data() + pos, c.until - pos);
        pos = c.until;
        EXPECT_EQ(v.arpGate_, c.gate) << c.until;
        EXPECT_EQ(v.arpMod_, c.mod) << c.until;
    }
    e->render(nullptr, out.data(), 3000);  // the next PLAY step at 12000
    EXPECT_EQ(v.arpGate_, 1.0f);
    EXPECT_FLOAT_EQ(v.arpVel_, 0.4f);
}

TEST(EngineArp, ApplicationPassCarriesTheSettings) {
    auto e = test::preparedEngine();
    const Arpeggiator& a = e->arpA();
    // A deferred write takes effect at the next render, not at the write.
    setParam(*e, "arp_rate", 2.0f);
    EXPECT_EQ(a.rateIndex(), 3);
    std::vector<float> out(16);
    e->render(nullptr, out.data(), 16);
    EXPECT_EQ(a.rateIndex(), 2);

    apply(*e, "tempo", 90.0f);
    EXPECT_EQ(a.tempo(), 90.0);
    EXPECT_EQ(e->arpB().tempo(), 90.0);
    apply(*e, "arp_b_octaves", 3.0f);
    EXPECT_EQ(e->arpB().octaves(), 3);
    apply(*e, "arp_step_ratchet_4", 2.0f);
    EXPECT_EQ(a.seqStep(4).ratchet, 3);
    EXPECT_EQ(a.seqStep(4).gate, 1.0f);  // the parameter's default replaced the initial 0.8

    // Step transpositions round halves away from zero.
    struct Semi {
        float value;
        int semitones;
    };
    for (const Semi s : {Semi{-0.5f, -1}, Semi{0.49f, 0}, Semi{-23.5f, -24}, Semi{2.5f, 3}}) {
        apply(*e, "arp_step_semi_7", s.value);
        EXPECT_EQ(a.seqStep(7).semitones, s.semitones) << s.value;
    }

    // B plays only outside SINGLE.
    apply(*e, "arp_b_on", 1.0f);
    EXPECT_FALSE(e->arpB().on());
    apply(*e, "arp_dual_mode", 1.0f);
    EXPECT_TRUE(e->arpB().on());
    EXPECT_EQ(e->arpB().mode(), Arpeggiator::kUp);
    apply(*e, "arp_b_mode", 12.0f);
    EXPECT_EQ(e->arpB().mode(), Arpeggiator::kPlayedRev);
    apply(*e, "arp_split_key", 72.4f);
    EXPECT_EQ(e->splitKey(), 72);
    EXPECT_EQ(e->arpDualMode(), Engine::kArpLayer);
}

// A key struck twice without a note-off between (two controllers, a sequencer's overlapping notes)
// is one key: its one note-off ends the figure, through either arpeggiator and the step sequencer
// as through the voices, and the tail dies away.
struct RepeatCase {
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
};

// Failures name the case, not its bytes.
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class EngineArpRepeatedKey : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(EngineArpRepeatedKey, OneNoteOffEndsTheFigure) {
    Player p;
    for (const auto& [id, value] : GetParam().settings) p.set(id, value);
    constexpr std::int64_t kOff = 24000, kLength = 96000, kQuietFrom = 84000;  // 0.5 s, 2 s, 1.75 s
    std::vector<float> l, r;
    p.render(kLength, {{0, 0x90, 60, 100}, {4800, 0x90, 60, 100}, {kOff, 0x80, 60, 0}}, l, r);
    ASSERT_GT(test::rmsDb(std::vector<float>(l.begin(), l.begin() + kOff)), -40.0);
    // From 1.25 s after the note-off on, the release (0.15 s) is long over; a stuck figure plays
    // at about -21 dB.
    EXPECT_LT(test::rmsDb(l, kQuietFrom), -90.0);
    EXPECT_LT(test::rmsDb(r, kQuietFrom), -90.0);
}

const RepeatCase kRepeats[] = {
    {"ArpeggiatorA", {{"arp_on", 1.0f}}},
    {"BothLayered", {{"arp_on", 1.0f}, {"arp_b_on", 1.0f}, {"arp_dual_mode", 1.0f}}},
    {"ArpAndSequencer", {{"arp_on", 1.0f}, {"arp_seq_mode", 1.0f}}},
    {"SequencerOnly", {{"arp_on", 1.0f}, {"arp_seq_mode", 2.0f}}},
};

INSTANTIATE_TEST_SUITE_P(Arps, EngineArpRepeatedKey, ::testing::ValuesIn(kRepeats),
                         [](const ::testing::TestParamInfo<RepeatCase>& i) { return std::string(i.param.name); });

// Under latch the released key leaves the chord latched, so the next key starts a new one; and the
// held keys the arpeggiator is seeded from and the voices are replayed from hold it once.
TEST(EngineArp, ARepeatedKeyIsOneKeyForLatchSeedingAndReplay) {
    auto e = test::preparedEngine();
    setParam(*e, "arp_latch", 1.0f);
    apply(*e, "arp_on", 1.0f);
    e->noteOn(60, 1.0f);
    e->noteOn(60, 1.0f);
    e->noteOff(60);
    e->noteOn(64, 1.0f);
    EXPECT_EQ(activeNotes(e->arpA()), (std::vector<int>{64}));
    e->noteOff(64);

    apply(*e, "arp_on", 0.0f);
    e->noteOn(67, 1.0f);
    e->noteOn(67, 1.0f);
    e->noteOff(67);
    apply(*e, "arp_on", 1.0f);  // seeded from the keys still down: none
    EXPECT_TRUE(activeNotes(e->arpA()).empty());
    e->noteOn(67, 1.0f);
    e->noteOn(67, 1.0f);
    e->noteOff(67);
    apply(*e, "arp_on", 0.0f);  // the voices replay the keys still down: none
    EXPECT_TRUE(poolNotes(e->voiceManager()).gated.empty());
}

TEST(EngineArp, ArpeggiatedRenderingAllocatesNothing) {
    Player p;
    p.set("arp_on", 1.0f);
    p.set("arp_mode", kModeUp);
    p.set("arp_ratchet", 4.0f);
    p.set("arp_chance", 0.7f);
    p.set("arp_dual_mode", 3.0f);
    p.set("arp_b_on", 1.0f);
    p.set("arp_b_rate", 5.0f);
    const int swing = vn_param_index(p.handle(), "arp_swing");
    std::vector<float> l(256), r(256);
    vn_note_on(p.handle(), 60, 0.8f);
    vn_render_stereo(p.handle(), l.data(), r.data(), 256);  // warm-up
    test::AllocGuard guard;
    for (int block = 0; block < 200; ++block) {
        vn_set_param_deferred(p.handle(), swing, 0.002f * static_cast<float>(block));
        if (block % 10 == 0) vn_note_on(p.handle(), 48 + block / 10, 0.7f);
        if (block % 10 == 5) vn_note_off(p.handle(), 48 + block / 10);
        vn_render_stereo(p.handle(), l.data(), r.data(), 256);
    }
    vn_set_param_deferred(p.handle(), vn_param_index(p.handle(), "arp_on"), 0.0f);
    vn_render_stereo(p.handle(), l.data(), r.data(), 256);
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
}  // namespace vn
