// Render quality resolution: the base quality by write stamps, the per-stage overrides and the
// legacy solver step; a factor change waits for idle voices, then applies every parameter and
// prepares each voice at the new factor when it starts or a few per block.

#include <gtest/gtest.h>

#include <vector>

#include "alloc_guard.h"
#include "engine_params.h"
#include "render_helper.h"

namespace {

using vn::test::apply;
using vn::test::preparedEngine;
using vn::test::setParam;

struct Write {
    const char* id;
    float value;
};

TEST(EngineQuality, ResolutionByWriteStamps) {
    const struct Case {
        const char* name;
        std::vector<Write> writes;  // in this order
        int base, filter1, filter2, shaper;
    } cases[] = {
        {"fresh engine: the default wins the tie of two unwritten stamps", {}, 2, 2, 2, 2},
        {"the legacy tier written last", {{"render_quality", 4}, {"engine_quality", 0}}, 0, 0, 0, 0},
        {"render_quality written again wins", {{"engine_quality", 0}, {"render_quality", 3}}, 3, 3, 3, 3},
        {"a FOLLOW override follows", {{"render_quality", 1}, {"filter1_quality", 0}}, 1, 1, 1, 1},
        {"an override of MASTER LITE is 3 whatever the base",
         {{"filter1_quality", 4}, {"render_quality", 0}}, 0, 3, 0, 0},
        {"the solver written last: its STUDIO is STUDIO LITE", {{"filter2_quality", 5}, {"solver", 1}}, 2, 1, 4, 2},
        {"an override written after the solver wins", {{"solver", 3}, {"filter1_quality", 5}}, 2, 4, 2, 2},
        {"the shaper's own override", {{"shaper_quality", 1}}, 2, 2, 2, 0},
    };
    for (const Case& c : cases) {
        vn::Engine e;  // the resolution needs no voices
        for (const Write& w : c.writes) setParam(e, w.id, w.value);
        EXPECT_EQ(e.baseQuality(), c.base) << c.name;
        EXPECT_EQ(e.filterQuality(0), c.filter1) << c.name;
        EXPECT_EQ(e.filterQuality(1), c.filter2) << c.name;
        EXPECT_EQ(e.shaperQuality(), c.shaper) << c.name;
    }
    vn::Engine e;
    setParam(e, "amp_quality", 5);
    setParam(e, "stomp_quality", 2);
    EXPECT_EQ(e.ampQuality(), 4);
    EXPECT_EQ(e.stompQuality(), 1);
}

TEST(EngineQuality, AFactorKeptChangesTheStagesAtOnceWithoutAFullPass) {
    auto e = preparedEngine(48000.0);
    const vn::VoiceManager& vm = e->voiceManager();
    vn::Voice& v = e->voiceManager().voice(11);
    e->catchUpParams();
    v.mixer_.gain_[0] = 0.123f;  // only a full pass would rewrite it

    e->setParam(e->paramIndex().renderQuality, 4.0f);  // MASTER: factor 2 either way at 48 kHz
    vn::test::AllocGuard g;
    e->catchUpParams();
    EXPECT_EQ(g.count(), 0u);
    EXPECT_EQ(vm.context().quality, 4);
    EXPECT_EQ(vm.context().factor, 2);
    EXPECT_EQ(v.mixer_.gain_[0], 0.123f);
    EXPECT_EQ(v.filter1_.bank_.storage_->ladder.quality_, 4);
    EXPECT_EQ(v.filter2_.bank2_->storage_->ladder.quality_, 4);
    EXPECT_EQ(v.shaper1_.quality_, 4);
    EXPECT_EQ(v.shaper2_.quality_, 4);
}

TEST(EngineQuality, AFactorChangeWaitsForIdleVoicesThenAppliesEverything) {
    auto e = preparedEngine(48000.0);
    const vn::VoiceManager& vm = e->voiceManager();
    vn::Voice& v = e->voiceManager().voice(0);
    v.noteOn(60, 1.0f, 0.0, 1);
    ASSERT_TRUE(v.busy());

    setParam(*e, "render_quality", 0.0f);  // ECO needs factor 1
    e->catchUpParams();
    EXPECT_EQ(vm.context().factor, 2);
    EXPECT_EQ(vm.context().quality, 2);
    // The stages already follow the new parameters meanwhile.
    EXPECT_EQ(vm.voice(5).filter1_.bank_.storage_->ladder.quality_, 0);

    e->catchUpParams();  // still sounding: refused again
    EXPECT_EQ(vm.context().factor, 2);

    v.reset();
    e->voiceManager().voice(40).mixer_.gain_[0] = 0.123f;
    e->catchUpParams();  // idle now: re-prepared at factor 1, every parameter applied again
    EXPECT_EQ(vm.context().factor, 1);
    EXPECT_EQ(vm.context().rate, 48000.0);
    EXPECT_EQ(vm.context().quality, 0);
    EXPECT_EQ(vm.voice(40).mixer_.gain_[0], 1.0f);  // osc1_level
    EXPECT_EQ(e->appliedGen(), static_cast<std::int64_t>(e->params().valueGen()));
}

// The switch only re-points what preparation built for both rates. A host rate of its own, so that
// no other test has built its tables in this process.
TEST(EngineQuality, AFactorChangeOnTheAudioThreadAllocatesAndFreesNothing) {
    auto e = preparedEngine(47000.0);
    const vn::VoiceManager& vm = e->voiceManager();
    std::vector<float> l(256), r(256);
    e->renderStereo(nullptr, l.data(), r.data(), 256);
    struct Step {
        float quality;
        int factor;
    };
    for (const Step s : {Step{0.0f, 1}, Step{2.0f, 2}, Step{0.0f, 1}}) {  // ECO, STUDIO, ECO
        e->setParam(e->paramIndex().renderQuality, s.quality);
        vn::test::AllocGuard g;
        e->renderStereo(nullptr, l.data(), r.data(), 256);
        EXPECT_EQ(g.count(), 0u) << "to quality " << s.quality;
        EXPECT_EQ(g.frees(), 0u) << "to quality " << s.quality;
        EXPECT_EQ(vm.context().factor, s.factor);
    }
}

// A note after a switch of the factor sounds as on an engine prepared at that quality: every
// table, bank and delay memory was re-pointed at the rate the voices now run at (within float
// rounding, not bit for bit).
TEST(EngineQuality, ANoteAfterAFactorChangeSoundsAsAfterPreparingAtIt) {
    const auto play = [](vn::Engine& e) {
        setParam(e, "osc1_model", 1.0f);  // wavetable
        setParam(e, "filter_model", 4.0f);  // COMB: tables and a delay line
        std::vector<float> l(4096), r(4096);
        e.noteOn(57, 1.0f);
        e.renderStereo(nullptr, l.data(), r.data(), 4096);
        return l;
    };
    for (const float quality : {0.0f, 2.0f}) {  // to factor 1, and back to factor 2
        auto switched = preparedEngine(48000.0);
        if (quality == 2.0f) apply(*switched, "render_quality", 0.0f);
        std::vector<float> l(64), r(64);
        switched->renderStereo(nullptr, l.data(), r.data(), 64);
        setParam(*switched, "render_quality", quality);
        switched->renderStereo(nullptr, l.data(), r.data(), 64);

        auto direct = std::make_unique<vn::Engine>();
        setParam(*direct, "render_quality", quality);
        direct->prepare(48000.0);
        direct->renderStereo(nullptr, l.data(), r.data(), 64);
        direct->renderStereo(nullptr, l.data(), r.data(), 64);

        const std::vector<float> a = play(*switched), b = play(*direct);
        ASSERT_GT(vn::test::peakOf(b), 0.01f);
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1e-6f) << "quality " << quality << " sample " << i;
    }
}

