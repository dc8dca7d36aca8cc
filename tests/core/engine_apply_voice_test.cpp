// The voice application of the sound path: parameter -> voice setting cases, the analogue morph,
// filter slopes and routing, the oscillators' stereo spread, envelope triggers, the HERTZ law, the
// output envelopes and the memory of a patch bay that does not compile.

#include <gtest/gtest.h>

#include <cmath>

#include "engine_params.h"

namespace {

using vn::Voice;
using vn::test::apply;
using vn::test::preparedEngine;
using vn::test::setParam;

// Returns the filter bank of one slot and channel: slot 0 is filter 1 and any other value filter
// 2, channel 0 the main bank and any other the side bank. The side bank is dereferenced before the
// channel is looked at, so bank2_ must point to a bank even when only the main one is wanted.
const vn::FilterBank& bank(const Voice& v, int slot, int channel) {
    const vn::FilterBank& main = slot == 0 ? v.filter1_.bank_ : v.filter2_.bank_;
    const vn::FilterBank& side = slot == 0 ? *v.filter1_.bank2_ : *v.filter2_.bank2_;
    return channel == 0 ? main : side;
}

// One row of the table below: a parameter, the value written to it, and the voice setting expected
// from it. Rows can share an id, either to try several values or to check several settings that
// one parameter drives.
struct Case {
    const char* id;
    float value;
    // A lambda without captures converts to this plain pointer. Returning double lets one type
    // carry flags, small integers and floats without loss.
    double (*read)(const Voice&);
    // Compared exactly, so a float setting needs a float literal: 0.3f widened to double is not
    // 0.3, whereas 0.5 is the same in both.
    double expected;
};

// Each case is written alone on a fresh pass and read back from the voice.
const Case kSoundPath[] = {
    {"osc2_wave", 3.0f, [](const Voice& v) { return double(v.osc_[1].va().wave_); }, 3},
    {"osc2_pw", 0.3f, [](const Voice& v) { return double(v.osc_[1].wt_.pw_); }, 0.3f},
    {"osc4_level", 0.4f, [](const Voice& v) { return double(v.mixer_.gain_[3]); }, 0.4f},
    {"osc1_core", 1.0f, [](const Voice& v) { return double(v.osc_[0].va().core_); }, 1},
    {"osc2_model", 1.0f, [](const Voice& v) { return double(v.osc_[1].model()); }, 1},
    {"osc2_wt_wave", 11.0f, [](const Voice& v) { return double(v.osc_[1].wt_.shape_); }, 11},
    {"osc1_oct", -1.5f, [](const Voice& v) { return double(v.oscOctave_[0]); }, -2},
    {"osc1_semi", -0.5f, [](const Voice& v) { return double(v.oscSemi_[0]); }, -1},
    {"osc1_semi", 0.49f, [](const Voice& v) { return double(v.oscSemi_[0]); }, 0},
    {"osc1_fine", 7.0f, [](const Voice& v) { return v.oscFineCents_[0]; }, 7},
    {"osc1_pwm", -0.5f, [](const Voice& v) { return double(v.pwmDepth_[0]); }, -0.5},
    {"osc1_pw_depth", 0.5f, [](const Voice& v) { return double(v.osc_[0].va().pwDepth_); }, 0.5},
    {"osc1_pw_mode", 1.0f, [](const Voice& v) { return double(v.osc_[0].pwMode_); }, 1},
    {"osc1_pw_dc", 0.3f, [](const Voice& v) { return double(v.osc_[0].pwDc_); }, 0.3f},
    {"osc1_sync", 2.0f, [](const Voice& v) { return double(v.osc_[0].wt_.syncMode_); }, 2},
    {"osc2_sync", 1.0f, [](const Voice& v) { return double(v.oscSync_[1]); }, 1},
    {"osc4_fm", 0.7f, [](const Voice& v) { return v.osc_[3].wt_.fmDepth_; }, 0.7f},
    {"noise_type", 2.0f, [](const Voice& v) { return double(v.noise_.type_); }, 2},
    {"noise_level", 0.3f, [](const Voice& v) { return double(v.noise_.level_); }, 0.3f},
    {"ext_level", 0.4f, [](const Voice& v) { return double(v.mixer_.gain_[6]); }, 0.4f},
    {"shape_curve", 3.0f, [](const Voice& v) { return double(v.shaper1_.curve_); }, 3},
    {"shape_drive", 42.0f, [](const Voice& v) { return v.shaper1_.foldGain_; }, 3.0 * std::atan(1.0)},
    {"shape2_pos", 2.0f, [](const Voice& v) { return double(v.shape2Pos_); }, 2},
    {"cutoff", 1234.0f, [](const Voice& v) { return bank(v, 0, 1).storage_->ladder.cutoff_; }, 1234},
    {"reso", 1.0f, [](const Voice& v) { return double(v.resoBase_[0]); }, 1},
    {"drive2", 3.0f, [](const Voice& v) { return double(bank(v, 1, 1).drive_); }, 3},
    {"filter_morph", 0.3f, [](const Voice& v) { return double(bank(v, 0, 1).storage_->svfOta.morph_); }, 0.3f},
    {"filter_balance", 0.25f, [](const Voice& v) { return double(v.filterMix_.weight2_); }, 0.5},
    {"filter_key_track", 0.5f, [](const Voice& v) { return double(v.filterKeyTrack_[0]); }, 0.5},
    {"filter2_lpg_mode", 2.0f, [](const Voice& v) { return double(bank(v, 1, 1).storage_->lowpassGate.mode_); }, 2},
    {"filter_wasp_variant", 0.0f,
     [](const Voice& v) { return double(bank(v, 0, 1).storage_->waspFilter.variant_); }, 0},
    {"filter_vowel", 0.6f, [](const Voice& v) { return double(bank(v, 0, 1).storage_->formant.vowel_); }, 0.6f},
    {"filter_sk_revision", 1.0f, [](const Voice& v) { return double(bank(v, 0, 0).storage_->sallenKey.revision_); }, 1},
    {"filter2_cem_slope", 1.0f, [](const Voice& v) { return double(bank(v, 1, 1).storage_->cem3320.slope_); }, 1},
    {"filter_thickness", 0.5f, [](const Voice& v) { return double(bank(v, 0, 1).storage_->ladder.thickness_); }, 0.5},
    {"filter_xpander_mode", 14.0f, [](const Voice& v) { return double(bank(v, 0, 1).storage_->xpander.mode_); }, 14},
    {"env_a", 0.2f, [](const Voice& v) { return double(v.env1_.attack()); }, 0.2f},
    {"env3_s", 0.3f, [](const Voice& v) { return double(v.env3_.sustain()); }, 0.3f},
    {"env3_hold", 0.5f, [](const Voice& v) { return double(v.env3_.hold()); }, 0.5},
    {"env2_loop", 1.0f, [](const Voice& v) { return double(v.env2_.loop()); }, 1},
    {"env_to_cutoff", -3.0f, [](const Voice& v) { return double(v.envDepth1_.depth_); }, -3},
    {"filter2_env_src", 3.0f, [](const Voice& v) { return double(v.filterEnvSrc_[1]); }, 2},
    {"filter2_env_src", 3.0f, [](const Voice& v) { return double(v.envDepth2_.select_); }, 1},
    {"outb_level", 1.5f, [](const Voice& v) { return double(v.outLevel_[1]); }, 1.5},
    {"master_pitch_src", 7.0f, [](const Voice& v) { return double(v.masterPitchSrc_); }, 7},
};

TEST(EngineApplyVoice, ParametersReachTheirVoiceSettings) {
    // One engine serves all rows, so settings pile up from row to row. Exact results such as 1234
    // for the cutoff rely on the default engine having no component tolerance, which would scale
    // them per voice.
    auto e = preparedEngine();
    // Some rows pin a conversion and not just a copy: osc1_oct at -1.5 becomes -2 and osc1_semi at
    // -0.5 becomes -1, so halves round away from zero, while 0.49 gives 0. Most filter rows read
    // channel 1, which proves that the pass also writes the side bank.
    for (const Case& c : kSoundPath) {
        apply(*e, c.id, c.value);
        // Voice 9 plays no note, so the settings have to reach idle voices too. EXPECT lets the
        // remaining rows run after a failure, and the message names the row.
        EXPECT_EQ(c.read(e->voiceManager().voice(9)), c.expected) << c.id << " = " << c.value;
    }
}

TEST(EngineApplyVoice, FeedbackReturnAndItsCurve) {
    auto e = preparedEngine();
    setParam(*e, "feedback", 0.5f);
    apply(*e, "feedback_sat", 2.0f);  // TUBE
    const Voice& v = e->voiceManager().voice(0);
    // The level and the curve end in different places: the level is the gain of mixer input 5, and
    // choosing TUBE leaves it at 0.5 and sets only the make-up.
    EXPECT_EQ(v.mixer_.gain_[5], 0.5f);
    EXPECT_EQ(v.feedbackMakeup_, 2.0f);
    apply(*e, "feedback_sat", 0.0f);  // MIXER has no make-up
    EXPECT_EQ(v.feedbackMakeup_, 0.0f);
}

TEST(EngineApplyVoice, BandPass24IsFourPolesWithTheLadderBandPassInBothBanks) {
    auto e = preparedEngine();
    apply(*e, "filter_slope", 9.0f);  // BP 24
    const Voice& v = e->voiceManager().voice(4);
    // Both channels are checked because each bank holds its own ladder; a slope written to one
    // alone would make left and right sound different.
    for (int ch = 0; ch < 2; ++ch) {
        const vn::Ladder& l = bank(v, 0, ch).storage_->ladder;
        EXPECT_EQ(l.poles_, 4);
        EXPECT_FALSE(l.highpass_);
        EXPECT_TRUE(l.bandpass_);
    }
    // Going from band-pass to high-pass must also clear the old flag and drop from four poles to
    // two, so nothing of the previous slope may remain.
    apply(*e, "filter_slope", 5.0f);  // HP 12
    EXPECT_EQ(bank(v, 0, 1).storage_->ladder.poles_, 2);
    EXPECT_TRUE(bank(v, 0, 1).storage_->ladder.highpass_);
    EXPECT_FALSE(bank(v, 0, 1).storage_->ladder.bandpass_);
}

TEST(EngineApplyVoice, APatchedFilter2InputDecidesTheRouting) {
    auto e = preparedEngine();
    const Voice& v = e->voiceManager().voice(0);
    // Routing 3 is a value that none of the patched jacks produces, so each override is visible.
    // NORM comes last in the table to show that the parameter's own choice returns once the jack
    // is free.
    setParam(*e, "filter_routing", 3.0f);  // SPLIT
    const struct {
        float jack;
        int routing;
    } cases[] = {{5.0f, 1}, {1.0f, 2}, {9.0f, 2}, {0.0f, 3}};  // FILT 1, MIX, OSC 1, NORM
    for (const auto& c : cases) {
        apply(*e, "filter2_in", c.jack);
        EXPECT_EQ(v.filterRouting_, c.routing) << "filter2_in " << c.jack;
    }
}

TEST(EngineApplyVoice, StereoSpreadOnlyWhilePlayingIsMonophonic) {
    auto e = preparedEngine();
    const Voice& v = e->voiceManager().voice(12);
    setParam(*e, "osc1_level", 1.0f);
    setParam(*e, "osc3_level", 0.5f);
    setParam(*e, "osc4_level", 0.5f);
    setParam(*e, "voice_spread", 0.5f);
    apply(*e, "poly", 8.0f);  // POLY, 8 voices
    // The spread is already 0.5 here, so zero pans show that the voice mode holds it back, not a
    // missing amount.
    for (float p : v.oscPan_) EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(v.oscSpreadOn_, 0);
    EXPECT_EQ(e->voiceManager().oscSpreadOn_, 0);

    apply(*e, "voice_mode", 1.0f);  // MONO: the three sounding oscillators in slot order
    // The spread of 0.5 scales the places -1, 0 and 1 given to oscillators 1, 3 and 4. Oscillator
    // 2 has no level set, takes no place and stays at 0; counting it would shift the others.
    const float expected[4] = {-0.5f, 0.0f, 0.0f, 0.5f};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v.oscPan_[k], expected[k]) << "osc " << k + 1;
    EXPECT_EQ(v.oscSpreadOn_, 1);
    // The manager keeps a flag of its own, which has to change together with the one in the
    // voices.
    EXPECT_EQ(e->voiceManager().oscSpreadOn_, 1);
}

