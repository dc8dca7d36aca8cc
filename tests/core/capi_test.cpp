// Life cycle and parameter calls of the flat interface.

#include "capi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "capi_instance.h"
#include "intern_pool.h"

namespace {

// Exercises handles from creation to destruction and the parameter calls between. A handle is
// opaque to callers, so this helper reaches the engine behind it, letting tests compare what the
// interface reports with the store's write counters and the generation last applied. Several tests
// run two engines side by side and demand identical samples or values, which works only if both
// receive the same calls in the same order. Handles are plain values here, so each test destroys
// what it creates.
vn::Engine& engineOf(vn_handle h) { return *vn::capi_detail::engine(h); }

TEST(Capi, NullHandleGivesNeutralValues) {
    vn_prepare(nullptr, 48000.0);
    vn_destroy(nullptr);
    vn_set_param(nullptr, 0, 1.0f);
    vn_set_param_deferred(nullptr, 0, 1.0f);
    EXPECT_EQ(vn_get_param(nullptr, 0), 0.0f);
    EXPECT_EQ(vn_param_index(nullptr, "volume"), -1);
    EXPECT_STREQ(vn_params_json(nullptr), "[]");
}

// A held note's first blocks, rendered by a fresh engine at `rate`.
std::vector<float> renderNote(double rate) {
    vn_handle h = vn_create(rate);
    vn_note_on(h, 60, 1.0f);
    std::vector<float> out(2048);
    // Eight blocks of 256 fill the 2048 samples; the size of out must stay a multiple of 256, or
    // the last call would write past its end.
    for (std::size_t i = 0; i < out.size(); i += 256) vn_render(h, out.data() + i, 256);
    vn_destroy(h);
    return out;
}

TEST(Capi, RatesThatAreNotPositiveRunAt48k) {
    const std::vector<float> reference = renderNote(48000.0);
    // NaN fails every comparison and HUGE_VAL is positive, so a plain test for "rate <= 0" would
    // let both through.
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
        vn_handle h = vn_create(rate);
        EXPECT_EQ(engineOf(h).clockRate(), 48000.0);
        vn_destroy(h);
        // The voices play as at 48 kHz too: no NaN from a module dividing by the rate.
        EXPECT_EQ(renderNote(rate), reference) << rate;
    }
    vn_handle h = vn_create(44100.0);
    EXPECT_EQ(engineOf(h).clockRate(), 44100.0);
    vn_prepare(h, 96000.0);
    EXPECT_EQ(engineOf(h).clockRate(), 96000.0);
    vn_destroy(h);
}

