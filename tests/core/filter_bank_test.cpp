// The filter bank: selection, forwarding, the resonance law and the output-gain law.

#include "filter_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_context.h"

namespace {

using Model = vn::FilterBank::Model;
using vn::test::contextAt;

// Steps a linear congruential generator held in the caller's seed, relying on unsigned
// wrap-around. The top 24 bits, shifted down by 2^23 and divided by 2^23, give a value in [-1, 1)
// that a float holds exactly. Seed 1 becomes 1015568748, whose top bits are 3967065, so the first
// sample is about -0.527.
float noiseSample(unsigned& seed) {
    seed = seed * 1664525u + 1013904223u;
    return float(int(seed >> 8) - (1 << 23)) / float(1 << 23);
}

TEST(FilterBank, NewBankIsLadderAtUnityAndTicksIt) {
    vn::FilterBank bank;
    EXPECT_EQ(bank.model_, Model::Ladder);
    EXPECT_EQ(bank.drive_, 1.0f);
    EXPECT_EQ(bank.outputGain_, 1.0f);
    EXPECT_EQ(bank.numIns(), 2);
    EXPECT_EQ(bank.numOuts(), 1);
    // A null entry ends the test here, before the bank is ticked.
    for (int i = 0; i < vn::FilterBank::kModelCount; ++i) ASSERT_NE(bank.models_[std::size_t(i)], nullptr);
    EXPECT_EQ(bank.models_[0], &bank.storage_->ladder);
    EXPECT_EQ(bank.models_[13], &bank.storage_->ssm2040);

    // A standalone ladder gets the same context and samples as the bank. Exact equality can be
    // asked for because the bank's output gain is 1, which changes no bits.
    vn::Ladder ladder;
    bank.prepare(contextAt(96000.0));
    ladder.prepare(contextAt(96000.0));
    unsigned seed = 1;
    for (int n = 0; n < 64; ++n) {
        const float in[2] = {noiseSample(seed), 0.0f};
        float a = 0.0f, b = 0.0f;
        bank.tick(in, &a);
        ladder.tick(in, &b);
        ASSERT_EQ(a, b);
    }
    EXPECT_EQ(bank.lastOutput(), ladder.lastOutput());
}

TEST(FilterBank, OutputGainLawMatchesTheStatedValues) {
    struct Case {
        Model model;
        float drive;
        float gain;
        // Zero asks for exact float equality; any other value is an absolute tolerance for figures
        // rounded by hand.
        float tol;
    };
    const Case cases[] = {
        {Model::Ladder, 1.0f, 1.0f, 0.0f},  // min(trim, ceiling) at drive 1
        {Model::DiodeLadder, 1.0f, 1.303742f, 0.0f},     {Model::Formant, 1.0f, 2.535211f, 0.0f},
        {Model::Ladder, 0.1f, 0.9325f, 1e-4f},      // compensation c, not c / drive
        {Model::SvfOta, 0.1f, 5.4177f, 1e-4f},         // c / drive
        {Model::RolandOta, 100.0f, 0.16768f, 1e-5f},  // trim x ~0.55313 x tracking 0.450683
    };
    for (const Case& c : cases) {
        const float g = vn::FilterBank::outputGain(c.model, c.drive);
        if (c.tol == 0.0f) {
            EXPECT_EQ(g, c.gain) << int(c.model);
        } else {
            EXPECT_NEAR(g, c.gain, c.tol) << int(c.model) << " at drive " << c.drive;
        }
    }
    // Out-of-range drives give the gain of the nearest end.
    for (int m = 0; m < vn::FilterBank::kModelCount; ++m) {
        const auto model = Model(m);
        EXPECT_EQ(vn::FilterBank::outputGain(model, 0.01f), vn::FilterBank::outputGain(model, 0.1f));
        EXPECT_EQ(vn::FilterBank::outputGain(model, 1000.0f), vn::FilterBank::outputGain(model, 100.0f));
        // 31.62 is about 10^1.5, a drive well inside the range, where the two end checks above say
        // nothing.
        const float g = vn::FilterBank::outputGain(model, 31.62f);
        EXPECT_TRUE(std::isfinite(g) && g > 0.0f) << m;
    }
    // The ceiling 4.5 / self-oscillation caps the models that have one.
    EXPECT_EQ(vn::FilterBank::outputGain(Model::Ssm2040, 0.1f), 4.5f / 1.27f);
}

TEST(FilterBank, ResonanceLawMapsTheSharedControl) {
    // 4.2 is the top of the shared control: 9 gives the same value, while negative and NaN
    // controls give 0.
    EXPECT_EQ(vn::FilterBank::mappedResonance(Model::DiodeLadder, 4.2f), 29.5877f);
    EXPECT_EQ(vn::FilterBank::mappedResonance(Model::DiodeLadder, 9.0f), 29.5877f);
    EXPECT_EQ(vn::FilterBank::mappedResonance(Model::DiodeLadder, -1.0f), 0.0f);
    EXPECT_EQ(vn::FilterBank::mappedResonance(Model::DiodeLadder, std::nanf("")), 0.0f);
    EXPECT_EQ(vn::FilterBank::mappedResonance(Model::Comb, 4.2f), 1.0f);
    // COMB's steep start: half the control gives 0.5 / (0.198 x 0.5 + 0.5) = 1 / 1.198.
    EXPECT_NEAR(vn::FilterBank::mappedResonance(Model::Comb, 2.1f), 1.0f / 1.198f, 1e-6f);
    // LADDER, 1-POLE and 15-MODE receive the control unchanged, negative included.
    EXPECT_EQ(vn::FilterBank::mappedResonance(Model::Ladder, -0.5f), -0.5f);
    EXPECT_EQ(vn::FilterBank::mappedResonance(Model::Xpander, 3.3f), 3.3f);

    // The same law seen through the setter: the model must hold the mapped value, so 5 arrives as
    // 29.5877 and -2 as 0.
    vn::FilterBank bank;
    bank.setModel(Model::DiodeLadder);
    bank.setResonance(5.0f);
    EXPECT_EQ(bank.storage_->diodeLadder.resonance_, 29.5877f);
    bank.setResonance(-2.0f);
    EXPECT_EQ(bank.storage_->diodeLadder.resonance_, 0.0f);
    EXPECT_EQ(bank.storage_->svfOta.resonance_, 0.0f);  // only the selected model is reached
}

TEST(FilterBank, SetDriveForwardsRawAndRecomputesOnlyOnAClampedChange) {
    vn::FilterBank bank;
    bank.setModel(Model::OnePole);
    vn::OnePole& op = bank.storage_->onePole;

    bank.setDrive(0.05f);
    EXPECT_EQ(bank.drive_, 0.1f);
    EXPECT_EQ(bank.outputGain_, vn::FilterBank::outputGain(Model::OnePole, 0.1f));
    EXPECT_EQ(op.drive_, 0.1f);

    // 0.07 clamps to the stored 0.1: no recomputation, yet the model still receives the value.
    bank.outputGain_ = 123.0f;
    // Both planted values are ones the call should not produce: 123 surviving shows the gain was
    // left alone, and 5 disappearing shows the model was still called.
    op.drive_ = 5.0f;
    bank.setDrive(0.07f);
    EXPECT_EQ(bank.outputGain_, 123.0f);
    EXPECT_EQ(op.drive_, 0.1f);

    bank.setDrive(250.0f);
    EXPECT_EQ(bank.drive_, 100.0f);
    EXPECT_EQ(bank.outputGain_, vn::FilterBank::outputGain(Model::OnePole, 100.0f));
    // The stored drive is 100 here, so NaN landing on 0.1 is a clamped change and the gain is
    // computed again from a finite drive.
    bank.setDrive(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(bank.drive_, 0.1f);
    EXPECT_TRUE(std::isfinite(bank.outputGain_));
}

TEST(FilterBank, SetModelResetsTheNewModelOnlyOnAChange) {
    vn::FilterBank bank;
    // The reference runs without a bank, so its output lacks the output gain and is multiplied by
    // it before comparing.
    vn::OnePole ref;
    bank.prepare(contextAt(48000.0));
    ref.prepare(contextAt(48000.0));
    bank.setModel(Model::OnePole);
    // The cutoff is set after the model is selected, because the bank forwards it only to the
    // current one.
    bank.setCutoff(500.0);
    ref.setCutoff(500.0);
    const float gain = bank.outputGain_;
    EXPECT_EQ(gain, 0.693721f);

    // Ticks both filters in step, since a sample given to only one would part their states. A
    // failed ASSERT_EQ leaves just this lambda, not the test.
    auto run = [&](int samples, bool compare) {
        for (int n = 0; n < samples; ++n) {
            const float in[2] = {0.5f, 0.0f};
            float a, b;
            bank.tick(in, &a);
            ref.tick(in, &b);
            if (compare) {
                ASSERT_EQ(a, b * gain) << n;
            }
        }
    };
    run(50, true);
    // A reset here would restart the bank's filter while the reference carries on, and the next
    // run would differ.
    bank.setModel(Model::OnePole);  // same model: its state stays
    run(50, true);

    bank.setModel(Model::SvfOta);
    bank.setModel(Model::OnePole);  // back again: it starts from silence
    EXPECT_EQ(bank.storage_->onePole.state_, 0.0);
    // The reference is cleared to match, so the last run agrees only if the bank's filter also
    // kept its 500 Hz cutoff.
    ref.reset();
    run(50, true);

    bank.setModel(Model(14));  // out of range: ignored
    EXPECT_EQ(bank.model_, Model::OnePole);
}

TEST(FilterBank, SetModelPushesClampedThicknessAndDriveCharacter) {
    vn::FilterBank bank;
    // The fields are written directly, so out-of-range values are still stored when setModel
    // passes them on and has to clamp them.
    bank.thickness_ = 3.0f;
    bank.driveCharacter_ = -2;
    bank.setModel(Model::Xpander);
    EXPECT_EQ(bank.storage_->xpander.driveCharacter_, 0);
    // Alternating between the two models makes each selection a real change: a new bank already
    // holds Ladder.
    bank.setModel(Model::Ladder);
    EXPECT_EQ(bank.storage_->ladder.thickness_, 1.0f);
    bank.driveCharacter_ = 9;
    bank.setModel(Model::Xpander);
    EXPECT_EQ(bank.storage_->xpander.driveCharacter_, 4);
}

TEST(FilterBank, ForwardingReachesOnlyTheSelectedModel) {
    vn::FilterBank bank;
    bank.setModel(Model::Ladder);
    bank.setCutoff(2000.0);
    bank.setPoles(0);
    bank.setHighpass(true);
    EXPECT_EQ(bank.storage_->ladder.cutoff_, 2000.0);
    // A request for 0 poles ends up as 1.
    EXPECT_EQ(bank.storage_->ladder.poles_, 1);
    EXPECT_TRUE(bank.storage_->ladder.highpass_);
    // 800 is the cutoff this model started with; the 2000 sent to the ladder must not reach it.
    EXPECT_EQ(bank.storage_->onePole.cutoff_, 800.0);

    // An index written past the list selects nothing: silence, no crash.
    bank.model_ = Model(20);
    const float in[2] = {1.0f, 0.0f};
    // Starting from 7 with a non-zero input shows that the tick writes the zero itself.
    float out = 7.0f;
    bank.tick(in, &out);
    EXPECT_EQ(out, 0.0f);
    EXPECT_EQ(bank.lastOutput(), 0.0f);
}

}  // namespace