TEST(EngineApplyVoice, PatchTriggerFollowsTheVoiceMode) {
    auto e = preparedEngine();
    apply(*e, "env2_trigger", 2.0f);  // PATCH
    const Voice& v = e->voiceManager().voice(0);
    const int expected[4] = {0, 1, 1, 1};  // POLY, MONO, LEGATO, DUO
    for (int mode = 0; mode < 4; ++mode) {
        // Only the voice mode is written here, so PATCH cannot be resolved once when the trigger
        // is set: each mode change has to work it out again.
        apply(*e, "voice_mode", float(mode));
        EXPECT_EQ(v.envTriggerMono_[1], expected[mode]) << "voice mode " << mode;
    }
    // The first envelope has a fixed setting. Going back to POLY, which gave 0 for PATCH above,
    // must leave it at 1.
    apply(*e, "env_trigger", 1.0f);  // MONO whatever the voice mode
    apply(*e, "voice_mode", 0.0f);
    EXPECT_EQ(v.envTriggerMono_[0], 1);
}

TEST(EngineApplyVoice, AnalogueLargerAndCapacitorFailure) {
    auto e = preparedEngine();
    setParam(*e, "osc_reset_trim", 0.0f);
    apply(*e, "analog_larger", 1.0f);
    const Voice& v = e->voiceManager().voice(2);
    EXPECT_FLOAT_EQ(v.drift_, 28.0f);
    EXPECT_FLOAT_EQ(v.pitchRand_, 12.0f);
    EXPECT_FLOAT_EQ(v.filterDrift_, 0.75f);
    EXPECT_EQ(v.unitVariance_, 1.0f);
    // The settings are read from different oscillators in turn, which would catch a pass that
    // stops after the first one.
    EXPECT_FLOAT_EQ(v.osc_[0].va().grit_, 0.5f);
    EXPECT_FLOAT_EQ(v.osc_[1].va().sag_, 0.7f);
    EXPECT_FLOAT_EQ(v.osc_[2].va().curve_, 0.6f);
    EXPECT_DOUBLE_EQ(v.resetTimeBase_, 38.0);
    EXPECT_EQ(v.osc_[3].hfTrim_, 0.0);
    EXPECT_FLOAT_EQ(v.osc_[0].va().jitter_, 0.55f);

    // A second engine, because both controls act on the same fields, such as the reset time, sag
    // and jitter. On one engine their effects could mix, and neither 38 nor 60 could be put down
    // to a single control.
    auto f = preparedEngine();
    apply(*f, "bend_cap_fail", 1.0f);
    const Voice& w = f->voiceManager().voice(2);
    EXPECT_DOUBLE_EQ(w.resetTimeBase_, 60.0);
    EXPECT_EQ(w.osc_[0].hfTrim_, 0.0);
    EXPECT_FLOAT_EQ(w.osc_[0].va().sag_, 0.6f);
    EXPECT_FLOAT_EQ(w.osc_[0].va().jitter_, 0.35f);
}

