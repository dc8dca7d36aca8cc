// A render-quality change with the process-wide wavetable bank cache full: the banks of both
// voice rates belong to the voices that hold them, and the change must neither build nor free one
// on the audio thread. Its own executable, since filling the cache changes the process.

#include <gtest/gtest.h>

#include <vector>

#include "alloc_guard.h"
#include "engine_params.h"
#include "wt_bank.h"

namespace {

TEST(EngineQualityFullBankCache, AFactorChangeNeitherBuildsNorFreesABankOnTheAudioThread) {
    // Low rates keep these builds small: they only take the eight slots.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(vn::wt::sharedBank(2000.0 + i));
    ASSERT_EQ(vn::wt::sharedBank(44100.0).use_count(), 1) << "the voices' banks must be uncached here";

    auto e = vn::test::preparedEngine(44100.0);
    std::vector<float> l(256), r(256);
    e->renderStereo(nullptr, l.data(), r.data(), 256);
    for (const float quality : {0.0f, 2.0f}) {  // factor 1, then 2 again
        e->setParam(e->paramIndex().renderQuality, quality);
        vn::test::AllocGuard g;
        e->renderStereo(nullptr, l.data(), r.data(), 256);
        EXPECT_EQ(g.count(), 0u) << "to quality " << quality;
        EXPECT_EQ(g.frees(), 0u) << "to quality " << quality;
        EXPECT_EQ(e->voiceManager().context().factor, quality == 0.0f ? 1 : 2);
    }
}

}  // namespace
