// Per-voice destinations: each setting follows its sum from its base by its law and limits and
// returns to the base exactly once; envelope stages, widths, FM, the shape 2 placement, the
// low-pass gate strike, the patch-surface sections, and the reset of destinations.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "mod_matrix.h"
#include "voice.h"
#include "voice_test_patch.h"

namespace {

using vn::ModDestination;
using vn::ModSource;
using vn::Voice;
using vn::toIndex;
using vn::test::defaultVoice;

// A negative marker outside the section numbers. It sends a row to applyFilterDestinations()
// instead of to a patch-surface section.
constexpr int kStep11 = -1;
// A NaN sum must act like no modulation: the setting plays its base and NaN never reaches it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs just the step that owns a destination, in place of a whole tick. The marker has to be
// tested first, because it is negative and must not become a shift count below.
void applySection(Voice& v, int section) {
    if (section == kStep11) {
        v.filterDestsRouted_ = 1;  // as a route to the group would
        v.applyFilterDestinations();
        return;
    }
    // One bit per section, and overwriting the mask closes all the others: section 5 gives 0x20.
    // The companion flag is set by hand as well, since no matrix route opens the section here.
    v.patchSurfaceRun_ = 1u << section;
    v.patchSurfaceRunAny_ = 1;
    v.applyPatchSurfaceModulation();
}

// One row per rule: a base, a sum and the value the engine must hold with the sum and after it.
// Expected values are doubles, but a float setting is compared with an f literal, so both sides
// widen from the same float; 1.1 without the suffix would not match.
struct RuleCase {
    const char* name;
    ModDestination dest;
    int section;  // patch-surface section, or kStep11
    // The modulation sum, written straight into modDest_ as if the matrix had produced it.
    float m;
    // Writes only the base field. The live setting keeps its old value until the step under test
    // derives it from base and sum.
    std::function<void(Voice&)> setBase;
    // Reads the setting where the engine uses it, which may be a derived number such as a
    // coefficient, a step per sample or a mix weight.
    std::function<double(const Voice&)> target;
    double modulated;
    double restored;
};

// Two laws cover most rows. Additive: base + sum, then limited, as in 0.6 + 0.5 = 1.1 and 0.6 + 9,
// which stops at 4.2. Octave: base * 2^sum, as in 2 * 2^1 = 4 and 0.1 * 2^-10, which stops at the
// 0.002 floor. A rate base of 0 Hz is lifted to 0.01 before the octave law, giving 0.02, yet it is
// restored as exactly 0. A slew time of 0 stays 0, so its coefficient remains 1.
const RuleCase kRuleCases[] = {
    {"Reso", ModDestination::Reso, kStep11, 0.5f, [](Voice& v) { v.resoBase_[0] = 0.6f; },
     [](const Voice& v) { return v.filter1_.bank_.storage_->ladder.resonance_; }, 1.1f, 0.6f},
    {"Reso2", ModDestination::Reso2, kStep11, 9.0f, [](Voice& v) { v.resoBase_[1] = 0.6f; },
     [](const Voice& v) { return v.filter2_.bank_.storage_->ladder.resonance_; }, 4.2f, 0.6f},
    {"FilterDrive octave", ModDestination::FilterDrive, kStep11, 1.0f, [](Voice& v) { v.filterDriveBase_[0] = 2.0f; },
     [](const Voice& v) { return v.filter1_.bank_.drive_; }, 4.0f, 2.0f},
    {"FilterMorph", ModDestination::Filter2Morph, kStep11, 0.9f, [](Voice& v) { v.morphBase_[1] = 0.3f; },
     [](const Voice& v) { return v.filter2_.bank_.storage_->svfOta.morph_; }, 1.0f, 0.3f},
    {"FilterBalance 0.25", ModDestination::FilterBalance, kStep11, -0.25f, [](Voice& v) { v.balanceBase_ = 0.5f; },
     [](const Voice& v) { return v.filterMix_.weight2_; }, 0.5f, 1.0f},
    {"Shape1Drive", ModDestination::Shape1Drive, kStep11, 1.0f, [](Voice& v) { v.shapeDriveBase_[0] = 10.0f; },
     [](const Voice& v) { return v.shaper1_.drive_; }, 20.0f, 10.0f},
    {"Shape2Drive limited", ModDestination::Shape2Drive, kStep11, 2.0f, [](Voice& v) { v.shapeDriveBase_[1] = 50.0f; },
     [](const Voice& v) { return v.shaper2_.drive_; }, 100.0f, 50.0f},
    {"Shape1Mix", ModDestination::Shape1Mix, kStep11, 0.7f, [](Voice& v) { v.shapeMixBase_[0] = 0.5f; },
     [](const Voice& v) { return v.shaper1_.mix_; }, 1.0f, 0.5f},
    {"Osc2Level", ModDestination::Osc2Level, kStep11, 0.25f, [](Voice& v) { v.oscLevelBase_[1] = 0.5f; },
     [](const Voice& v) { return v.mixer_.gain_[1]; }, 0.75f, 0.5f},
    {"Osc1Level NaN plays the base", ModDestination::Osc1Level, kStep11, kNaN,
     [](Voice& v) { v.oscLevelBase_[0] = 0.5f; }, [](const Voice& v) { return v.mixer_.gain_[0]; }, 0.5f, 0.5f},
    {"Lfo1Rate from a 0 Hz base", ModDestination::Lfo1Rate, 0, 1.0f, [](Voice& v) { v.lfoBaseHz_[0] = 0.0; },
     [](const Voice& v) { return v.lfo1_.hz(); }, 2.0 * 0.009999999776482582, 0.0},
    {"Lfo3Rate", ModDestination::Lfo3Rate, 14, -1.0f, [](Voice& v) { v.lfoBaseHz_[2] = 3.0; },
     [](const Voice& v) { return v.lfo3_.hz(); }, 1.5, 3.0},
    {"Vca1Offset", ModDestination::Vca1Offset, 1, 0.5f, [](Voice& v) { v.vcaOffsetBase_[0] = 0.25f; },
     [](const Voice& v) { return v.patchVca1_.offset_; }, 0.75f, 0.25f},
    {"RingMix", ModDestination::RingMix, 2, 1.0f, [](Voice& v) { v.ringMix_ = 0.3f; },
     [](const Voice& v) { return v.ringMod_.mix_; }, 1.0f, 0.3f},
    {"CombBlend", ModDestination::CombBlend, 2, -1.0f, [](Voice& v) { v.combBlendBase_ = 0.5f; },
     [](const Voice& v) { return v.combiner_.blend_; }, 0.0f, 0.5f},
    {"ShRate octave", ModDestination::ShRate, 3, 1.0f, [](Voice& v) { v.shRateBase_ = 4.0f; },
     [](const Voice& v) { return v.sampleHold_.rateHz_; }, 8.0, 4.0},
    {"ShRate from a 0 Hz base", ModDestination::ShRate, 3, 1.0f, [](Voice& v) { v.shRateBase_ = 0.0f; },
     [](const Voice& v) { return v.sampleHold_.phaseInc_ * 48000.0; }, 2.0 * 0.009999999776482582, 0.0},
    {"FilterVowel", ModDestination::FilterVowel, 4, 0.25f, [](Voice& v) { v.vowelBase_[0] = 0.5f; },
     [](const Voice& v) { return v.filter1_.bank_.storage_->formant.vowel_; }, 0.75f, 0.5f},
    {"EnvToCutoff limited", ModDestination::EnvToCutoff, 4, 3.0f, [](Voice& v) { v.envToCutoffBase_[0] = 9.0f; },
     [](const Voice& v) { return v.envDepth1_.depth_; }, 10.0f, 9.0f},
    {"NoiseLevel", ModDestination::NoiseLevel, 5, 0.5f, [](Voice& v) { v.noiseLevelBase_ = 0.0f; },
     [](const Voice& v) { return v.noise_.level_; }, 0.5f, 0.0f},
    {"ExtLevel", ModDestination::ExtLevel, 5, 2.0f, [](Voice& v) { v.extLevelBase_ = 0.5f; },
     [](const Voice& v) { return v.mixer_.gain_[6]; }, 1.0f, 0.5f},
    {"SpareLevel", ModDestination::SpareLevel, 5, -0.25f, [](Voice& v) { v.spareLevelBase_ = 0.5f; },
     [](const Voice& v) { return v.mixer_.gain_[7]; }, 0.25f, 0.5f},
    {"Env2Punch", ModDestination::Env2Punch, 6, -2.0f, [](Voice& v) { v.envPunchBase_[1] = 0.5f; },
     [](const Voice& v) { return v.env2_.punch(); }, -1.0f, 0.5f},
    {"Env1Hold within 0..8 s", ModDestination::Env1Hold, 6, 1.0e9f, [](Voice& v) { v.envHoldBase_[0] = 7.0f; },
     [](const Voice& v) { return v.env1_.hold(); }, 8.0f, 7.0f},
    {"Osc3PwDepth", ModDestination::Osc3PwDepth, 7, 0.5f, [](Voice& v) { v.pwDepthBase_[2] = 0.25f; },
     [](const Voice& v) { return v.osc_[2].va().pwDepth_; }, 0.75f, 0.25f},
    {"Lfo2Smooth", ModDestination::Lfo2Smooth, 8, 0.25f, [](Voice& v) { v.lfoSmoothBase_[1] = 0.5f; },
     [](const Voice& v) { return v.lfo2_.smooth(); }, 0.75f, 0.5f},
    {"Lfo3Analog alone", ModDestination::Lfo3Analog, 14, 0.5f, [](Voice& v) { v.lfoAnalogBase_[2] = 0.0f; },
     [](const Voice& v) { return v.lfo3_.analog(); }, 0.5f, 0.0f},
    {"Lfo1Spread", ModDestination::Lfo1Spread, 8, 0.5f,
     [](Voice& v) {
         // The sum joins the spread before the stack fraction scales it: (0.25 + 0.5) * 0.5 =
         // 0.375 while modulated, and 0.25 * 0.5 = 0.125 at the base.
         v.lfoSpread_[0] = 0.25f;
         v.stackFrac_ = 0.5f;
     },
     [](const Voice& v) { return v.lfo1_.phaseOffset(); }, 0.375, 0.125},
    {"Ramp1Up octave", ModDestination::Ramp1Up, 9, 1.0f, [](Voice& v) { v.rampBase_[0][0] = 0.1f; },
     [](const Voice& v) { return v.ramp1_.up_; }, 0.2f, 0.1f},
    {"Ramp1Up floor", ModDestination::Ramp1Up, 9, -10.0f, [](Voice& v) { v.rampBase_[0][0] = 0.1f; },
     [](const Voice& v) { return v.ramp1_.up_; }, 0.002f, 0.1f},
    {"Ramp1Hold", ModDestination::Ramp1Hold, 9, 30.0f, [](Voice& v) { v.rampBase_[0][1] = 1.0f; },
     [](const Voice& v) { return v.ramp1_.hold_; }, 20.0f, 1.0f},
    {"Ramp1Down", ModDestination::Ramp1Down, 9, -1.0f, [](Voice& v) { v.rampBase_[0][2] = 0.3f; },
     [](const Voice& v) { return v.ramp1_.downStep_; }, 1.0 / (48000.0 * 0.15f), 1.0 / (48000.0 * 0.3f)},
    {"Ramp1Rest floor", ModDestination::Ramp1Rest, 9, -20.0f, [](Voice& v) { v.rampBase_[0][3] = 1.0f; },
     [](const Voice& v) { return v.ramp1_.rest_; }, 0.0005f, 1.0f},
    {"Slew1Rise stays instantaneous", ModDestination::Slew1Rise, 10, -1.0f, [](Voice& v) { v.slewBase_[0][0] = 0.0f; },
     [](const Voice& v) { return v.slew1_.riseCoef_; }, 1.0, 1.0},
    {"Slew2Fall at most an hour", ModDestination::Slew2Fall, 10, 5000.0f, [](Voice& v) { v.slewBase_[1][1] = 1.0f; },
     [](const Voice& v) { return v.slew2_.fall_; }, 3600.0, 1.0},
    {"ShDroop", ModDestination::ShDroop, 11, 2.0f, [](Voice& v) { v.shDroopBase_ = 1.0f; },
     [](const Voice& v) { return v.sampleHold_.droopStep_ * 48000.0; }, 3.0, 1.0},
    {"ShDroop not negative", ModDestination::ShDroop, 11, -5.0f, [](Voice& v) { v.shDroopBase_ = 1.0f; },
     [](const Voice& v) { return v.sampleHold_.droop_; }, 0.0, 1.0},
    {"RingAmBlend", ModDestination::RingAmBlend, 12, 0.25f, [](Voice& v) { v.ringAmBlendBase_ = 0.5f; },
     [](const Voice& v) { return v.ringMod_.amBlend_; }, 0.75f, 0.5f},
    {"RingImbalance", ModDestination::RingImbalance, 12, -0.5f, [](Voice& v) { v.ringImbalanceBase_ = 1.0f; },
     [](const Voice& v) { return v.ringMod_.gainA_; }, 1.025, 1.05},
    {"RingXfmrHz", ModDestination::RingXfmrHz, 12, 500.0f, [](Voice& v) { v.ringXfmrBase_ = 20.0f; },
     [](const Voice& v) { return v.ringMod_.xfmrHz_; }, 400.0f, 20.0f},
    {"CombAttenB", ModDestination::CombAttenB, 13, -3.0f, [](Voice& v) { v.combAttenBase_[1] = 1.0f; },
     [](const Voice& v) { return v.combiner_.attenB_; }, -1.0f, 1.0f},
};

// Each row makes a full trip: base to modulated value and back. The flag in destModulated_ carries
// the memory between the two calls, telling the second one that a restore is due.
TEST(VoiceDestinations, EachFollowsItsSumAndReturnsToItsBase) {
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.name);
        // A fresh voice per row keeps bases, open sections and flags of one row from changing the
        // next.
        auto v = defaultVoice();
        c.setBase(*v);
        const auto d = toIndex(c.dest);
        v->modDest_[d] = c.m;
        applySection(*v, c.section);
        EXPECT_DOUBLE_EQ(c.target(*v), c.modulated);
        // The flag follows the sum being present, not the setting having moved: the NaN row plays
        // its base and still has to raise it.
        EXPECT_EQ(v->destModulated_[d], 1);
        // A zero sum with the flag still raised is the one state in which the step writes the base
        // back and then clears the flag.
        v->modDest_[d] = 0.0f;
        applySection(*v, c.section);
        EXPECT_DOUBLE_EQ(c.target(*v), c.restored);
        EXPECT_EQ(v->destModulated_[d], 0);
    }
}

