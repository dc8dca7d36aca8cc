// The voice's note life cycle: per-note randoms, stack phases and levels, velocity laws, envelope
// following, release and damp, free-running phases, the mapping generator and the tolerances.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp_hash.h"
#include "map_gen.h"
#include "voice.h"
#include "voice_test_patch.h"

namespace {

using vn::Adsr;
using vn::test::defaultVoice;

// The per-note hash the voice uses: fmix32(fmix32(high ^ 0x9e3779b9) ^ low), as h 2^-31 - 1.
double unitOfId(std::uint64_t id) {
    // The upper half of the id is mixed first and its hash then folded into the lower half, so ids
    // that differ in either half give unrelated values.
    const std::uint32_t h = vn::fmix32(vn::fmix32(static_cast<std::uint32_t>(id >> 32) ^ 0x9e3779b9u) ^
                                       static_cast<std::uint32_t>(id));
    // This maps the 32-bit hash to the range from -1 up to just below 1: 0 gives -1 and 0x80000000
    // gives 0. A double holds the result exactly, which allows the exact comparisons in the tests.
    return static_cast<double>(h) * 0x1p-31 - 1.0;
}

// The two voices differ in pool index, key, velocity, stack phase and way of starting, and share
// only the id. Equal results therefore prove that nothing else enters the randoms.
TEST(VoiceNote, PerNoteRandomsDependOnTheNoteIdAlone) {
    auto a = defaultVoice();
    auto b = defaultVoice();
    b->setPoolIndex(37);
    for (auto* v : {a.get(), b.get()}) v->pitchRand_ = 50.0f;
    // Both halves of this id are non-zero, so a hash that ignored the upper 32 bits would fail.
    const std::uint64_t id = 0x123456789abcdefull;
    a->noteOn(60, 1.0f, 0.0, id);
    b->stealTo(72, 0.3f, 0.5, id);
    EXPECT_EQ(a->pitchRandCents_, b->pitchRandCents_);
    EXPECT_EQ(a->resetVariance_, b->resetVariance_);
    EXPECT_EQ(a->noteRandom_, b->noteRandom_);
    EXPECT_EQ(a->pitchRandCents_, 50.0 * unitOfId(id));
    // A different constant is XORed into the id for each random, so one note gets three values
    // that do not move together.
    EXPECT_EQ(a->resetVariance_, unitOfId(id ^ 0x517cc1b727220a95ull));
    EXPECT_EQ(a->noteRandom_, static_cast<float>(unitOfId(id ^ 0xbf58476d1ce4e5b9ull)));

    // The next id in sequence must already give another value, since notes are numbered one after
    // another.
    b->noteOn(60, 1.0f, 0.0, id + 1);
    EXPECT_NE(b->noteRandom_, a->noteRandom_);
    EXPECT_LE(std::fabs(b->pitchRandCents_), 50.0);
}

// The variation is up to 15 percent either way, so a base of 40 ends between 34 and 46. A steal
// pushes it into the oscillators at once, while a fresh note does not.
TEST(VoiceNote, StealPushesTheVariedResetTime) {
    auto v = defaultVoice();
    v->resetTimeBase_ = 40.0;
    v->reset();  // the plain reset time
    v->noteOn(60, 1.0f, 0.0, 5);
    EXPECT_EQ(v->osc_[0].va().resetUs_, 40.0);  // a fresh note keeps it until the next catch-up
    v->stealTo(62, 1.0f, 0.0, 6);
    // The expected factor is rebuilt from note id 6, the id of the steal, and must reach each
    // oscillator slot and not just the first.
    for (const vn::OscSlot& o : v->osc_)
        EXPECT_DOUBLE_EQ(o.va().resetUs_, 40.0 * (1.0 + 0.15 * unitOfId(6 ^ 0x517cc1b727220a95ull)));
}

TEST(VoiceNote, StackPhaseOffsetsTheOscillators) {
    EXPECT_EQ(vn::Voice::stackPhaseForSlot(1), 0.2435);
    // Slot 9 wraps to slot 1, so stacks larger than the table reuse its phases.
    EXPECT_EQ(vn::Voice::stackPhaseForSlot(9), 0.2435);  // modulo 8
    EXPECT_EQ(vn::Voice::stackPhaseForSlot(7), 0.1331);

    auto v = defaultVoice();
    v->stackPhase_ = 0.2435;
    v->noteOn(69, 1.0f, 0.0, 1);  // KEY mode: the reset phase 0 plus the offset
    EXPECT_EQ(v->osc_[0].phase_, 0.2435);
    // The wavetable keeps a phase of its own, which has to get the same offset as the slot's.
    EXPECT_EQ(v->osc_[0].wt_.phase_, 0.2435);

    // FREE mode, with the engine clock putting a 440 Hz oscillator at phase 0.9.
    double clock = 10.9 / 440.0;
    // The voice keeps a pointer to the clock, so the local variable has to outlive the notes
    // played with it.
    v->clockSeconds_ = &clock;
    for (vn::OscSlot& o : v->osc_) o.setFreeRun(true);
    v->noteOn(69, 1.0f, 0.0, 2);
    EXPECT_NEAR(v->osc_[0].phase_, 0.1435, 1e-9);
    EXPECT_NEAR(v->osc_[3].wt_.phase_, 0.1435, 1e-9);
}

TEST(VoiceNote, LfoPhasesOnANote) {
    auto a = defaultVoice();
    auto b = defaultVoice();
    b->setPoolIndex(3);
    // GATE: every note restarts at the start phase.
    a->lfoStartPhase_[0] = 0.25f;
    // The second pass matters: rendering 777 samples has moved the phase on, and the note must
    // bring it back to 0.25 with a full control segment ahead.
    for (int n = 0; n < 2; ++n) {
        a->noteOn(60, 1.0f, 0.0, static_cast<std::uint64_t>(n + 1));
        EXPECT_EQ(a->lfo1_.phase(), 0.25);
        EXPECT_EQ(a->lfo1_.ctlCount(), vn::Lfo::kControlSegment);
        vn::test::renderVoice(*a, 777);
    }
    // FREE: the clock decides, so two voices agree whatever they did before.
    double clock = 12.3456;
    for (auto* v : {a.get(), b.get()}) {
        v->clockSeconds_ = &clock;
        v->lfoFreeRun_[1] = 1;
        v->lfoStartPhase_[1] = 0.1f;
        v->lfoBaseHz_[1] = 3.7;
        v->lfoKeyTrack_[1] = 0.5f;
    }
    // Voice b plays and renders an extra note first, so the two voices arrive at the compared note
    // with different histories.
    b->noteOn(64, 1.0f, 0.0, 9);
    vn::test::renderVoice(*b, 100);
    a->noteOn(64, 1.0f, 0.0, 10);
    b->noteOn(64, 1.0f, 0.0, 11);
    EXPECT_EQ(a->lfo2_.phase(), b->lfo2_.phase());
    // The key value is in octaves from note 69, so 64 gives -5/12. It passes through float because
    // the rounding would otherwise show in the phase after many cycles.
    const double key = static_cast<double>(static_cast<float>(-5.0 / 12.0));  // note 64
    // Half key tracking lowers 3.7 Hz to about 3.20 Hz, which makes about 39.54 cycles by 12.3456
    // s. The fraction plus the start phase of 0.1 puts the LFO near 0.64.
    const double cycles = std::exp2(0.5 * key) * 3.7 * clock;
    EXPECT_NEAR(a->lfo2_.phase(), std::fmod(static_cast<double>(0.1f) + cycles - std::trunc(cycles), 1.0), 1e-9);
}

// Two positions are derived from index 1 of 3. The value runs from 0 to 1 across the stack, 1/2
// here, and the fraction divides the cycle evenly, 1/3 here. The level is one over the square root
// of the count, about 0.577, so that the power of a stack stays level.
TEST(VoiceNote, StackIndexAndLevel) {
    auto v = defaultVoice();
    v->lfoSpread_[0] = 1.0f;
    v->noteOn(60, 1.0f, 0.0, 1);
    v->setStackIndex(1, 3);  // right after a start: at once
    EXPECT_EQ(v->stackValue_, 0.5f);
    EXPECT_EQ(v->stackFrac_, 1.0f / 3.0f);
    EXPECT_EQ(v->stackSrc_.value_, 0.5f);
    // With the spread at full, the LFO is shifted by the whole stack fraction.
    EXPECT_FLOAT_EQ(v->lfo1_.phaseOffset(), 1.0f / 3.0f);
    EXPECT_EQ(v->stackLevel_, v->stackLevelTarget_);
    EXPECT_FLOAT_EQ(v->stackLevel_, 1.0f / std::sqrt(3.0f));
    // A stack of one would divide by zero in index / (count - 1); the value has to come out as 0.
    v->setStackIndex(0, 1);  // otherwise ramped
    EXPECT_EQ(v->stackLevelTarget_, 1.0f);
    EXPECT_NE(v->stackLevel_, 1.0f);
    // Going from 0.577 to 1 the ramp must climb. A jump in a sounding voice would click.
    EXPECT_GT(v->stackLevelStep_, 0.0f);
    EXPECT_EQ(v->stackValue_, 0.0f);
    EXPECT_EQ(v->stackFrac_, 0.0f);
}

// The time scales fit 4 to the power of rate * (1 - 2 * velocity): rate 4 at velocity 0 gives 256
// and rate -1 at velocity 1 gives 4. Rate 4 at full velocity would give 1/256 and is held at 0.05.
TEST(VoiceNote, VelocityLaws) {
    struct Case {
        float rate, velocity, timeScale;
    };
    for (const Case c : {Case{4.0f, 1.0f, 0.05f}, Case{4.0f, 0.0f, 256.0f}, Case{0.0f, 0.3f, 1.0f},
                         Case{-1.0f, 1.0f, 4.0f}}) {
        auto v = defaultVoice();
        v->velEnvRate_[0] = c.rate;
        v->applyVelocity(c.velocity);
        EXPECT_FLOAT_EQ(v->env1_.timeScale(), c.timeScale) << c.rate << " " << c.velocity;
    }
    auto v = defaultVoice();
    v->velEnvLevel_[0] = 0.5f;
    v->velEnvLevel_[1] = 1.0f;
    v->velEnvLevel_[2] = 0.25f;
    v->velRampLevel_[0] = 1.0f;
    v->velCutoff_ = -2.0f;
    v->setStarve(1.0f);  // three times slower envelopes
    v->applyVelocity(0.5f);
    // Levels follow 1 - amount * (1 - velocity). At velocity 0.5 an amount of 0.5 gives 0.75, 1
    // gives 0.5 and 0.25 gives 0.875.
    EXPECT_EQ(v->env1VelLevel_, 0.75f);
    EXPECT_EQ(v->env2_.level(), 0.5);
    EXPECT_EQ(v->env3VelLevel_, 0.875f);
    EXPECT_EQ(v->rampVelLevel_[0], 0.5f);
    // An amount left at 0 makes the level independent of velocity.
    EXPECT_EQ(v->rampVelLevel_[1], 1.0f);
    EXPECT_EQ(v->velCutoffSrc_.value_, -1.0f);
    // The velocity rate is 0 here, so the factor of 3 comes from starve alone.
    EXPECT_EQ(v->env2_.timeScale(), 3.0);
}

// Both voices are rendered by the same lengths and differ at the end only in how they were let go,
// by damp() or by noteOff(). The second one is the control that shows the normal release still
// running.
TEST(VoiceNote, ReleaseAndDamp) {
    auto v = defaultVoice();
    v->noteOff();  // nothing runs: nothing changes
    for (int k = 0; k < 3; ++k) EXPECT_EQ(v->envelope(k).stage(), Adsr::kIdle);
    EXPECT_FALSE(v->busy());

    v->noteOn(60, 1.0f, 0.0, 1);
    vn::test::renderVoice(*v, 2000);
    v->noteOff();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(v->envelope(k).stage(), Adsr::kRelease);
    EXPECT_FALSE(v->env1_.damped());
    auto released = defaultVoice();
    released->noteOn(60, 1.0f, 0.0, 1);
    vn::test::renderVoice(*released, 2000);
    released->noteOff();
    v->noteOn(60, 1.0f, 0.0, 2);
    vn::test::renderVoice(*v, 2000);
    v->damp();
    EXPECT_TRUE(v->env1_.damped());
    // The 30 ms damp ends long before the 150 ms release.
    vn::test::renderVoice(*v, 24000);
    vn::test::renderVoice(*released, 24000);
    EXPECT_FALSE(v->busy());
    EXPECT_TRUE(released->busy());
}

TEST(VoiceNote, OutputEnvelopeKeepsTheVoiceBusy) {
    auto v = defaultVoice();
    v->vca1EnvSrc_ = vn::toIndex(vn::ModSource::Env3);
    // The level is changed and changed back, because the envelope source above was written as a
    // bare field and needs a level change to take effect.
    v->setOutLevel(0, 0.0f);
    v->setOutLevel(0, 1.0f);  // re-derives the output envelopes
    v->envBase_[2][3] = 4.0f;  // a long Env 3 release
    v->restoreEnvelopeBases();
    v->noteOn(60, 1.0f, 0.0, 1);
    vn::test::renderVoice(*v, 2000);
    v->noteOff();
    vn::test::renderVoice(*v, 96000);
    EXPECT_EQ(v->env1_.stage(), Adsr::kIdle);
    // Env 1 has finished, so only the long Env 3 at the output can keep the voice busy. Freeing it
    // on Env 1 alone would cut the tail.
    EXPECT_TRUE(v->busy());
}

TEST(VoiceNote, MonoTriggeredEnvelopeFollowsTheLeader) {
    auto leader = defaultVoice();
    leader->noteOn(60, 1.0f, 0.0, 1);
    vn::test::renderVoice(*leader, 1000);
    // The leader must have left its attack; otherwise a copied stage would look the same as an
    // ordinary gate.
    ASSERT_EQ(leader->env2_.stage(), Adsr::kDecay);

    auto v = defaultVoice();
    v->envTriggerMono_[1] = 1;
    // Another key is held: Env 2 takes over the leader's stage and output.
    v->envTriggerFresh_ = 0;
    v->envLeader_ = leader.get();
    v->noteOn(64, 1.0f, 0.0, 2);
    EXPECT_EQ(v->env2_.stage(), leader->env2_.stage());
    EXPECT_EQ(v->env2_.output(), leader->env2_.output());
    EXPECT_EQ(v->env1_.stage(), Adsr::kAttack);  // Env 1 gates as usual
    // No leader: it stays idle.
    v->envLeader_ = nullptr;
    v->noteOn(64, 1.0f, 0.0, 3);
    // The stage taken from the leader by the note before does not linger.
    EXPECT_EQ(v->env2_.stage(), Adsr::kIdle);
    // No key held: it gates from the attack.
    v->envTriggerFresh_ = 1;
    v->noteOn(64, 1.0f, 0.0, 4);
    EXPECT_EQ(v->env2_.stage(), Adsr::kAttack);
    EXPECT_EQ(v->env2_.output(), 0.0);
}

// A steal changes the note but not the oscillators' phase, so the waveform continues without a
// jump.
TEST(VoiceNote, StealKeepsStateAndGlidesFromTheSoundingPitch) {
    auto v = defaultVoice();
    v->glideMode_ = 1;
    v->glideTime_ = 0.1;
    v->noteOn(69, 1.0f, 0.0, 1);
    vn::test::renderVoice(*v, 1001);
    const double phase = v->osc_[0].phase_;
    v->stealTo(57, 0.5f, 0.0, 2);
    EXPECT_EQ(v->osc_[0].phase_, phase);
    EXPECT_EQ(v->env1_.stage(), Adsr::kAttack);
    EXPECT_EQ(v->note_, 57);
    EXPECT_EQ(v->velocity_, 0.5f);
    EXPECT_EQ(v->noteId_, 2u);
    EXPECT_TRUE(v->glide_.active);
    // The glide offset is measured from the new note: 69 lies 12 semitones above 57, so it starts
    // at +1200 cents and runs towards 0.
    EXPECT_DOUBLE_EQ(v->glide_.offsetCents, 1200.0);
    EXPECT_DOUBLE_EQ(v->osc_[0].hz_, 440.0);  // still sounding the old pitch
}

// Both voices point to the same generator, whose position lies in the generator itself. Voice a
// takes entry 0, voice b takes entry 1, and the next note of either would take entry 2.
TEST(VoiceNote, MappingGeneratorValuePerNote) {
    vn::MapGen map;
    map.steps = 4;
    for (int i = 0; i < 4; ++i) map.values[i] = 0.1f * static_cast<float>(i + 1);
    auto a = defaultVoice();
    auto b = defaultVoice();
    a->mapGen_ = b->mapGen_ = &map;
    a->noteOn(60, 1.0f, 0.0, 1);
    b->noteOn(60, 1.0f, 0.0, 2);  // INCR walks one table for every voice
    EXPECT_EQ(a->mapNoteValue_, 0.1f);
    EXPECT_EQ(b->mapNoteValue_, 0.2f);
    EXPECT_EQ(map.next, 2);
    map.mode = vn::MapGen::kKey;
    a->noteOn(63, 1.0f, 0.0, 3);  // 63 mod 4 = 3
    EXPECT_EQ(a->mapNoteValue_, 0.4f);
    map.mode = vn::MapGen::kSmooth;
    // Key 61 would pick entry 1, or 0.2, if the table were still read by key, so the unchanged 0.4
    // shows that the note start leaves the value alone.
    a->noteOn(61, 1.0f, 0.0, 4);  // continuous modes keep it
    EXPECT_EQ(a->mapNoteValue_, 0.4f);
}

// With the variance at 0 the factors are exactly 1. At full variance they stay within 6 percent
// for the cutoff, 4 for the resonance and 10 for the drive.
TEST(VoiceNote, ComponentToleranceFromThePoolIndex) {
    auto v = defaultVoice();
    EXPECT_EQ(v->cutoffTolerance_, 1.0);
    v->setUnitVariance(1.0f);
    const double cutoff = v->cutoffTolerance_;
    const float reso = v->resonanceTolerance_, drive = v->driveTolerance_;
    EXPECT_NE(cutoff, 1.0);
    EXPECT_LE(std::fabs(cutoff - 1.0), 0.06);
    EXPECT_LE(std::fabs(reso - 1.0f), 0.04f);
    EXPECT_LE(std::fabs(drive - 1.0f), 0.1f);
    // The 0 is the pool index of a default voice. A hash of the index gives a voice the same
    // deviation in each run.
    const std::uint32_t h = vn::fmix32(0u ^ 0xae84c40du);
    EXPECT_EQ(cutoff, 1.0 + (static_cast<double>(h) * 0x1p-31 - 1.0) * 0.06);

    // Changing the index derives the factors again by itself, without another call to
    // setUnitVariance().
    v->setPoolIndex(1);  // another voice, other factors
    EXPECT_NE(v->cutoffTolerance_, cutoff);
    // A NaN is stored as 0, which brings the factors back to 1 and keeps it out of the filter's
    // arithmetic.
    v->setUnitVariance(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(v->unitVariance_, 0.0f);
    EXPECT_EQ(v->resonanceTolerance_, 1.0f);
}

}  // namespace
