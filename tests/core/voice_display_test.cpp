// The display captures of a voice: source values, destination amounts and live flags, envelope
// stages and progress.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "mod_matrix.h"
#include "voice.h"
#include "voice_test_patch.h"

namespace {

using vn::Adsr;
using vn::ModDestination;
using vn::ModSource;
using vn::toIndex;
using vn::test::defaultVoice;

// Prefills the amounts so that a slot the capture skips can be told from one it wrote, even one
// written as 0.
constexpr float kUnwritten = -123.0f;

// Holds the result of captureModulation. The flags start at 7 because the tests expect 0 or 1 from
// a written one. The prefill happens once, in the constructor, so a second take keeps the older
// values wherever the voice writes nothing.
struct Capture {
    std::array<float, 50> sources{};
    std::array<float, 216> amounts{};
    std::array<std::uint8_t, 216> live{};
    Capture() {
        amounts.fill(kUnwritten);
        live.fill(7);
    }
    // Only bare pointers are handed over, with no length, so the three array sizes must cover
    // whatever the voice writes.
    void take(const vn::Voice& v) { v.captureModulation(sources.data(), amounts.data(), live.data()); }
};

TEST(VoiceDisplay, SourcesShowTheTickValuesOrTheVoiceState) {
    auto v = defaultVoice();
    v->noteOn(60, 0.7f, 0.0, 1);
    v->sourcesLive_ = 1;
    // Sets the low kModSourceCount bits, one per source. The shift is defined only while that
    // count stays below 64.
    v->selectorSrcMask_ = (std::uint64_t{1} << vn::kModSourceCount) - 1;  // as if a selector read each
    vn::test::renderVoice(*v, 100);
    Capture c;
    c.take(*v);
    for (int s = 0; s < 50; ++s) {
        // Both ends of the range count as audio sources. These are expected to show 0 even though
        // the tick's values are marked live.
        const bool audio = s >= toIndex(ModSource::Osc1) && s <= toIndex(ModSource::Ext);
        EXPECT_EQ(c.sources[s], audio ? 0.0f : v->modSrc_[s]) << s;
    }
    // Sources the tick did not compute are read from the state.
    v->sourcesLive_ = 0;
    // A planted wrong value: a capture that still read modSrc_ would show -1 here and not the 0.7
    // given to noteOn.
    v->modSrc_[toIndex(ModSource::Velocity)] = -1.0f;
    v->macro_[3] = 0.4f;
    c.take(*v);
    EXPECT_EQ(c.sources[toIndex(ModSource::Velocity)], 0.7f);
    EXPECT_EQ(c.sources[toIndex(ModSource::Macro4)], 0.4f);
    EXPECT_EQ(c.sources[toIndex(ModSource::Gate)], 1.0f);
    EXPECT_EQ(c.sources[toIndex(ModSource::Env1)], static_cast<float>(v->env1_.output()));
}

TEST(VoiceDisplay, CutoffIsLiveWhenSomethingMovesIt) {
    auto v = defaultVoice();
    // With both envelope depths at 0, and no drift or route set, the cutoffs have nothing left to
    // move them. Amp is live even so.
    v->envDepth1_.depth_ = v->envDepth2_.depth_ = 0.0f;
    Capture c;
    c.take(*v);
    EXPECT_EQ(c.live[toIndex(ModDestination::Cutoff)], 0);
    EXPECT_EQ(c.live[toIndex(ModDestination::Cutoff2)], 0);
    EXPECT_EQ(c.live[toIndex(ModDestination::Amp)], 1);
    v->filterDrift_ = 0.5f;
    c.take(*v);
    EXPECT_EQ(c.live[toIndex(ModDestination::Cutoff)], 1);

    // A fresh voice, so the drift set above cannot be what makes the flag live.
    auto w = defaultVoice();
    w->envDepth1_.depth_ = w->envDepth2_.depth_ = 0.0f;
    vn::ModMatrix m;
    // The route names Cutoff alone, yet Cutoff2 is expected to turn live with it.
    m.place(toIndex(ModSource::ModWheel), toIndex(ModDestination::Cutoff), 1.0f);
    w->matrix_ = &m;
    c.take(*w);
    EXPECT_EQ(c.live[toIndex(ModDestination::Cutoff)], 1);
    EXPECT_EQ(c.live[toIndex(ModDestination::Cutoff2)], 1);
}

TEST(VoiceDisplay, AmountsAndWhatIsLeftToTheCaller) {
    auto v = defaultVoice();
    vn::ModMatrix m;
    m.place(toIndex(ModSource::ModWheel), toIndex(ModDestination::AmpB), 1.0f);
    m.place(toIndex(ModSource::ModWheel), toIndex(ModDestination::Lfo3Spread), 1.0f);
    v->matrix_ = &m;
    v->noteOn(60, 1.0f, 0.0, 1);
    vn::test::renderVoice(*v, 300);
    // Written after the render, so the capture has to show these sums and not what the last tick
    // left. For Amp, a sum of -0.5 gives the factor 1 - 0.5 = 0.5 expected below.
    v->modDest_[toIndex(ModDestination::Amp)] = -0.5f;
    v->modDest_[toIndex(ModDestination::Lfo3Spread)] = 0.25f;
    // Index 2 is oscillator 3. No route leads to Osc3Pw, so its amount and its live flag come from
    // this depth and LFO 1 alone.
    v->pwmDepthBase_[2] = 0.5f;
    Capture c;
    c.take(*v);
    // Envelope 1's last output is read straight from the compiled graph: outOffset maps the node
    // to its place in values.
    const float env = v->compiled_.values[static_cast<std::size_t>(v->compiled_.outOffset[v->nEnv1_])];
    EXPECT_EQ(c.amounts[toIndex(ModDestination::Amp)], env * v->env1VelLevel_ * 0.5f);
    EXPECT_EQ(c.amounts[toIndex(ModDestination::Lfo3Spread)], 0.25f);
    EXPECT_EQ(c.live[toIndex(ModDestination::Lfo3Spread)], 1);
    EXPECT_EQ(c.amounts[toIndex(ModDestination::Osc3Pw)], 0.5f * v->lfo1_.last());
    EXPECT_EQ(c.live[toIndex(ModDestination::Osc3Pw)], 1);
    // Output 2 off: AmpB reads 0, live through its route only.
    EXPECT_EQ(c.amounts[toIndex(ModDestination::AmpB)], 0.0f);
    EXPECT_EQ(c.live[toIndex(ModDestination::AmpB)], 1);
    // The block-rate destinations stay for the caller.
    for (int d : {42, 59, 76, 152, 191, 195, 209, 211}) {
        // The capture object is new and taken once, so the prefilled values can survive only where
        // the voice wrote nothing.
        EXPECT_EQ(c.amounts[static_cast<std::size_t>(d)], kUnwritten) << d;
        EXPECT_EQ(c.live[static_cast<std::size_t>(d)], 7) << d;
    }
    // The last of the 216 slots is written, so the capture goes on past the skipped destinations
    // to the end of the array.
    EXPECT_NE(c.amounts[215], kUnwritten);
}

// While filter 2 sleeps, its cutoff sum leaves the run and the block's end computes it: the display
// and the sound are those of a voice that runs the sum every tick, through filter 2 waking and
// sleeping again and through settings written after the last tick.
TEST(VoiceDisplay, Cutoff2ShowsTheLastTicksSumWhileFilter2Sleeps) {
    auto settled = defaultVoice();
    auto running = defaultVoice();
    // The one difference between the two voices: the extra root keeps nSum2_ in this voice's run
    // whatever the routing, which makes it the reference.
    running->graph_.addRoot(running->nSum2_);
    vn::ModMatrix m;
    m.place(toIndex(ModSource::Lfo1), toIndex(ModDestination::Cutoff2), 1.5f);
    // Several settings feed the sum at once, the same in both voices, so a term left out or added
    // twice at the block's end would show as a difference.
    for (vn::Voice* v : {settled.get(), running.get()}) {
        v->matrix_ = &m;
        v->lfoScale_.gain_ = 0.7f;
        v->filterDrift_ = 0.2f;
        v->velCutoff_ = 1.0f;
        v->filterKeyTrack_[1] = 0.5f;
        v->resetModDestinations();
    }
    // One step of the sequence. Routing 0 lets filter 2 sleep, 1 and 2 wake it; the other fields
    // set up the second envelope depth.
    struct Phase {
        int routing;
        float depth;
        std::uint8_t select;
        float envSource;
    };
    // Routing 0, 1, 0, 2, 0 alternates sleeping and waking. The voices are not rebuilt in between,
    // so each phase starts from the state the last one left.
    const Phase phases[] = {{0, 2.0f, 0, 0.0f}, {1, -1.5f, 1, 0.4f}, {0, 3.0f, 1, -0.2f}, {2, 0.5f, 0, 0.0f},
                            {0, -2.0f, 0, 0.0f}};
    bool first = true;
    for (const Phase& p : phases) {
        for (vn::Voice* v : {settled.get(), running.get()}) {
            v->filterRouting_ = p.routing;
            // The routing has to be applied before the refresh, which decides from it what may
            // sleep.
            v->applyFilterRouting();
            v->refreshGraphDormancy();
            // These come after the refresh, so the render has to pick them up without another one.
            v->envDepth2_.depth_ = p.depth;
            v->envDepth2_.select_ = p.select;
            v->envSource2_.value_ = p.envSource;
            // The note starts once, after the first phase's settings; the later phases change the
            // patch under the held note.
            if (first) v->noteOn(60, 0.8f, 0.0, 1);
        }
        first = false;
        // The sleeping filter's sum comes after everything the run needs.
        EXPECT_EQ(settled->compiled_.order.back() == settled->nSum2_, p.routing == 0) << p.routing;
        EXPECT_EQ(vn::test::renderVoice(*settled, 300), vn::test::renderVoice(*running, 300)) << p.routing;
        // Computes the sum that the sleeping filter left out of the run, so it must come before
        // the capture. The reference needs no such call.
        settled->settleDisplay();
        Capture a, b;
        a.take(*settled);
        b.take(*running);
        EXPECT_EQ(a.amounts[toIndex(ModDestination::Cutoff2)], b.amounts[toIndex(ModDestination::Cutoff2)])
            << p.routing;
        // Two sums that were both 0 would pass the comparison above without proving anything.
        EXPECT_NE(a.amounts[toIndex(ModDestination::Cutoff2)], 0.0f);
        // No tick follows this change, so the new capture of the settled voice must still match
        // the amount taken from the reference before it. The next phase overwrites the depth.
        for (vn::Voice* v : {settled.get(), running.get()}) v->envDepth2_.depth_ += 1.0f;
        a.take(*settled);
        EXPECT_EQ(a.amounts[toIndex(ModDestination::Cutoff2)], b.amounts[toIndex(ModDestination::Cutoff2)])
            << p.routing;
    }
}

TEST(VoiceDisplay, EnvelopeStagesAndProgress) {
    auto v = defaultVoice();
    // -1 lies outside the 0 to 1 range of progress, so it marks an entry that was not written.
    std::array<float, 3> stages{-1.0f, -1.0f, -1.0f}, progress{-1.0f, -1.0f, -1.0f};
    // With either pointer null, the array that was passed is left untouched as well.
    v->captureEnvelopeDisplay(nullptr, progress.data());
    v->captureEnvelopeDisplay(stages.data(), nullptr);
    EXPECT_EQ(stages[0], -1.0f);
    EXPECT_EQ(progress[0], -1.0f);

    v->env2_.setPersonality(Adsr::kSnap);
    v->envBase_[0][1] = 0.05f;  // Env 1's decay settles within 0.5 s
    // Carries the edited base into the envelope, and so has to run before the note starts.
    v->restoreEnvelopeBases();
    v->noteOn(60, 1.0f, 0.0, 1);
    vn::test::renderVoice(*v, 24000);  // 0.5 s: Env 1 (ANALOG) has settled on its sustain
    // An envelope of this personality stays in kDecay after it has settled; the capture below
    // reports 4 for it, so the displayed stage is not simply stage().
    ASSERT_EQ(v->env1_.stage(), Adsr::kDecay);
    v->captureEnvelopeDisplay(stages.data(), progress.data());
    EXPECT_EQ(stages[0], 4.0f);
    EXPECT_EQ(stages[1], static_cast<float>(v->env2_.stage()));
    EXPECT_EQ(v->env2_.stage(), Adsr::kSustain);  // SNAP reaches its own sustain stage
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(progress[k], 0.0f);
        EXPECT_LE(progress[k], 1.0f);
    }
}

}  // namespace