// Guards the write-on-change rule: a destination without a sum is written only in the one pass
// that ends its modulation. Values differing from the base are planted in the gain, so that an
// extra write would show.
TEST(VoiceDestinations, TheBaseIsRestoredOnceAndNothingIsWrittenWithoutASum) {
    auto v = defaultVoice();
    v->filterDestsRouted_ = 1;
    v->oscLevelBase_[2] = 0.5f;
    v->mixer_.gain_[2] = 0.25f;  // no sum, no flag: left alone
    v->applyFilterDestinations();
    EXPECT_EQ(v->mixer_.gain_[2], 0.25f);
    // Any non-zero sum will do here; its purpose is to raise the flag, so that the next pass with
    // 0 owes a restore to 0.5.
    v->modDest_[toIndex(ModDestination::Osc3Level)] = 0.1f;
    v->applyFilterDestinations();
    v->modDest_[toIndex(ModDestination::Osc3Level)] = 0.0f;
    v->applyFilterDestinations();
    EXPECT_EQ(v->mixer_.gain_[2], 0.5f);
    // Planted after the restore. A second restore would bring 0.5 back.
    v->mixer_.gain_[2] = 0.125f;
    v->applyFilterDestinations();
    EXPECT_EQ(v->mixer_.gain_[2], 0.125f);
}

