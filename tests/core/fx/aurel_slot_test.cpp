// The reverb slot: the dry fade at mix 0, bypass, the rate floor, the engine's rebuild rule (a
// structural change before the first sample rebuilds once, in place and without allocating, when
// the slot plays; after audio it never does), and no allocation while playing.

#include "fx/aurel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "alloc_guard.h"
#include "test_context.h"
#include "test_constants.h"

namespace vn {
namespace {

using vn::test::kRate;

std::unique_ptr<Plate> preparedSlot(bool engaged = true) {
    auto p = std::make_unique<Plate>();
    p->bypassed_ = engaged ? 0 : 1;
    p->prepare(test::contextAt(kRate));
    return p;
}

float signal(int i) { return 0.5f * std::sin(0.05f * static_cast<float>(i)); }

void setSize(Plate& p, double size) {
    p.reverb_.target_.size = size;
    p.reverb_.push();
}

TEST(AurelSlot, MixZeroPassesTheInputBitExactAfterTheFade) {
    const auto p = preparedSlot();
    for (int i = 0; i < 2400; ++i) p->processCore(signal(i));
    p->setMix(0.0f);
    const int fade = static_cast<int>(0.01 * kRate);
    for (int i = 0; i < fade; ++i) p->processCore(signal(i));
    for (int i = 0; i < 480; ++i) {
        ASSERT_EQ(p->processCore(signal(i)), signal(i)) << i;
        float l = signal(i), r = -signal(i);
        p->processStereoCore(l, r);
        ASSERT_EQ(l, signal(i));
        ASSERT_EQ(r, -signal(i));
    }
    // A tiny mix hands back to the engine's output: it differs from the dry input again.
    p->setMix(0.0001f);
    for (int i = 0; i < fade; ++i) p->processCore(signal(i));
    bool differs = false;
    for (int i = 0; i < 480; ++i) differs = differs || p->processCore(signal(i)) != signal(i);
    EXPECT_TRUE(differs);
}

TEST(AurelSlot, MixZeroWhileBypassedStartsDryWithoutARamp) {
    const auto p = preparedSlot(false);
    p->setMix(0.0f);
    EXPECT_EQ(p->dryFade_, 1.0f);
    p->bypassed_ = 0;
    EXPECT_EQ(p->processCore(0.25f), 0.25f);
}

TEST(AurelSlot, BypassedPassesAndLeavesItsStateAlone) {
    const auto p = preparedSlot(false);
    const aurelis::Engine* engine = p->reverb_.engine_.get();
    EXPECT_EQ(p->processCore(0.3f), 0.3f);
    float l = 0.1f, r = -0.2f;
    p->processStereoCore(l, r);
    EXPECT_EQ(l, 0.1f);
    EXPECT_EQ(r, -0.2f);
    EXPECT_TRUE(p->justPrepared_);
    EXPECT_TRUE(p->reverb_.rebuildArmed_);
    EXPECT_TRUE(p->reverb_.freshEngine_);
    EXPECT_EQ(p->reverb_.engine_.get(), engine);
}

TEST(AurelSlot, RateFloorAndMirroredControls) {
    Plate p;
    p.decay_ = 3.0f;
    p.prepare(test::contextAt(500.0));
    EXPECT_EQ(p.sampleRate_, 1000.0);
    EXPECT_EQ(p.reverb_.sampleRate_, 1000.0);
    EXPECT_EQ(p.reverb_.engine_->sampleRate_, 1000.0);
    EXPECT_EQ(p.fadeStep_, 0.1f);
    EXPECT_EQ(p.reverb_.target_.decay, 3.0);
    EXPECT_EQ(p.reverb_.target_.size, 1.0);
    EXPECT_EQ(p.reverb_.target_.diffusion, 0.75f);
    EXPECT_EQ(p.reverb_.built_.decay, 3.0);
}

TEST(AurelSlot, PushBeforePrepareOnlyKeepsTheTarget) {
    Plate p;
    setSize(p, 1.9);
    EXPECT_EQ(p.reverb_.engine_, nullptr);
    EXPECT_EQ(p.reverb_.target_.size, 1.9);
    EXPECT_EQ(p.processCore(0.4f), 0.4f);  // bypassed, no engine
    p.bypassed_ = 0;
    EXPECT_EQ(p.processCore(0.4f), 0.4f);  // no engine: dry, whatever the fade
}

TEST(AurelSlot, StructuralChangeBeforeAudioRebuildsOnceWhenThePlayStarts) {
    struct Change {
        const char* name;
        void (*apply)(aurelis::Params&);
    };
    const Change changes[] = {
        {"size", [](aurelis::Params& t) { t.size = 1.8; }},
        {"mode", [](aurelis::Params& t) { t.mode = 4; }},
        {"predelay", [](aurelis::Params& t) { t.predelay = 90.0; }},
        {"mode, shape and mix", [](aurelis::Params& t) {
             t.mode = 9;
             t.shape = 0.7;
             t.mix = 0.8;
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const auto p = preparedSlot(false);
        const aurelis::Engine* before = p->reverb_.engine_.get();
        // Bypassed, the catch-up writes the change many times: nothing is rebuilt (or allocated) yet.
        {
            test::AllocGuard guard;
            for (int block = 0; block < 20; ++block) {
                c.apply(p->reverb_.target_);
                p->reverb_.target_.decay = 1.0 + block;  // a live field changing too
                p->reverb_.push();
                EXPECT_EQ(p->processCore(0.1f), 0.1f);
            }
            EXPECT_EQ(guard.count(), 0u);
        }
        EXPECT_EQ(p->reverb_.engine_.get(), before);
        EXPECT_EQ(p->reverb_.engine_->params_.decay, 20.0);
        // The first sample rebuilds in place, without allocating, and the engine then plays exactly
        // as one newly built from the block.
        aurelis::Params expect = p->reverb_.target_;
        aurelis::clampParams(expect);
        aurelis::Engine fresh(kRate, p->reverb_.target_, kAurelSeed);
        p->bypassed_ = 0;
        {
            test::AllocGuard guard;
            for (int i = 0; i < 9600; ++i) {
                const float x = signal(i);
                float l = 0.0f, r = 0.0f;
                fresh.process(&x, &x, &l, &r, 1);
                ASSERT_EQ(p->processCore(x), (l + r) * 0.5f) << i;
            }
            EXPECT_EQ(guard.count(), 0u);
        }
        const aurelis::Engine* rebuilt = p->reverb_.engine_.get();
        EXPECT_EQ(rebuilt, before);
        EXPECT_TRUE(aurelis::sameParams(rebuilt->initial_, expect));
        EXPECT_FALSE(p->reverb_.rebuildArmed_);
        // Once audio has run, the same kind of change is followed by the running engine.
        setSize(*p, 0.6);
        {
            test::AllocGuard guard;
            for (int i = 0; i < 480; ++i) p->processCore(signal(i));
            EXPECT_EQ(guard.count(), 0u);
        }
        EXPECT_EQ(p->reverb_.engine_.get(), rebuilt);
        EXPECT_EQ(p->reverb_.engine_->params_.size, 0.6);
    }
}

TEST(AurelSlot, ChangingBackBeforeAudioNeedsNoRebuild) {
    const auto p = preparedSlot();
    const aurelis::Engine* before = p->reverb_.engine_.get();
    setSize(*p, 1.8);
    setSize(*p, 1.0);  // what the engine was built with
    p->processCore(0.1f);
    EXPECT_EQ(p->reverb_.engine_.get(), before);
}

TEST(AurelSlot, PlayingDoesNotAllocate) {
    const auto p = preparedSlot();
    p->processCore(0.0f);
    p->reverb_.target_.shape = 0.6;
    p->reverb_.target_.shimmer = 0.5;
    p->reverb_.target_.shimPitch2 = 7.0;
    p->reverb_.push();
    test::AllocGuard guard;
    for (int i = 0; i < 4800; ++i) {
        float l = signal(i), r = signal(i + 7);
        p->processStereoCore(l, r);
        if (i == 2400) {
            p->reverb_.target_.mode = 9;  // a mode switch on the audio thread
            p->reverb_.push();
        }
    }
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
}  // namespace vn
