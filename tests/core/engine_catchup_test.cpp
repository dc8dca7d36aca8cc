// The parameter catch-up: the conversions, the pass's guard, identical values in every voice of
// the pool, no allocation, and the engine-wide sections (voice manager, route depths, external
// input, body contact, master tuning, the noise output).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "alloc_guard.h"
#include "apply_conversions.h"
#include "engine_params.h"

namespace {

namespace ad = vn::apply_detail;
using vn::test::apply;
using vn::test::preparedEngine;
using vn::test::setParam;

// Reaches the conversions as a value no ordered comparison accepts, so a range check written the
// wrong way round would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The conversions are called directly, without an engine, at the points where neighbouring
// rounding rules give different answers: exact halves, negative values, NaN and values too large
// for an int.
TEST(ApplyConversions, RoundingSwitchesAndSelectors) {
    struct Case {
        float v;
        // The two rules part only below zero. The expected half values fit adding 0.5 and cutting
        // toward zero, so -1.6 becomes -1.1 and then -1; away takes the nearest integer with
        // halves going outward, so -1.6 gives -2 and -23.5 gives -24.
        int half, away;
    };
    // The last two entries pin the edges: NaN becomes 0, and 1e30 is held at 1000000000, since
    // converting such a float to int directly is undefined behaviour.
    const Case rounding[] = {{-0.4f, 0, 0},   {-0.5f, 0, -1}, {-1.6f, -1, -2},   {0.49f, 0, 0},
                             {0.5f, 1, 1},    {2.5f, 3, 3},   {-23.5f, -23, -24}, {kNaN, 0, 0},
                             {1e30f, 1000000000, 1000000000}};
    for (const Case& c : rounding) {
        EXPECT_EQ(ad::roundHalf(c.v), c.half) << c.v;
        EXPECT_EQ(ad::roundAway(c.v), c.away) << c.v;
    }
    // A switch turns on at exactly 0.5, and NaN counts as off.
    EXPECT_TRUE(ad::flag(0.5f));
    EXPECT_FALSE(ad::flag(0.4999f));
    EXPECT_FALSE(ad::flag(kNaN));

    // A four-entry list whose last entry catches the rest.
    const float choices[] = {0.0f, 1.0f, 2.4f, 3.0f, 5.0f, -2.0f};  // round(-1) is 0, round(-2) is -1
    // Rounding comes before the range check: 2.4 picks entry 2, while 5 and -2 (rounded to -1)
    // both lie outside 0..3 and land on the last entry, not on the nearest one.
    const int expected[] = {0, 1, 2, 3, 3, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ad::choiceLastDefault(choices[i], 4), expected[i]) << choices[i];

    // Jack lists: entry 0 is none, then the 50 sources; audio jacks: 0 NORM, then 17 sources.
    EXPECT_EQ(ad::sourceOf(0.0f), -1);
    // The list position is one higher than the source index because entry 0 means none: 1 gives
    // source 0 and 50 gives source 49. A position past the end reads as none (-1) and is not
    // clamped to the last source.
    EXPECT_EQ(ad::sourceOf(1.0f), 0);
    EXPECT_EQ(ad::sourceOf(50.0f), 49);
    EXPECT_EQ(ad::sourceOf(51.0f), -1);
    EXPECT_EQ(ad::jackOf(0.0f), -1);
    EXPECT_EQ(ad::jackOf(5.0f), 4);
    EXPECT_EQ(ad::jackOf(17.0f), 16);
    EXPECT_EQ(ad::jackOf(40.0f), -1);
}

// The hertz points fit 0.01 * (2000001^(x/50) - 1), mirrored for negative x: 50 gives 0.01 *
// 2000000 = 20000, and 25 gives the square root case, about 14.13 Hz. Input beyond 50 is held
// there, so 500 also gives 20000.
TEST(ApplyConversions, HertzLawAndTempo) {
    EXPECT_NEAR(ad::hertzLaw(-50.0f), -20000.0, 1e-6);
    EXPECT_NEAR(ad::hertzLaw(50.0f), 20000.0, 1e-6);
    EXPECT_NEAR(ad::hertzLaw(500.0f), 20000.0, 1e-6);
    EXPECT_EQ(ad::hertzLaw(0.0f), 0.0);
    EXPECT_NEAR(ad::hertzLaw(25.0f), 0.01 * (std::sqrt(2000001.0) - 1.0), 1e-9);

    // Not a positive normal number: 120 bpm; then 1..1000.
    const float bad[] = {kNaN, 0.0f, -5.0f, std::numeric_limits<float>::denorm_min(), kInf};
    // The validity check has to come before the clamp: infinity would otherwise end at 1000 and
    // the denormal at 1, where both must give 120. The valid but small 0.5 below is clamped to 1.
    for (float t : bad) EXPECT_EQ(ad::arpTempo(t), 120.0) << t;
    EXPECT_EQ(ad::arpTempo(0.5f), 1.0);
    EXPECT_EQ(ad::arpTempo(2000.0f), 1000.0);
    EXPECT_EQ(ad::arpTempo(140.0f), 140.0);
}

// The pass compares the generation it last applied with the parameters' value generation and
// returns early when they match. A planted gain that no parameter holds shows whether the pass
// ran: it survives an early return and is overwritten by a real pass.
TEST(EngineCatchUp, SecondCatchUpWithoutWriteReturnsAtTheGuard) {
    auto e = preparedEngine();
    // apply leaves the engine caught up, whereas setParam alone leaves the write pending until
    // catchUpParams or a note-on.
    apply(*e, "osc1_level", 0.7f);
    EXPECT_EQ(e->appliedGen(), static_cast<std::int64_t>(e->params().valueGen()));

    // A field only the pass writes: left alone while nothing changed, restored by the next change.
    vn::Voice& v = e->voiceManager().voice(5);
    // 0.123 differs from the 0.7 held by osc1_level, so the next full pass cannot leave it in
    // place unnoticed.
    v.mixer_.gain_[0] = 0.123f;
    e->catchUpParams();
    EXPECT_EQ(v.mixer_.gain_[0], 0.123f);
    setParam(*e, "osc1_level", 0.7f);  // the same value: stamped, not a change
    e->catchUpParams();
    EXPECT_EQ(v.mixer_.gain_[0], 0.123f);
    // The changed parameter belongs to another oscillator, yet the gain returns to 0.7: a pass
    // re-applies settings beyond the one that changed.
    apply(*e, "osc2_fine", 3.0f);
    EXPECT_EQ(v.mixer_.gain_[0], 0.7f);

    // A quality write alone keeps the pass current: nothing is re-applied.
    v.mixer_.gain_[0] = 0.123f;
    // Written by index through the engine. The planted gain must survive, so a quality change must
    // not make the pass look out of date.
    e->setParam(e->paramIndex().shaperQuality, 3.0f);
    e->catchUpParams();
    EXPECT_EQ(v.mixer_.gain_[0], 0.123f);
}

// Settings a voice takes from the parameters alone (nothing from its pool index or its note).
std::vector<double> settingsOf(const vn::Voice& v) {
    // Everything is widened to double so that enums, integers and floats fit one vector and
    // compare with a single ==. Both conversions are exact here, so equality means equal settings,
    // not nearly equal ones. A new setting that voices take from the parameters needs an entry
    // here to be covered.
    std::vector<double> s;
    for (int k = 0; k < 8; ++k) s.push_back(v.mixer_.gain_[k]);
    s.push_back(v.mixer_.crosstalk_);
    s.push_back(v.mixer_.warmth_);
    for (const auto& o : v.osc_) {
        s.insert(s.end(), {double(o.va().wave_), o.pw_, double(o.va().core_), o.rolloffCoef_, double(o.model()),
                           double(o.wt_.shape_), o.fmDepth_, o.va().pwDepth_, o.hfTrim_, o.va().jitter_, o.va().curve_,
                           double(o.freeRun_), double(o.va().syncMode_), o.va().pull_});
    }
    for (int k = 0; k < 4; ++k)
        s.insert(s.end(), {double(v.oscOctave_[k]), double(v.oscSemi_[k]), v.oscFineCents_[k], v.oscFixedHz_[k],
                           v.oscPan_[k], v.pwmDepth_[k]});
    // Each filter has two banks, the second held through a pointer. It is dereferenced below
    // without a check, so both second banks must exist whatever slope is selected.
    const vn::FilterBank* banks[] = {&v.filter1_.bank_, v.filter1_.bank2_.get(), &v.filter2_.bank_,
                                     v.filter2_.bank2_.get()};
    // The ladder, OTA and Xpander settings are read from every bank whichever model it runs, so a
    // pass that updated only some voices' unselected models would show up as a difference.
    for (const vn::FilterBank* b : banks)
        s.insert(s.end(), {double(b->model_), b->storage_->ladder.cutoff_, double(b->storage_->ladder.poles_),
                           double(b->storage_->ladder.quality_), b->drive_, b->storage_->svfOta.morph_,
                           double(b->storage_->xpander.mode_)});
    for (int e = 0; e < 3; ++e) {
        for (int k = 0; k < 4; ++k) s.push_back(v.envBase_[e][k]);
        s.insert(s.end(), {v.envelope(e).attack(), v.envelope(e).punch(), double(v.envelope(e).personality())});
    }
    for (int k = 0; k < 3; ++k)
        s.insert(s.end(), {double(v.lfo(k).shape()), v.lfo(k).smooth(), v.lfo(k).analog(), v.lfoSpread_[k],
                           v.lfoKeyTrack_[k], double(v.lfoTuneMode_[k]), v.lfoFixedHz_[k]});
    // Arrays are sampled at the entry that the pool test writes, for example macro_[2] for macro3
    // and envTriggerMono_[1] for env2_trigger.
    s.insert(s.end(), {v.shaper1_.drive_, v.shaper1_.foldGain_, v.shaper2_.mix_, double(v.shape2Pos_),
                       v.ringMod_.vl_, v.ringMod_.gainA_, v.sampleHold_.phaseInc_, v.slew1_.riseCoef_,
                       v.ramp2_.downStep_, v.patchVca1_.expRangeDb_, double(v.combiner_.mode_), v.combiner_.blend_,
                       v.starveCents_, v.contactVcaDepth_, v.glitch_, v.bridge_, v.drift_, v.glideTime_,
                       double(v.glideMode_), v.macro_[2], double(v.mapSource_), double(v.shInputSrc_),
                       double(v.filterRouting_), double(v.audioJack_[0]), double(v.vca1EnvSrc_), v.outLevel_[1],
                       v.tempoBpm_, v.bendRange_, v.masterPitchDepth_, double(v.envTriggerMono_[1])});
    return s;
}

// The order matters: all the calls that must leave the write pending come first, because the valid
// note-on at the end consumes it.
TEST(EngineCatchUp, NoteOnCatchesUpAndTheOtherPerformanceCallsDoNot) {
    auto e = preparedEngine();
    e->catchUpParams();
    setParam(*e, "osc1_level", 0.3f);  // deferred: effective at the next render or note-on
    // Evaluated afresh at each call, so it sees the state before and after the note-on.
    const auto pending = [&] { return e->appliedGen() != static_cast<std::int64_t>(e->params().valueGen()); };
    e->noteOff(60);
    e->pedal(true);
    e->setPitchBend(0.5f);
    e->midiControlChange(0, 1, 64);
    e->midiPitchBend(0, 100);
    e->midiChannelPressure(0, 30);
    // MIDI notes run from 0 to 127, so 128 is rejected before the catch-up is reached.
    e->noteOn(128, 1.0f);  // no note: no catch-up either
    EXPECT_TRUE(pending());
    e->noteOn(60, 1.0f);
    EXPECT_FALSE(pending());
    // Voice 33 is looked at because a single note does not need it: the catch-up fills the whole
    // pool, not just the voice that starts.
    EXPECT_EQ(e->voiceManager().voice(33).mixer_.gain_[0], 0.3f);
}

// Sounding and idle voices must receive identical settings, since an idle voice may be started
// later without another parameter write.
TEST(EngineCatchUp, EveryVoiceOfThePoolTakesTheSameValues) {
    auto e = preparedEngine();
    vn::VoiceManager& vm = e->voiceManager();
    // Started directly on the voice, bypassing the manager's allocation, so that index 3 is
    // certain to be the sounding one.
    vm.voice(3).noteOn(60, 0.8f, 0.0, 1);  // one sounding voice among idle ones
    const struct {
        const char* id;
        float value;
    } writes[] = {{"osc2_level", 0.6f},    {"osc3_wave", 1.0f},       {"osc1_core", 1.0f},
                  {"osc4_rolloff", 0.4f},  {"osc2_model", 1.0f},      {"osc2_wt_wave", 7.0f},
                  {"osc3_oct", -1.0f},     {"osc1_tune_mode", 2.0f},  {"osc1_tune_amt", 20.0f},
                  {"osc1_fm", 0.3f},       {"osc2_phase_mode", 1.0f}, {"filter_model", 6.0f},
                  {"cutoff", 2500.0f},     {"filter2_slope", 5.0f},   {"filter_xpander_mode", 9.0f},
                  {"env2_a", 0.3f},        {"env3_punch", -0.4f},     {"env_personality", 1.0f},
                  {"lfo2_shape", 4.0f},    {"lfo3_smooth", 0.2f},     {"lfo_analog", 0.5f},
                  {"lfo2_spread", 0.5f},   {"lfo3_key_track", 0.5f},  {"shape_drive", 12.0f},
                  {"shape2_mix", 0.4f},    {"shape2_pos", 2.0f},      {"ring_diode_vl", 0.1f},
                  {"ring_imbalance", 0.3f}, {"sh_rate", 7.0f},        {"slew1_rise", 0.25f},
                  {"ramp2_down", 1.5f},    {"vca1_exp_range", 60.0f}, {"comb_mode", 4.0f},
                  {"comb_blend", 0.2f},    {"bend_starve", 0.3f},     {"bend_contact", 0.4f},
                  {"bend_contact_node", 2.0f}, {"bend_glitch", 0.2f}, {"bend_bridge", 0.6f},
                  {"bend_pull", 0.5f},     {"slop", 10.0f},           {"glide_mode", 1.0f},
                  {"glide_time", 0.4f},    {"macro3", 0.9f},          {"map_source", 4.0f},
                  {"sh_input", 2.0f},      {"filter_routing", 2.0f},  {"shape1_in", 3.0f},
                  {"outa_env", 10.0f},     {"outb_level", 0.5f},      {"character_warmth", 0.3f},
                  {"bend_crosstalk", 0.5f}, {"tempo", 90.0f},         {"pitch_bend_range", 7.0f},
                  {"master_pitch_depth", 2.0f}, {"env2_trigger", 1.0f}, {"voice_mode", 1.0f},
                  {"filter1_quality", 5.0f}};
    // All values are written first and applied by one pass, so settings that depend on each other
    // are computed from the final set.
    for (const auto& w : writes) setParam(*e, w.id, w.value);
    e->catchUpParams();

    const std::vector<double> first = settingsOf(vm.voice(0));
    // Index 3 is the sounding voice; the others sample the middle and the end of the pool of 64.
    for (int i : {3, 31, 62, 63}) EXPECT_EQ(settingsOf(vm.voice(i)), first) << "voice " << i;
    // And the values are the ones written, not the defaults.
    EXPECT_EQ(vm.voice(63).mixer_.gain_[1], 0.6f);
    // Equal voices alone would also pass if the writes were ignored, hence these checks against
    // filter_model 6 and the oscillator 2 level.
    EXPECT_EQ(vm.voice(63).filter1_.bank_.model_, vn::FilterBank::Model::Xpander);
    EXPECT_EQ(vm.voice(63).osc_[3].va().pull_, 0.0);  // oscillator 4 is never pulled
}

// The catch-up can run from a note-on or a render, where a heap allocation could stall the audio
// thread.
TEST(EngineCatchUp, AFullPassAllocatesNothing) {
    auto e = preparedEngine();
    // The first pass runs before the guard exists, so only later passes are counted.
    e->catchUpParams();
    const struct {
        const char* id;
        float value;
    } writes[] = {{"filter_model", 8.0f},  {"filter2_in", 5.0f}, {"shape1_in", 7.0f}, {"osc1_sync", 2.0f},
                  {"osc2_fm_in", 4.0f},    {"voice_mode", 1.0f}, {"voice_spread", 0.5f}, {"osc2_level", 1.0f},
                  {"bend_feedback", 1.0f}, {"ext_route", 1.0f},  {"env_follow_attack", 0.2f}, {"outb_level", 1.0f},
                  {"lfo2_tune_mode", 2.0f}, {"tuning_semis", 3.0f}, {"filter1_quality", 4.0f}};
    vn::test::AllocGuard g;
    // A catch-up after each write gives fifteen separate passes, so every listed change goes
    // through the pass on its own. The guard also covers setParam and its lookup by id.
    for (const auto& w : writes) {
        setParam(*e, w.id, w.value);
        e->catchUpParams();
    }
    EXPECT_EQ(g.count(), 0u);
}

// Route slots count from 0 and parameter ids from 1: slot 2 takes its depth from mod3_depth. The
// slot holds a handle that the pool's find turns into the route's position.
TEST(EngineCatchUp, RouteDepthsTakeTheirSlotsParameter) {
    auto e = preparedEngine();
    ASSERT_TRUE(e->setModRoute(vn::ModSource::Lfo1, vn::ModDestination::Osc1Pitch, 2));
    apply(*e, "mod3_depth", 4.0f);
    const vn::ModMatrix& pool = e->voiceManager().modMatrix();
    const vn::ModMatrix::Route& r = pool.route(pool.find(e->routeSlots()[2]));
    EXPECT_EQ(r.depth, 4.0f);
    // The pass must refresh the stored product along with the depth: 4 * 1.6 = 6.4.
    EXPECT_EQ(r.scaledDepth, 4.0f * 1.6f);  // the destination's scale
    // The depth of an empty slot changes no route.
    apply(*e, "mod4_depth", 9.0f);
    EXPECT_EQ(pool.route(pool.find(e->routeSlots()[2])).depth, 4.0f);
}

// One engine is used throughout, so each setting stays in force for the cases and steps after it.
TEST(EngineCatchUp, VoiceManagerSettings) {
    auto e = preparedEngine();
    vn::VoiceManager& vm = e->voiceManager();
    const struct {
        const char* id;
        float value;
        // Lambdas without captures convert to plain function pointers, which lets each row carry
        // its own reader and compare every field type as a double.
        double (*read)(const vn::VoiceManager&);
        double expected;
    } cases[] = {
        {"poly", 12.4f, [](const vn::VoiceManager& m) { return double(m.poly_); }, 12},
        {"stack", 3.5f, [](const vn::VoiceManager& m) { return double(m.stack_); }, 4},
        {"voice_pan", -0.25f, [](const vn::VoiceManager& m) { return double(m.voicePan_); }, -0.25},
        {"note_priority", 2.0f, [](const vn::VoiceManager& m) { return double(m.notePriority_); }, 2},
        {"release_poly", 5.0f, [](const vn::VoiceManager& m) { return double(m.releasePoly_); }, 5},
        {"divide", 0.5f, [](const vn::VoiceManager& m) { return double(m.divide_); }, 1},
        {"repedal", 0.4f, [](const vn::VoiceManager& m) { return double(m.repedal_); }, 0},
        {"map_mode", 3.0f, [](const vn::VoiceManager& m) { return double(m.mapGen_.mode); }, 3},
        {"map_steps", 16.0f, [](const vn::VoiceManager& m) { return double(m.mapGen_.steps); }, 16},
        {"map_v5", -0.5f, [](const vn::VoiceManager& m) { return double(m.mapGen_.values[4]); }, -0.5},
        {"stack_tune_3", -7.0f, [](const vn::VoiceManager& m) { return m.stackTunes_[2]; }, -7},
        {"stack_tune_3", -7.0f, [](const vn::VoiceManager& m) { return double(m.customStackTune_); }, 1},
        {"outa_pan", 0.5f, [](const vn::VoiceManager& m) { return double(m.outAPan_); }, 0.5},
        {"outb_level", 0.5f, [](const vn::VoiceManager& m) { return double(m.outBOn_); }, 1},
        {"outb_fx_bus", 1.0f, [](const vn::VoiceManager& m) { return double(m.outBBus_); }, 1},
    };
    for (const auto& c : cases) {
        apply(*e, c.id, c.value);
        EXPECT_EQ(c.read(vm), c.expected) << c.id;
    }

    // A smaller polyphony releases whole notes at once.
    setParam(*e, "stack", 1.0f);
    apply(*e, "poly", 8.0f);
    for (int n = 0; n < 8; ++n) e->noteOn(60 + n, 1.0f);
    const auto gated = [&] {
        int g = 0;
        for (int i = 0; i < vm.poolCount(); ++i) g += vn::VoiceManager::isGated(vm.voice(i)) ? 1 : 0;
        return g;
    };
    ASSERT_EQ(gated(), 8);
    // The surplus notes are released inside the pass itself; nothing is rendered before the count.
    apply(*e, "poly", 3.0f);
    EXPECT_EQ(gated(), 3);

    // Leaving DUO drops every voice's second note.
    apply(*e, "voice_mode", 3.0f);
    // The second note is planted directly on a voice while mode 3 (DUO) is active, so the drop
    // must reach voices that the manager did not start that way.
    vn::Voice& v = vm.voice(10);
    v.setDuoHighNote(72, 0.0, false);
    ASSERT_EQ(v.duoActive_, 1);
    apply(*e, "voice_mode", 1.0f);
    EXPECT_EQ(v.duoActive_, 0);
    EXPECT_EQ(v.duoNote_, -1);
    // The second oscillator pitch falls back to the main one, so nothing is left tuned to note 72.
    EXPECT_EQ(v.duoBaseHz_, v.baseHz_);
}

// Gain is in decibels, 10^(dB/20): 6 dB gives about 1.995 and 48 dB gives 10^2.4, about 251.19.
// Zero must give exactly 1 so that the input passes unscaled.
TEST(EngineCatchUp, ExternalInputAndFollower) {
    auto e = preparedEngine();
    vn::VoiceManager& vm = e->voiceManager();
    apply(*e, "ext_gain", 6.0f);
    EXPECT_FLOAT_EQ(vm.extGain_, 1.9952623f);
    apply(*e, "ext_gain", 48.0f);
    EXPECT_FLOAT_EQ(vm.extGain_, 251.18864f);
    apply(*e, "ext_gain", 0.0f);
    EXPECT_EQ(vm.extGain_, 1.0f);  // exactly

    apply(*e, "env_follow_attack", 0.01f);
    apply(*e, "env_follow_release", 0.5f);
    // Must match the rate the engine was prepared with. The coefficients are one-pole steps, 1 -
    // exp(-1/(seconds * rate)): 0.01 s is 480 samples, giving about 0.00208.
    const double r = 48000.0;
    // The time is widened from 0.01f, not written as the double 0.01, because the two differ
    // slightly and the comparison is exact.
    EXPECT_EQ(vm.followCoefficients_[0], static_cast<float>(1.0 - std::exp(-1.0 / (double(0.01f) * r))));
    EXPECT_EQ(vm.followCoefficients_[1], static_cast<float>(1.0 - std::exp(-1.0 / (0.5 * r))));
    EXPECT_EQ(vm.followCoefficients_[3], static_cast<float>(1.0 - std::exp(-1.0 / (2.0 * r))));

    // Route OFF clears the follower's running state.
    apply(*e, "ext_route", 1.0f);
    // Planted after the route is on. Writing 1 and then 0 guarantees a real change, as an equal
    // value would not start a pass.
    vm.followFast_ = vm.followSlow_ = vm.followerValue_ = 0.5f;
    apply(*e, "ext_route", 0.0f);
    EXPECT_EQ(vm.followFast_, 0.0f);
    EXPECT_EQ(vm.followerValue_, 0.0f);
}

// Switching contact off also resets the hum's phase and its stored ticks, so a later switch-on
// starts from zero and not from a stale position.
TEST(EngineCatchUp, BodyContactSwitchesTheHum) {
    auto e = preparedEngine();
    vn::VoiceManager& vm = e->voiceManager();
    apply(*e, "bend_contact", 0.5f);
    EXPECT_EQ(vm.contactOn_, 1);
    vm.humPhase_ = 0.3;
    vm.humTicks_ = {0.2f, 0.1f};
    apply(*e, "bend_contact", 0.0f);
    EXPECT_EQ(vm.contactOn_, 0);
    EXPECT_EQ(vm.humPhase_, 0.0);
    EXPECT_EQ(vm.humTicks_[0], 0.0f);
}

// Semitones are rounded before the octaves are added: 0.5 becomes 1, and -12 + 1 = -11. Rounding
// the sum -11.5 away from zero would give -12. Cents keep their fraction.
TEST(EngineCatchUp, MasterTransposeRoundsHalvesAwayFromZero) {
    auto e = preparedEngine();
    setParam(*e, "tuning_octaves", -1.0f);
    setParam(*e, "tuning_semis", 0.5f);
    setParam(*e, "tuning_cents", 12.5f);
    e->catchUpParams();
    EXPECT_EQ(e->voiceManager().masterTranspose_, -11);
    EXPECT_EQ(e->voiceManager().masterFineTune_, 12.5);
    // Each voice holds its own copy of the tuning, so both ends of the pool are checked as well as
    // the manager.
    for (int i : {0, 63}) {
        EXPECT_EQ(e->voiceManager().voice(i).masterTranspose_, -11);
        EXPECT_EQ(e->voiceManager().voice(i).masterFineCents_, 12.5);
    }
}

// Choosing noise as the sample-and-hold input is enough to count as patched, even without a
// modulation route. The mixer's noise gain then drops to 0 and must return to its parameter value
// once the selection goes back to 0.
TEST(EngineCatchUp, PatchedNoiseLeavesTheMix) {
    auto e = preparedEngine();
    vn::Voice& v = e->voiceManager().voice(7);
    EXPECT_EQ(v.mixer_.gain_[4], 1.0f);
    apply(*e, "sh_input", 18.0f);  // Noise, with no route from it
    EXPECT_TRUE(e->noiseOutPatched());
    EXPECT_EQ(v.mixer_.gain_[4], 0.0f);
    apply(*e, "sh_input", 0.0f);
    EXPECT_EQ(v.mixer_.gain_[4], 1.0f);
}

TEST(EngineCatchUp, TempoAndPerformanceState) {
    auto e = preparedEngine();
    EXPECT_EQ(e->tempoBpm(), 120.0);
    apply(*e, "tempo", 140.0f);
    EXPECT_EQ(e->tempoBpm(), 140.0);
    EXPECT_EQ(e->voiceManager().voice(0).tempoBpm_, 140.0);

    // The performance state reaches every voice: the engine's resting values here.
    vn::Voice& v = e->voiceManager().voice(20);
    // These planted values contradict the engine's resting state of centred bend and released
    // pedal, so they vanish only if the call really writes to this voice. It is called directly,
    // with no parameter change involved.
    v.bendPos_ = 0.5f;
    v.sustainDown_ = 1;
    e->applyPerformanceState();
    EXPECT_EQ(v.bendPos_, 0.0f);
    EXPECT_EQ(v.sustainDown_, 0);
}

}  // namespace