// Envelope stages are written only when their bit in envRouteMask_ is set or the call forces it.
// Attack follows the octave law up to 16 s, sustain adds and stays at or below 1.
TEST(VoiceDestinations, EnvelopeStages) {
    auto v = defaultVoice();
    v->envBase_[0][0] = 0.01f;
    v->envBase_[0][2] = 0.5f;
    // Copies the bases into the envelopes first, so the later checks start from 0.01 and 0.5
    // rather than from the default patch.
    v->restoreEnvelopeBases();
    const auto attack = toIndex(ModDestination::Env1Attack), sustain = toIndex(ModDestination::Env1Sustain);
    v->modDest_[attack] = 1.0f;
    v->applyEnvelopeModulation(0, false);  // no route to the stage: nothing
    EXPECT_EQ(v->env1_.attack(), 0.01f);

    // Each envelope owns four bits in the order attack, decay, sustain, release, so bit 0 and bit
    // 2 are set here. With the sum of 1 the attack becomes 0.01 * 2 = 0.02.
    v->envRouteMask_ = 0b0101;  // attack and sustain of Env 1
    v->applyEnvelopeModulation(0, false);
    EXPECT_EQ(v->env1_.attack(), 0.02f);
    // 0.01 * 2^20 is over 10000 s and stops at 16. The sustain of 0.5 + 0.7 = 1.2 stops at 1.
    v->modDest_[attack] = 20.0f;
    v->modDest_[sustain] = 0.7f;
    v->applyEnvelopeModulation(0, false);
    EXPECT_EQ(v->env1_.attack(), 16.0f);
    EXPECT_EQ(v->env1_.sustain(), 1.0f);
    v->modDest_[attack] = 0.0f;
    v->modDest_[sustain] = 0.0f;
    v->applyEnvelopeModulation(0, false);
    EXPECT_EQ(v->env1_.attack(), 0.01f);
    EXPECT_EQ(v->env1_.sustain(), 0.5f);

    // Decay and release take the octave law within 0.001..32 s; force re-derives every stage.
    v->envBase_[1][3] = 0.1f;
    // 0.1 * 2^-20 is about 1e-7 s and stops at the 0.001 floor. The route mask holds no bit for
    // Env 2, so the forced call alone makes this take effect.
    v->modDest_[toIndex(ModDestination::Env2Release)] = -20.0f;
    v->applyEnvelopeModulation(1, true);
    EXPECT_EQ(v->env2_.release(), 0.001f);
    v->applyEnvelopeModulation(3, true);  // no such envelope
}