TEST(EngineApplyVoice, ComponentToleranceScalesTheFilterSettingsPerVoice) {
    auto e = preparedEngine();
    setParam(*e, "cutoff", 1000.0f);
    apply(*e, "character_analog", 1.0f);
    for (int i : {0, 1, 40}) {
        const Voice& v = e->voiceManager().voice(i);
        // At 1000 Hz the limit of 20000 would need a tolerance above 20 to matter, so this checks
        // the product of the parameter and the voice's own factor.
        EXPECT_DOUBLE_EQ(bank(v, 0, 0).storage_->ladder.cutoff_, std::min(1000.0 * v.cutoffTolerance_, 20000.0));
        EXPECT_EQ(v.resoBase_[0], e->params().value(e->paramIndex().reso) * v.resonanceTolerance_);
    }
    // Without this the loop could pass with every tolerance at 1, where scaling and not scaling
    // look the same.
    EXPECT_NE(e->voiceManager().voice(0).cutoffTolerance_, e->voiceManager().voice(1).cutoffTolerance_);
}

TEST(EngineApplyVoice, HertzDetuneLaw) {
    auto e = preparedEngine();
    setParam(*e, "osc1_tune_mode", 2.0f);  // HERTZ
    apply(*e, "osc1_tune_amt", -50.0f);
    const Voice& v = e->voiceManager().voice(0);
    // The amount is signed, and -50 reaches -20000 Hz. The tolerance allows for rounding at this
    // end, while an amount of 0 has to give exactly 0, or the oscillator would keep a small
    // offset.
    EXPECT_NEAR(v.oscFixedHz_[0], -20000.0, 1e-6);
    EXPECT_EQ(v.oscTuneUnified_[0], 1);
    apply(*e, "osc1_tune_amt", 0.0f);
    EXPECT_EQ(v.oscFixedHz_[0], 0.0);
}