// The block that changes the factor prepares only a few voices: the rest are prepared as they
// start, or four per block, and they play exactly as voices prepared right after the switch.
TEST(EngineQuality, AFactorChangePreparesEachVoiceWhenItStartsOrAFewPerBlock) {
    const auto atNewRate = [](vn::Engine& e) {
        int n = 0;
        for (int i = 0; i < e.voiceManager().poolCount(); ++i) n += e.voiceManager().voice(i).sampleRate_ == 48000.0;
        return n;
    };
    std::vector<float> l(256), r(256);
    auto lazy = preparedEngine(48000.0), ready = preparedEngine(48000.0);
    for (vn::Engine* e : {lazy.get(), ready.get()}) {
        e->renderStereo(nullptr, l.data(), r.data(), 256);
        setParam(*e, "render_quality", 0.0f);  // ECO: factor 1
        e->renderStereo(nullptr, l.data(), r.data(), 256);
    }
    EXPECT_LE(atNewRate(*lazy), 4);
    ready->voiceManager().readyWaitingVoices(64);
    EXPECT_EQ(atNewRate(*ready), 64);

    // Settings move before the chord; of its eight voices, the last four are prepared as they start.
    std::vector<float> a, b;
    for (vn::Engine* e : {lazy.get(), ready.get()}) {
        setParam(*e, "cutoff", 900.0f);
        setParam(*e, "osc1_model", 1.0f);
        for (int note : {48, 52, 55, 60, 64, 67, 71, 74}) e->noteOn(note, 0.9f);
        std::vector<float>& out = e == lazy.get() ? a : b;
        for (int block = 0; block < 24; ++block) {
            e->renderStereo(nullptr, l.data(), r.data(), 256);
            out.insert(out.end(), l.begin(), l.end());
        }
    }
    EXPECT_EQ(atNewRate(*lazy), 64);  // the rest within 16 blocks
    ASSERT_GT(vn::test::peakOf(b), 0.01f);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "sample " << i;
}

}  // namespace