TEST(VoiceDestinations, KeptPowersOfTwoFollowAMovingSum) {
    // The drives keep 2^sum between samples: each new sum, NaN and a return to a held one
    // included, must reach the setting by its law.
    auto v = defaultVoice();
    // Different bases under the same sum: a kept power or result mixed up between the two drives
    // would give a wrong product.
    v->filterDriveBase_[1] = 2.0f;
    v->shapeDriveBase_[0] = 3.0f;
    v->filterDestsRouted_ = 1;
    const auto f2 = toIndex(ModDestination::Filter2Drive), s1 = toIndex(ModDestination::Shape1Drive);
    // The order matters. 0.5 twice and 1.25 twice use a held sum; 1.25 also comes back after NaN,
    // and 0.5 after 0, where a stale power would show. At -1 the drives must be 1.0 and 1.5.
    for (const float m : {0.5f, 0.5f, 1.25f, -1.0f, kNaN, 1.25f, 1.25f, 0.0f, 0.5f}) {
        SCOPED_TRACE(m);
        v->modDest_[f2] = v->modDest_[s1] = m;
        v->applyFilterDestinations();
        // NaN is the only value that differs from itself, so this picks a factor of 1, the plain
        // base, for it.
        const double p = m == m ? std::exp2(static_cast<double>(m)) : 1.0;
        // The power is rounded to float before the multiplication. The comparison is exact, so the
        // expected value has to round in the same order as the setting.
        EXPECT_EQ(v->filter2_.bank_.drive_, 2.0f * static_cast<float>(p));
        EXPECT_EQ(v->shaper1_.drive_, 3.0f * static_cast<float>(p));
    }
}

// Drives two equal voices with equal sums, one through applyEnvelopeRoutes() and the other through
// applyEnvelopeModulation() for each envelope. After every row all twelve stages must agree
// exactly, including those without a route.
TEST(VoiceDestinations, TheTicksEnvelopeRoutesMatchTheEnvelopeModulation) {
    // Routed stages of all three envelopes, their sums moving, held and returning to 0.
    auto a = defaultVoice(), b = defaultVoice();
    for (Voice* v : {a.get(), b.get()}) {
        v->envBase_[0][1] = 0.4f;
        v->envBase_[1][2] = 0.5f;
        v->envBase_[2][0] = 0.02f;
        v->envBase_[2][3] = 0.3f;
        v->restoreEnvelopeBases();
        // Read from the right, one group of four bits per envelope: bit 1, bit 6, and bits 8 and
        // 11.
        v->envRouteMask_ = 0b1001'0100'0010;  // Env 1 decay, Env 2 sustain, Env 3 attack and release
    }
    // The stage destinations are consecutive, four per envelope, so a stage sits at first + 4 *
    // envelope + stage: Env 2 sustain is first + 4 + 2.
    const auto first = toIndex(ModDestination::Env1Attack);
    // Columns are Env 1 decay, Env 2 sustain, Env 3 attack and Env 3 release. The first row gives
    // 0.4 * 2 = 0.8, 0.5 + 0.2 = 0.7, 0.02 / 4 = 0.005 and 0.3 * 2^0.5, about 0.424. The second
    // repeats it to hold the sums, the third mixes NaN, a return to 0 and new sums, and the last
    // returns everything.
    const float sums[][4] = {{1.0f, 0.2f, -2.0f, 0.5f}, {1.0f, 0.2f, -2.0f, 0.5f}, {kNaN, -0.3f, 0.0f, 3.0f},
                             {0.0f, 0.0f, 0.0f, 0.0f}};
    for (const auto& s : sums) {
        for (Voice* v : {a.get(), b.get()}) {
            v->modDest_[first + 1] = s[0];
            v->modDest_[first + 6] = s[1];
            v->modDest_[first + 8] = s[2];
            v->modDest_[first + 11] = s[3];
        }
        a->applyEnvelopeRoutes();
        for (int e = 0; e < 3; ++e) b->applyEnvelopeModulation(e, false);
        for (int e = 0; e < 3; ++e) {
            EXPECT_EQ(a->envelope(e).attack(), b->envelope(e).attack()) << e;
            EXPECT_EQ(a->envelope(e).decay(), b->envelope(e).decay()) << e;
            EXPECT_EQ(a->envelope(e).sustain(), b->envelope(e).sustain()) << e;
            EXPECT_EQ(a->envelope(e).release(), b->envelope(e).release()) << e;
        }
    }
    // Agreement alone would also hold if both paths stopped short of the base, so two stages are
    // checked against their actual bases.
    EXPECT_EQ(a->env1_.decay(), 0.4f);
    EXPECT_EQ(a->env3_.release(), 0.3f);
}

