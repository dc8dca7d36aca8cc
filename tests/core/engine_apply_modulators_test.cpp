// The voice application of the modulators and circuit bends: LFO phase, analogue stage, rates and
// key follow; power starve, body contact, pull, clock bend and singing; glide; ring modulator,
// lags, patch VCAs, sample-and-hold and the combiner.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_params.h"
#include "lfo_test_access.h"

namespace {

using vn::Voice;
using vn::test::apply;
using vn::test::preparedEngine;
using vn::test::setParam;

// Expected step per sample for a slew whose rise time is zero. EXPECT_EQ can check it because
// infinity compares equal to itself, which a tolerance check could not do with a difference of
// infinities.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(EngineApplyModulators, LfoPhaseMovesOnlyAFreeRunningLfo) {
    auto e = preparedEngine();
    // setParam only writes a value, while apply writes one and runs the application pass, so in
    // these tests the settings that belong together are staged first and the last one is applied.
    Voice& v = e->voiceManager().voice(3);
    apply(*e, "lfo_phase_mode", 1.0f);  // FREE
    v.lfo(0).setPhase(0.85);
    apply(*e, "lfo_phase", 0.3f);
    // The tolerance covers the float parameter: 0.3f is about 1.2e-8 above 0.3, so the double
    // phase lands beside 0.15 and not on it.
    EXPECT_NEAR(v.lfo(0).phase(), 0.15, 1e-7);  // 0.85 + 0.3, wrapped
    EXPECT_EQ(v.lfoStartPhase_[0], 0.3f);

    apply(*e, "lfo2_phase_mode", 0.0f);  // GATE: only the start phase changes
    v.lfo(1).setPhase(0.4);
    apply(*e, "lfo2_phase", 0.3f);
    // Compared exactly, because a gated LFO must not be moved at all.
    EXPECT_EQ(v.lfo(1).phase(), 0.4);
    EXPECT_EQ(v.lfoStartPhase_[1], 0.3f);
}

TEST(EngineApplyModulators, LfoAnalogStageAt48k) {
    auto e = preparedEngine(24000.0);  // factor 2: the voices run at 48 kHz
    ASSERT_EQ(e->voiceManager().context().rate, 48000.0);
    const vn::Lfo& l = e->voiceManager().voice(0).lfo(0);
    apply(*e, "lfo_analog", 1.0f);
    // Both constants depend on the voice rate, which is why the rate is asserted first. The
    // coefficient 1 - exp(-1/24) has a time constant of 24 samples, 0.5 ms at 48 kHz.
    EXPECT_DOUBLE_EQ(vn::LfoTestAccess::analogStep(l), 2.0 / 96.0);
    EXPECT_DOUBLE_EQ(vn::LfoTestAccess::analogCoef(l), 1.0 - std::exp(-1.0 / 24.0));
    EXPECT_NE(l.skew(), 0.5);  // the duty pair comes from the LFO's seed

    // Switching off has to restore the exact neutral values. The duty pair is seeded, so any
    // remnant would leave this LFO's skew off 0.5.
    apply(*e, "lfo_analog", 0.0f);
    EXPECT_EQ(l.skew(), 0.5);
    EXPECT_EQ(vn::LfoTestAccess::analogStep(l), 0.0);
    EXPECT_EQ(vn::LfoTestAccess::analogCoef(l), 0.0);
}

TEST(EngineApplyModulators, LfoShapesRatesAndKeyFollow) {
    auto e = preparedEngine();
    Voice& v = e->voiceManager().voice(0);
    // Square comes first so that the return to sine is a real change and cannot pass on the value
    // the LFO started with.
    apply(*e, "lfo2_shape", 4.0f);
    EXPECT_EQ(v.lfo(1).shape(), vn::Lfo::kSquare);
    apply(*e, "lfo2_shape", 0.0f);
    EXPECT_EQ(v.lfo(1).shape(), vn::Lfo::kSine);

    setParam(*e, "lfo2_tune_mode", 2.0f);  // HERTZ
    apply(*e, "lfo2_tune_amt", 50.0f);
    EXPECT_NEAR(v.lfo(1).hz(), 20000.0, 1e-6);

    // Key follow of LFO 3 adds its section to the per-sample work; once nothing follows or routes
    // the rate any more, an LFO still marked takes its base rate back.
    apply(*e, "lfo3_key_track", 0.5f);
    EXPECT_NE(v.patchSurfaceRun_ & (1u << 14), 0u);
    // The mark and the 99 Hz are planted by hand, as a modulated rate would leave them. Without
    // them the rate check below would pass even if the pass restored nothing.
    v.destModulated_[toIndex(vn::ModDestination::Lfo3Rate)] = 1;
    v.lfo(2).setHz(99.0);
    apply(*e, "lfo3_key_track", 0.0f);
    EXPECT_EQ(v.patchSurfaceRunAny_, 0);
    EXPECT_EQ(v.destModulated_[toIndex(vn::ModDestination::Lfo3Rate)], 0);
    EXPECT_EQ(v.lfo(2).hz(), v.lfoBaseHz_[2]);
}