TEST(Capi, ParameterCallsByIndex) {
    vn_handle h = vn_create(48000.0);
    const int volume = vn_param_index(h, "volume");
    ASSERT_GE(volume, 0);
    EXPECT_EQ(vn_param_index(h, "no_such_param"), -1);
    EXPECT_EQ(vn_param_index(h, ""), -1);
    EXPECT_EQ(vn_param_index(h, nullptr), -1);
    // kParamCount is one past the last index, the nearest value that must be refused.
    EXPECT_EQ(vn_get_param(h, vn::Engine::kParamCount), 0.0f);
    EXPECT_EQ(vn_get_param(h, -1), 0.0f);

    vn_set_param_deferred(h, volume, 99.0f);  // stored clamped at once, before any render
    EXPECT_FLOAT_EQ(vn_get_param(h, volume), 5.011878f);

    // The write counter is taken here so that the refused calls below can be shown to leave no
    // trace, not merely an unchanged value.
    const auto seq = engineOf(h).params().writeSeq();
    vn_set_param(h, -1, 1.0f);
    vn_set_param(h, vn::Engine::kParamCount, 1.0f);
    EXPECT_EQ(engineOf(h).params().writeSeq(), seq);

    // NaN passes through a clamp built on comparisons, so it needs its own refusal: the earlier
    // clamped value stays and the counter does not move.
    vn_set_param(h, volume, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(vn_get_param(h, volume), 5.011878f);
    EXPECT_EQ(engineOf(h).params().writeSeq(), seq);
    vn_destroy(h);
}

TEST(Capi, QualityWritesWaitWhileOtherWritesApplyAtOnce) {
    vn_handle h = vn_create(48000.0);
    vn::Engine& e = engineOf(h);
    const auto gen0 = static_cast<std::int64_t>(e.params().valueGen());
    ASSERT_EQ(e.appliedGen(), gen0);

    // A quality write alone does not force the next catch-up to apply everything.
    vn_set_param(h, vn_param_index(h, "render_quality"), 4.0f);
    EXPECT_EQ(vn_get_param(h, vn_param_index(h, "render_quality")), 4.0f);
    // The applied generation moves by exactly one, in step with the single quality write, so
    // nothing appears to be outstanding.
    EXPECT_EQ(e.appliedGen(), gen0 + 1);

    // A deferred write is picked up by the next immediate write's application.
    vn_set_param_deferred(h, vn_param_index(h, "cutoff"), 500.0f);
    vn_set_param(h, vn_param_index(h, "volume"), 0.5f);
    EXPECT_EQ(e.appliedGen(), static_cast<std::int64_t>(e.params().valueGen()));

    // With another change pending, a quality write leaves the catch-up memory alone.
    vn_set_param_deferred(h, vn_param_index(h, "cutoff"), 600.0f);
    // Read after the deferred write, so it lags behind the store by the pending cutoff. If the
    // solver write moved it up to the current generation, the cutoff change would count as applied
    // and be lost.
    const auto applied = e.appliedGen();
    vn_set_param(h, vn_param_index(h, "solver"), 0.0f);
    EXPECT_EQ(e.appliedGen(), applied);
    vn_destroy(h);
}

TEST(Capi, PrepareKeepsValuesAndForcesAFullCatchUp) {
    vn_handle h = vn_create(48000.0);
    const int cutoff = vn_param_index(h, "cutoff");
    vn_set_param(h, cutoff, 440.0f);
    vn_prepare(h, 44100.0);
    EXPECT_EQ(vn_get_param(h, cutoff), 440.0f);
    // Equal generations mean that nothing is left waiting after the prepare, although no block has
    // been rendered.
    EXPECT_EQ(engineOf(h).appliedGen(), static_cast<std::int64_t>(engineOf(h).params().valueGen()));
    // The arpeggiator's rate shows that the new rate reaches the engine's parts and not just its
    // clock.
    EXPECT_EQ(engineOf(h).arpA().rate(), 44100.0);
    vn_destroy(h);
}

TEST(Capi, FilterSlotIndicesAreResolvedAtCreate) {
    vn_handle h = vn_create(48000.0);
    // The first subscript is the filter slot and the second the setting within it; the three
    // samples below pin the first entry of slot 0 and two entries of slot 1.
    const auto& idx = vn::capi_detail::instance(h)->filterParamIdx_;
    EXPECT_EQ(idx[0][0], vn_param_index(h, "filter_model"));
    EXPECT_EQ(idx[1][1], vn_param_index(h, "cutoff2"));
    EXPECT_EQ(idx[1][17], vn_param_index(h, "filter2_cem_slope"));
    // A name that the registry does not know resolves to -1, so this loop catches a misspelt id in
    // either slot.
    for (const auto& slot : idx)
        for (int k : slot) EXPECT_GE(k, 0);
    vn_destroy(h);
}

TEST(Capi, AnUnpreparedEngineServesTheRegistryAndTuningsAndPlaysOncePrepared) {
    vn_handle created = vn_create(48000.0);
    vn_handle h = vn_create_unprepared();
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(engineOf(h).prepared());
    EXPECT_EQ(std::string(vn_params_json(h)), std::string(vn_params_json(created)));
    const auto& indices = vn::capi_detail::instance(h)->filterParamIdx_;
    // indices is a reference to the array itself, so sizeof gives the size of the whole table and
    // not that of a pointer.
    EXPECT_EQ(std::memcmp(indices, vn::capi_detail::instance(created)->filterParamIdx_, sizeof indices), 0);

    // A tuning parses and reads back as on a prepared engine.
    const char* scale = "! third.scl\n!\nthirds\n 3\n!\n 400.0\n 800.0\n 2/1\n";
    // A length of -1 means zero-terminated text, and the null map leaves the scale without a
    // keyboard mapping.
    ASSERT_EQ(vn_load_scl(h, scale, -1, nullptr, -1), 1);
    ASSERT_EQ(vn_load_scl(created, scale, -1, nullptr, -1), 1);
    EXPECT_STREQ(vn_tuning_name(h), vn_tuning_name(created));
    for (int note = 0; note < 128; ++note) EXPECT_EQ(vn_tuning_note_hz(h, note), vn_tuning_note_hz(created, note)) << note;
    // Both engines drop the scale, so they enter the audio comparison with the same tuning.
    vn_clear_tuning(h);
    vn_clear_tuning(created);

    // Silent until prepared; then the same output as an engine created at the rate.
    std::vector<float> l(512), r(512), l2(512), r2(512);
    vn_note_on(h, 60, 1.0f);
    vn_render_stereo(h, l.data(), r.data(), 512);
    for (float v : l) ASSERT_EQ(v, 0.0f);
    // The note is released before the prepare so that it is not still held when the comparison
    // begins with a new strike.
    vn_note_off(h, 60);
    vn_prepare(h, 48000.0);
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block) {
        // Both engines get the note just before their first compared block. A strike one block
        // apart would shift the sound and break the sample-for-sample equality.
        if (block == 0) {
            vn_note_on(h, 60, 1.0f);
            vn_note_on(created, 60, 1.0f);
        }
        vn_render_stereo(h, l.data(), r.data(), 512);
        vn_render_stereo(created, l2.data(), r2.data(), 512);
        for (std::size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(l[i], l2[i]) << block << ":" << i;
            ASSERT_EQ(r[i], r2[i]) << block << ":" << i;
            peak = std::max(peak, std::fabs(l[i]));
        }
    }
    // Two silent engines would also match, so the peak proves that there was something to compare.
    EXPECT_GT(peak, 0.01f);
    vn_destroy(h);
    vn_destroy(created);
}