// Pulse width is base plus sum plus the fixed LFO 1 part, limited to 0.05..0.95, and FM depth is
// base plus sum. Both have to reach the oscillator and its wavetable part, which keep separate
// copies.
TEST(VoiceDestinations, PulseWidthAndFm) {
    auto v = defaultVoice();
    v->oscDestsRouted_ = 1;
    v->pwBase_[0] = 0.5f;
    // 0.5 + 0.6 = 1.1, beyond the upper limit, so both copies end at 0.95.
    v->modDest_[toIndex(ModDestination::Osc1Pw)] = 0.6f;
    v->applyOscDestinations();
    EXPECT_EQ(v->osc_[0].pw_, 0.95f);
    EXPECT_EQ(v->osc_[0].wt_.pw_, 0.95f);
    // With neither a sum nor a PWM depth nothing is written.
    v->osc_[1].pw_ = 0.3f;
    v->applyOscDestinations();
    EXPECT_EQ(v->osc_[1].pw_, 0.3f);
    // The fixed LFO 1 route: depth x LFO 1 + base.
    v->pwmDepth_[1] = 0.5f;
    v->pwBase_[1] = 0.4f;
    // A fast rate moves the LFO a good part of its cycle in a few samples: seven at 1000 Hz and 48
    // kHz cover about 0.15 of it.
    v->lfo1_.setHz(1000.0);
    float lfoOut;
    for (int i = 0; i < 7; ++i) v->lfo1_.tick(nullptr, &lfoOut);
    v->applyOscDestinations();
    // Repeats the float operations in the engine's order, starting from the zero sum, because the
    // comparison is exact.
    EXPECT_EQ(v->osc_[1].pw_, std::clamp(0.0f + (0.5f * v->lfo1_.last() + 0.4f), 0.05f, 0.95f));

    // FM: base + sum, not limited; oscillator 4 takes destination 71.
    v->fmBase_[3] = 8.0f;
    v->modDest_[toIndex(ModDestination::Osc4Fm)] = 5.0f;
    v->applyOscDestinations();
    EXPECT_EQ(v->osc_[3].fmDepth_, 13.0);
    EXPECT_EQ(v->osc_[3].wt_.fmDepth_, 13.0);
}

// The position selects where shaper 2 runs: 0 before, 1 after, 2 in the feedback path. It is
// engaged there only while its mix is above 0; otherwise all three places are off.
TEST(VoiceDestinations, ShapeTwoPlacement) {
    struct Case {
        std::int32_t pos;
        float mix;
        std::uint8_t pre, post, feedback;
    };
    // The base mix is 0, so the sum is the whole mix. In the fourth case -0.2 is limited to 0,
    // which has to disengage the feedback place although position 2 is selected.
    for (const Case c : {Case{0, 0.5f, 1, 0, 0}, Case{1, 0.5f, 0, 1, 0}, Case{2, 0.5f, 0, 0, 1},
                         Case{2, -0.2f, 0, 0, 0}, Case{0, 0.0f, 0, 0, 0}}) {
        auto v = defaultVoice();
        v->shape2Pos_ = c.pos;
        v->shapeMixBase_[1] = 0.0f;
        v->modDest_[toIndex(ModDestination::Shape2Mix)] = c.mix;
        // All three places start engaged, so each case also proves that the unselected ones are
        // switched off.
        v->shaperTapPre_.engaged_ = v->shaperTapPost_.engaged_ = v->shaper2Feedback_ = 1;
        v->filterDestsRouted_ = 1;
        v->applyFilterDestinations();
        // With a zero sum and no raised flag the step above writes nothing, so the placement is
        // called directly to cover a mix of 0.
        if (c.mix == 0.0f) v->applyShape2Placement(c.mix);
        EXPECT_EQ(v->shaperTapPre_.engaged_, c.pre) << c.pos << " " << c.mix;
        EXPECT_EQ(v->shaperTapPost_.engaged_, c.post);
        EXPECT_EQ(v->shaper2Feedback_, c.feedback);
        EXPECT_EQ(v->shaper2_.mix_, std::max(c.mix, 0.0f));
    }
}