TEST(EngineApplyModulators, PowerStarveOnlyOnAChange) {
    auto e = preparedEngine();
    Voice& v = e->voiceManager().voice(6);
    apply(*e, "bend_starve", 0.5f);
    EXPECT_EQ(v.starveCents_, -75.0);
    EXPECT_FLOAT_EQ(v.starveOutScale_, 0.7f);
    EXPECT_EQ(v.starveTimeScale_, 2.0f);
    EXPECT_EQ(v.starveCutoffOct_, -0.75);
    EXPECT_EQ(v.env1_.timeScale(), 2.0);  // the note's velocity re-applied with the stretch

    // A marker value that the pass would not produce: if the unchanged starve amount were applied
    // again, the time scale would return to 2. The write to osc2_fine gives the pass something
    // else to do.
    v.env1_.setTimeScale(5.0);
    setParam(*e, "bend_starve", 0.5f);  // unchanged amount, in a pass that runs
    apply(*e, "osc2_fine", 1.0f);
    EXPECT_EQ(v.env1_.timeScale(), 5.0);
}

TEST(EngineApplyModulators, BodyContactPullAndClockBend) {
    auto e = preparedEngine();
    Voice& v = e->voiceManager().voice(1);
    setParam(*e, "bend_contact_node", 2.0f);  // VCA
    apply(*e, "bend_contact", 1.0f);
    // The contact acts on the chosen node alone, so with the VCA selected the pitch and cutoff
    // depths have to be exactly zero, not just small.
    EXPECT_FLOAT_EQ(v.contactVcaDepth_, 0.03f);
    EXPECT_EQ(v.contactPitchDepth_, 0.0);
    EXPECT_EQ(v.contactCutoffDepth_, 0.0);

    apply(*e, "bend_pull", 1.0f);
    // Pull reaches the first three oscillators; the fourth must stay untouched, as the next check
    // shows.
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(v.osc_[k].va().pull_, 0.02);
    EXPECT_EQ(v.osc_[3].va().pull_, 0.0);

    // -300 cents per octave from 440 Hz: A5 sounds 300 cents flat at full amount.
    v.noteOn(81, 1.0f, 0.0, 1);
    // The bend arrives after the note, so the pass itself has to work out the offset from the
    // voice's pitch instead of leaving it to the next note-on.
    apply(*e, "bend_clock", 1.0f);
    EXPECT_NEAR(v.clockBendCents_, -300.0, 1e-9);
    EXPECT_EQ(e->voiceManager().voice(2).clockBendCents_, 0.0);  // idle at 440 Hz
}

TEST(EngineApplyModulators, SingingOffRestartsAnAnalogAttackTowardTheNormalPeak) {
    auto e = preparedEngine();
    Voice& v = e->voiceManager().voice(0);
    // The attack must outlast the 2010 ticks run by hand below, since the envelope has to be still
    // rising when singing is switched off.
    apply(*e, "env_a", 2.0f);  // a long ANALOG attack, singing on (the default)
    v.noteOn(60, 1.0f, 0.0, 1);
    float out = 0.0f;
    for (int i = 0; i < 2000; ++i) v.env1_.tick(nullptr, &out);
    v.env1_.gate(false);  // a retrigger while high raises the peak
    for (int i = 0; i < 10; ++i) v.env1_.tick(nullptr, &out);
    // A precondition, hence ASSERT: if the peak had not been raised, finding it at 1 afterwards
    // would prove nothing.
    ASSERT_GT(v.env1_.peak(), 1.0);
    const double level = v.env1_.output();

    apply(*e, "bend_sing", 0.0f);
    EXPECT_EQ(v.env1_.peak(), 1.0);
    EXPECT_EQ(v.env1_.stage(), vn::Adsr::kAttack);
    // Exact equality shows that the restart causes no jump in level; the extra tick after it shows
    // that the attack really goes on upward.
    EXPECT_EQ(v.env1_.output(), level);  // from where it stood
    v.env1_.tick(nullptr, &out);
    EXPECT_GT(v.env1_.output(), level);
}