TEST(Capi, JsonCarriesCurrentValuesAndIsRebuiltEachCall) {
    vn_handle h = vn_create(48000.0);
    const std::string first = vn_params_json(h);
    const std::string second = vn_params_json(h);
    EXPECT_EQ(first, second);
    // The write is deferred and nothing is rendered, yet the text must already carry 2.5: it is
    // built from the store and not from what the engine has applied.
    vn_set_param_deferred(h, vn_param_index(h, "env_r"), 2.5f);
    const std::string third = vn_params_json(h);
    // Limits and defaults print as the nearest float with nine significant digits, so 0.001 reads
    // 0.00100000005 and 0.15 reads 0.150000006.
    EXPECT_NE(third.find("{\"id\":\"env_r\",\"name\":\"Release\",\"min\":0.00100000005,\"max\":32,"
                         "\"def\":0.150000006,\"value\":2.5,\"unit\":\"s\"}"),
              std::string::npos);
    vn_destroy(h);
}

TEST(Capi, EnginesShareTheInternPoolAndNeverExhaustIt) {
    vn_handle keep = vn_create(44100.0);
    // Counted after the first engine exists, because that one may fill the pool; later engines
    // must find their texts already there.
    const std::size_t interned = vn::intern_detail::internedCount();
    EXPECT_LE(interned, 2u * vn::Engine::kParamCount);
    // The count must not move at all, so a few cycles catch any growth per engine.
    for (int i = 0; i < 10; ++i) vn_destroy(vn_create(44100.0));
    EXPECT_EQ(vn::intern_detail::internedCount(), interned);

    vn_handle other = vn_create(48000.0);
    const auto& a = engineOf(keep).params();
    const auto& b = engineOf(other).params();
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a.def(i).id, b.def(i).id) << i;  // the same pooled or static text
        EXPECT_EQ(a.def(i).def, b.def(i).def);
    }
    vn_destroy(other);
    // The pooled texts and the values must not belong to the engine that was just destroyed.
    EXPECT_EQ(vn_get_param(keep, 0), 2.0f);  // osc1_wave still readable after the other engine went
    vn_destroy(keep);
}

}  // namespace