// The strike copies Env 1 into the gate's LED, and only for a filter whose model is the low-pass
// gate. The model is therefore set on filter 1 alone, leaving filter 2 as the control.
TEST(VoiceDestinations, LowpassGateFollowsEnvelopeOne) {
    auto v = defaultVoice();
    v->filter1_.bank_.setModel(vn::FilterBank::Model::LowpassGate);
    auto& lpg = v->filter1_.bank_.storage_->lowpassGate;
    v->applyLowpassGateStrike();
    EXPECT_EQ(lpg.ledLevel_, 0.0f);
    // The untouched filter 2 still holds 0.001 at the end, so the 0 here shows that the strike
    // wrote the current for a silent envelope.
    EXPECT_EQ(lpg.ledCurrent_, 0.0);
    v->noteOn(60, 1.0f, 0.0, 1);
    v->tick();
    EXPECT_EQ(lpg.ledLevel_, 1.0f);
    EXPECT_DOUBLE_EQ(lpg.ledCurrent_, 0.001);
    EXPECT_EQ(v->filter2_.bank_.storage_->lowpassGate.ledCurrent_, 0.001);  // untouched: not its model
}

// Each cutoff source is key position times key tracking plus the sums. Cutoff reaches both filters
// and Cutoff2 only the second: 2 * 0.5 + 0.25 = 1.25, and 2 * 1 + 0.25 - 1 = 1.25.
TEST(VoiceDestinations, KeyCutoffSources) {
    auto v = defaultVoice();
    v->filterKeyTrack_[0] = 0.5f;
    v->filterKeyTrack_[1] = 1.0f;
    v->keyPos_ = 2.0f;
    v->modDest_[toIndex(ModDestination::Cutoff)] = 0.25f;
    v->modDest_[toIndex(ModDestination::Cutoff2)] = -1.0f;
    v->applyCutoffSources();
    EXPECT_EQ(v->keyCutoff1_.value_, 1.25f);
    EXPECT_EQ(v->keyCutoff2_.value_, 1.25f);
}

// Checks that the tick refreshes the kept cutoff sources after a note, a pitch change and both
// resets. The key position counts octaves from note 69, so note 57 gives -1 and note 81 gives +1,
// each scaled by the tracking of 0.5 or 1.
TEST(VoiceDestinations, KeyCutoffSourcesFollowTheNoteAndTheResets) {
    auto v = defaultVoice();
    v->filterKeyTrack_[0] = 0.5f;
    v->filterKeyTrack_[1] = 1.0f;
    // The tracking fields were written directly, so the mark has to be set by hand for the tick to
    // pick them up.
    v->cutoffSourcesDirty_ = 1;  // as the filter settings mark it
    v->noteOn(57, 1.0f, 0.0, 1);
    for (int i = 0; i < 4; ++i) v->tick();
    EXPECT_EQ(v->keyCutoff1_.value_, -0.5f);
    EXPECT_EQ(v->keyCutoff2_.value_, -1.0f);
    v->setPitch(81, 0.0);  // a new key position
    v->tick();
    EXPECT_EQ(v->keyCutoff1_.value_, 0.5f);
    EXPECT_EQ(v->keyCutoff2_.value_, 1.0f);
    // Cleared again before any tick, so the next values must hold the key part alone: 0.5 and 1.0
    // with no trace of 0.25.
    v->modDest_[toIndex(ModDestination::Cutoff)] = 0.25f;
    v->modDest_[toIndex(ModDestination::Cutoff2)] = 0.25f;
    v->resetModDestinations();  // the sums back to 0
    v->tick();
    EXPECT_EQ(v->keyCutoff1_.value_, 0.5f);
    EXPECT_EQ(v->keyCutoff2_.value_, 1.0f);
    v->reset();
    v->tick();
    EXPECT_EQ(v->keyCutoff1_.value_, 0.0f);
    EXPECT_EQ(v->keyCutoff2_.value_, 0.0f);
}

TEST(VoiceDestinations, LfoRateFollowsTheKey) {
    auto v = defaultVoice();
    v->lfoBaseHz_[0] = 2.0;
    v->lfo1_.setHz(2.0);
    v->lfoKeyTrack_[0] = 1.0f;
    // Key tracking alone must open section 0, since this voice has no modulation sum to do it.
    // Without this refresh the new tracking would not be in the run mask.
    v->refreshPatchSurfaceActive();
    ASSERT_EQ(v->patchSurfaceRun_, 1u);
    v->keyPos_ = 0.0f;  // A4: the base stands, nothing is written
    // Differs from the 2 Hz base on purpose: if the step wrote anything at key position 0, the
    // rate would drop back to 2.
    v->lfo1_.setHz(5.0);
    v->applyPatchSurfaceModulation();
    EXPECT_EQ(v->lfo1_.hz(), 5.0);
    v->keyPos_ = 1.0f;  // an octave up doubles it
    v->applyPatchSurfaceModulation();
    EXPECT_EQ(v->lfo1_.hz(), 4.0);
}