TEST(EngineApplyVoice, OutputEnvelopesKeepTheirEnvelopeRunning) {
    auto e = preparedEngine();
    const Voice& v = e->voiceManager().voice(0);
    apply(*e, "outa_env", 10.0f);  // Env 3
    EXPECT_EQ(v.vca1EnvSrc_, 10);
    EXPECT_EQ(v.vca1EnvFromSources_, 1);
    // The address is compared, so the voice has to point at its own third envelope and not at that
    // of another voice.
    EXPECT_EQ(v.outEnvA_, &v.env3_);
    EXPECT_EQ(v.altEnvGate_, 1);
    apply(*e, "outa_env", 2.0f);  // Env 2 drives the VCA directly
    EXPECT_EQ(v.vca1EnvFromSources_, 0);
    // Env 2 no longer comes through the sources, yet the pointer still has to follow it; only the
    // setting 1 below clears both the pointer and the gate.
    EXPECT_EQ(v.outEnvA_, &v.env2_);
    apply(*e, "outa_env", 1.0f);
    EXPECT_EQ(v.outEnvA_, nullptr);
    EXPECT_EQ(v.altEnvGate_, 0);
}

TEST(EngineApplyVoice, ABayThatDoesNotCompileStaysRefusedUntilAJackChanges) {
    auto e = preparedEngine();
    const vn::VoiceManager& vm = e->voiceManager();
    // Filter 2 into shape 1 runs backwards; without cable feedback the graph would hold a cycle.
    apply(*e, "shape1_in", 6.0f);  // FILT 2
    apply(*e, "outb_in", 1.0f);     // MIX into VCA 2: fine on its own
    // Each bit is a jack's index in audioJack_: 0 is shape1_in and 5 is outb_in, together 33. The
    // harmless outb_in is included because the bay is refused as a whole.
    const std::uint16_t patched = (1u << 0) | (1u << 5);
    EXPECT_EQ(e->rejectedAudioJacks(), patched);
    // The stored source is one below the parameter, so -1 is NORM, 0 is MIX and 5 is FILT 2.
    for (int i : {0, 63}) EXPECT_EQ(vm.voice(i).audioJack_[0], -1);

    // The cutoff makes a pass run without touching a jack, which shows that the refusal is
    // remembered and not just the result of the last write.
    apply(*e, "cutoff", 900.0f);  // another pass, the same jacks: still refused, still NORM
    EXPECT_EQ(e->rejectedAudioJacks(), patched);
    EXPECT_EQ(vm.voice(5).audioJack_[5], -1);

    apply(*e, "shape1_in", 0.0f);  // a changed jack retries the whole bay
    EXPECT_EQ(e->rejectedAudioJacks(), 0);
    // Nobody wrote outb_in again: its parameter kept MIX during the refusal, and the retry brings
    // it into the voices.
    EXPECT_EQ(vm.voice(5).audioJack_[5], 0);

    apply(*e, "bend_feedback", 1.0f);  // with cable feedback the backward patch is a hop
    // The feedback is switched on first, since it is the jack's change that has the bay compiled
    // again, and by then the backward cable must be allowed.
    apply(*e, "shape1_in", 6.0f);
    EXPECT_EQ(e->rejectedAudioJacks(), 0);
    EXPECT_EQ(vm.voice(5).audioJack_[0], 5);
}

}  // namespace