TEST(EngineApplyModulators, GlideOffEndsAGlideAtOnce) {
    auto e = preparedEngine();
    Voice& v = e->voiceManager().voice(0);
    setParam(*e, "glide_mode", 1.0f);  // ALWAYS
    apply(*e, "glide_time", 1.0f);
    v.noteOn(60, 1.0f, 0.0, 1);
    // No sample is rendered after the steal, so the glide from 60 to 72 is still under way when
    // the mode changes.
    v.stealTo(72, 1.0f, 0.0, 2);
    ASSERT_EQ(v.glide_.active, 1);
    apply(*e, "glide_mode", 0.0f);
    EXPECT_EQ(v.glide_.active, 0);
    EXPECT_EQ(v.glide_.offsetCents, 0.0);
    // Clearing the glide state is not enough: the oscillator's frequency has to be rewritten in
    // the same pass, or it would stay at the gliding pitch.
    EXPECT_DOUBLE_EQ(v.osc_[0].hz_, v.baseHz_);
}

TEST(EngineApplyModulators, PatchModulesAndCombiner) {
    auto e = preparedEngine();
    const Voice& v = e->voiceManager().voice(8);
    // Rows run in order on one engine, so earlier values stay in force: with ring_diode_vb at 0.5,
    // asking for a vl of 0.1 yields 0.5001, just above it. Times and rates count at 96 kHz, so a
    // slew2_fall of 0.5 gives a time constant of 48000 samples. Source selectors are stored one
    // lower than the parameter, 3 becoming 2.
    const struct {
        const char* id;
        float value;
        double (*read)(const Voice&);
        double expected;
    } cases[] = {
        {"ring_diode_vb", 0.5f, [](const Voice& x) { return double(x.ringMod_.vb_); }, 0.5},
        {"ring_diode_vl", 0.1f, [](const Voice& x) { return double(x.ringMod_.vl_); }, 0.5001f},
        {"ring_diode_h", 0.05f, [](const Voice& x) { return double(x.ringMod_.slope_); }, 0.05f},
        {"ring_mode", 1.0f, [](const Voice& x) { return double(x.ringMod_.mode_); }, 1},
        {"slew1_rise", 0.0f, [](const Voice& x) { return x.slew1_.riseCoef_; }, 1},
        {"slew1_rise", 0.0f, [](const Voice& x) { return x.slew1_.riseStep_; }, kInfinity},
        {"slew2_fall", 0.5f, [](const Voice& x) { return x.slew2_.fallCoef_; }, 1.0 - std::exp(-1.0 / 48000.0)},
        {"slew2_mode", 1.0f, [](const Voice& x) { return double(x.slew2_.mode_); }, 1},
        {"ramp1_up", 1.0f, [](const Voice& x) { return x.ramp1_.upStep_; }, 1.0 / 96000.0},
        {"vca1_response", 1.0f, [](const Voice& x) { return double(x.patchVca1_.plain_); }, 0},
        {"vca1_response", 0.0f, [](const Voice& x) { return double(x.patchVca1_.plain_); }, 1},
        {"vca2_exp_range", 200.0f, [](const Voice& x) { return double(x.patchVca2_.expRangeDb_); }, 120},
        {"vca2_src", 3.0f, [](const Voice& x) { return double(x.patchVcaSel_[1].src); }, 2},
        {"sh_clock", 2.0f, [](const Voice& x) { return double(x.sampleHold_.external_); }, 1},
        {"sh_rate", 8.0f, [](const Voice& x) { return x.sampleHold_.phaseInc_; }, 8.0 / 96000.0},
        {"sh_droop", 10.0f, [](const Voice& x) { return x.sampleHold_.droopStep_; }, 10.0 / 96000.0},
        {"spare_src", 5.0f, [](const Voice& x) { return double(x.spareSrc_); }, 4},
        {"macro3", 0.9f, [](const Voice& x) { return double(x.macro_[2]); }, 0.9f},
        {"comb_mode", 6.0f, [](const Voice& x) { return double(x.combiner_.mode_); }, 6},
        {"comb_a", 3.0f, [](const Voice& x) { return double(x.combSrc_[0]); }, 2},
        {"comb_a", 3.0f, [](const Voice& x) { return double(x.selectorsInUse_); }, 1},
        {"comb_atten_b", -0.5f, [](const Voice& x) { return double(x.combiner_.attenB_); }, -0.5},
        {"comb_blend", 0.25f, [](const Voice& x) { return double(x.combiner_.blend_); }, 0.25},
    };
    for (const auto& c : cases) {
        apply(*e, c.id, c.value);
        EXPECT_EQ(c.read(v), c.expected) << c.id << " = " << c.value;
    }
}

}  // namespace