TEST(VoiceDestinations, FeedbackDriveFollowsTheFeedbackLevel) {
    auto v = defaultVoice();
    v->feedbackSat_ = 1;  // TAPE
    v->feedbackBase_ = 0.25f;
    v->modDest_[toIndex(ModDestination::Feedback)] = 0.25f;
    applySection(*v, 5);
    EXPECT_EQ(v->mixer_.gain_[5], 0.5f);
    EXPECT_EQ(v->feedbackDrive_, 0.5f);
    EXPECT_EQ(v->feedbackMakeup_, 2.0f);
    // Non-zero values are planted to show that closing the feedback clears them too. The level
    // 0.25 - 1 stops at 0, where the makeup must be 0 as well, not a division by zero.
    v->feedbackPre_ = v->feedbackPost_ = 1.0f;
    v->modDest_[toIndex(ModDestination::Feedback)] = -1.0f;
    applySection(*v, 5);
    EXPECT_EQ(v->feedbackDrive_, 0.0f);
    EXPECT_EQ(v->feedbackMakeup_, 0.0f);
    EXPECT_EQ(v->feedbackPre_, 0.0f);
    EXPECT_EQ(v->feedbackPost_, 0.0f);
}

// Every restore of the reset of destinations, from modulated settings and distinct bases.
TEST(VoiceDestinations, ResetRestoresEveryBase) {
    auto v = defaultVoice();
    vn::ModMatrix m;
    // Only these two routes exist. After the reset the masks must describe them and nothing else,
    // whatever was opened by hand in between.
    m.place(toIndex(ModSource::ModWheel), toIndex(ModDestination::Env2Decay), 1.0f);
    m.place(toIndex(ModSource::ModWheel), toIndex(ModDestination::Lfo1Rate), 1.0f);
    v->matrix_ = &m;
    v->oscPan_[0] = -1.0f;
    v->oscSpreadOn_ = 1;
    v->applyOscSpread();

    // With tracking 1 and key position 1 the restored rate is 2 * 2^1 = 4 Hz, not the bare base:
    // the reset has to keep the key's share.
    v->lfoBaseHz_[0] = 2.0;
    v->lfoKeyTrack_[0] = 1.0f;
    v->keyPos_ = 1.0f;
    v->vcaOffsetBase_[0] = 0.4f;
    v->vowelBase_[1] = 0.6f;
    // Several bases lie outside their limits on purpose, so the reset must restore by the same
    // rules: 12 becomes 10 here, and below a rate of -3 becomes 0, a slew of 5000 becomes 3600 and
    // a transformer frequency of 1000 becomes 400.
    v->envToCutoffBase_[1] = 12.0f;
    v->ringMix_ = 0.3f;
    v->combBlendBase_ = 0.2f;
    v->shRateBase_ = -3.0f;
    v->noiseLevelBase_ = 0.7f;
    v->feedbackSat_ = 2;
    v->feedbackBase_ = 0.5f;
    v->extLevelBase_ = 2.0f;
    v->envPunchBase_[2] = -0.5f;
    v->envHoldBase_[1] = 3.0f;
    v->pwDepthBase_[3] = 0.8f;
    v->pwmDepthBase_[2] = -0.5f;
    v->lfoSmoothBase_[1] = 0.4f;
    v->lfoAnalogBase_[2] = 0.9f;
    v->rampBase_[1][0] = 0.0f;
    v->slewBase_[0][0] = 5000.0f;
    v->slewBase_[1][1] = 0.0f;
    v->combAttenBase_[0] = -0.5f;
    v->lfoSpread_[2] = 0.5f;
    v->stackFrac_ = 0.5f;
    v->shDroopBase_ = 2.0f;
    v->ringImbalanceBase_ = 0.5f;
    v->ringXfmrBase_ = 1000.0f;
    v->fmBase_[0] = 3.0f;
    v->envBase_[1][1] = 0.3f;
    v->resoBase_[0] = 1.5f;
    v->filterDriveBase_[1] = 4.0f;
    v->morphBase_[0] = 0.2f;
    v->balanceBase_ = 0.0f;
    v->shapeDriveBase_[0] = 0.5f;
    v->shapeMixBase_[1] = 0.5f;
    v->shape2Pos_ = 2;
    v->oscLevelBase_[3] = 0.6f;
    // Modulate everything away from those bases.
    for (float& d : v->modDest_) d = 0.3f;
    // Has to follow the loop, which would otherwise overwrite it. It doubles the decay from 0.3 to
    // 0.6.
    v->modDest_[toIndex(ModDestination::Env2Decay)] = 1.0f;
    // Opens all twelve envelope stages and, below, all fifteen sections, so that the sums take
    // effect without routes for them.
    v->envRouteMask_ = 0xFFF;
    v->patchSurfaceRun_ = 0x7FFF;
    v->patchSurfaceRunAny_ = 1;
    v->filterDestsRouted_ = v->oscDestsRouted_ = 1;
    v->applyFilterDestinations();
    v->applyPatchSurfaceModulation();
    v->applyEnvelopeModulation(1, false);
    v->applyOscDestinations();
    // Makes sure that modulation really moved a setting, here 0.6 + 0.3; otherwise the checks
    // after the reset could pass without any restore.
    ASSERT_NE(v->mixer_.gain_[3], 0.6f);

    v->resetModDestinations();
    for (float d : v->modDest_) ASSERT_EQ(d, 0.0f);
    for (std::uint8_t f : v->destModulated_) ASSERT_EQ(f, 0);
    // Bit 5 is envelope index 1 times 4 plus stage 1. The 0xFFF set above must be gone, as the
    // mask is derived again from the matrix.
    EXPECT_EQ(v->envRouteMask_, 1u << 5);  // the route to Env 2 decay
    EXPECT_EQ(v->patchSurfaceMask_, 1u);   // the route to LFO 1 rate
    EXPECT_EQ(v->filterDestsRouted_ + v->oscDestsRouted_ + v->pitchDestsRouted_, 0);  // no route to them

    // The values are read while the array is built, so it has to stand after the reset. Float
    // settings widen to double without loss, which lets one table hold both kinds.
    const struct {
        const char* name;
        double value, expected;
    } checks[] = {
        {"Lfo1Rate with key follow", v->lfo1_.hz(), 4.0},
        {"Vca1Offset", v->patchVca1_.offset_, 0.4f},
        {"Filter2Vowel", v->filter2_.bank_.storage_->formant.vowel_, 0.6f},
        {"Filter2Vowel side", v->filter2_.bank2_->storage_->formant.vowel_, 0.6f},
        {"EnvToCutoff2", v->envDepth2_.depth_, 10.0f},
        {"RingMix", v->ringMod_.mix_, 0.3f},
        {"CombBlend", v->combiner_.blend_, 0.2f},
        {"ShRate", v->sampleHold_.rateHz_, 0.0},
        {"NoiseLevel", v->noise_.level_, 0.7f},
        {"Feedback", v->mixer_.gain_[5], 0.5f},
        {"Feedback drive", v->feedbackDrive_, 0.5f},
        {"Feedback makeup", v->feedbackMakeup_, 2.0f},
        {"ExtLevel", v->mixer_.gain_[6], 1.0f},
        {"Env3Punch", v->env3_.punch(), -0.5f},
        {"Env2Hold", v->env2_.hold(), 3.0f},
        {"Osc4PwDepth", v->osc_[3].va().pwDepth_, 0.8f},
        {"Osc3Pwm", v->pwmDepth_[2], -0.5f},
        {"Lfo2Smooth", v->lfo2_.smooth(), 0.4f},
        {"Lfo3Analog", v->lfo3_.analog(), 0.9f},
        {"Ramp2Up", v->ramp2_.up_, 0.002f},
        {"Slew1Rise", v->slew1_.rise_, 3600.0},
        {"Slew2Fall", v->slew2_.fallCoef_, 1.0},
        {"CombAttenA", v->combiner_.attenA_, -0.5f},
        {"Lfo3Spread", v->lfo3_.phaseOffset(), 0.25},
        {"ShDroop", v->sampleHold_.droop_, 2.0f},
        {"RingImbalance", v->ringMod_.gainA_, 1.025},
        {"RingXfmrHz", v->ringMod_.xfmrHz_, 400.0f},
        {"Osc1Fm", v->osc_[0].fmDepth_, 3.0},
        {"Osc1Fm wavetable", v->osc_[0].wt_.fmDepth_, 3.0},
        {"Env2Decay", v->env2_.decay(), 0.3f},
        {"Reso", v->filter1_.bank_.storage_->ladder.resonance_, 1.5f},
        {"Reso side", v->filter1_.bank2_->storage_->ladder.resonance_, 1.5f},
        {"Filter2Drive", v->filter2_.bank_.drive_, 4.0f},
        {"FilterMorph", v->filter1_.bank_.storage_->svfOta.morph_, 0.2f},
        {"FilterBalance", v->filterMix_.weight2_, 0.0f},
        {"Shape1Drive", v->shaper1_.drive_, 1.0f},
        {"Shape2Mix", v->shaper2_.mix_, 0.5f},
        {"Shape 2 in the feedback position", static_cast<double>(v->shaper2Feedback_), 1.0},
        {"Osc4Level", v->mixer_.gain_[3], 0.6f},
    };
    for (const auto& c : checks) EXPECT_DOUBLE_EQ(c.value, c.expected) << c.name;
}

}  // namespace

// The tick skips a group of destinations no route targets; a route to any member opens it.
TEST(VoiceDestinations, RoutedGroupsFollowThePool) {
    // The last three fields are the expected group flags, 1 where the route must open the group.
    struct Case {
        ModDestination dest;
        int filter, osc, pitch;
    };
    // Oscillator levels count to the filter group, because applyFilterDestinations() writes them.
    // Pan and the envelope stages belong to none of the three groups and must leave them all
    // closed.
    const Case cases[] = {{ModDestination::Reso, 1, 0, 0},      {ModDestination::Osc4Level, 1, 0, 0},
                          {ModDestination::Osc1Pw, 0, 1, 0},    {ModDestination::Osc3Fm, 0, 1, 0},
                          {ModDestination::Osc4Fm, 0, 1, 0},    {ModDestination::Osc2Pitch, 0, 0, 1},
                          {ModDestination::Pitch, 0, 0, 1},     {ModDestination::Pan, 0, 0, 0},
                          {ModDestination::Env1Attack, 0, 0, 0}};
    for (const Case& c : cases) {
        auto v = defaultVoice();
        vn::ModMatrix m;
        m.place(toIndex(ModSource::ModWheel), toIndex(c.dest), 1.0f);
        v->matrix_ = &m;
        // The reset derives the group flags from the routes, so the route has to be placed and the
        // matrix attached before it.
        v->resetModDestinations();
        EXPECT_EQ(v->filterDestsRouted_, c.filter) << toIndex(c.dest);
        EXPECT_EQ(v->oscDestsRouted_, c.osc) << toIndex(c.dest);
        EXPECT_EQ(v->pitchDestsRouted_, c.pitch) << toIndex(c.dest);
        // The matrix is declared after the voice and is destroyed first, so the voice lets go of
        // it while it still exists.
        v->matrix_ = nullptr;
    }
}
