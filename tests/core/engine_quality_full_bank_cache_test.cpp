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
    // Low rates keep these builds small: they only take the eight slots (those still free, where
    // other tests in this process took some). The cache lives as long as the process, so the
    // engine runs at a rate no other test uses.
    constexpr double kRate = 46000.0;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(vn::wt::sharedBank(2000.0 + i));
    ASSERT_EQ(vn::wt::sharedBank(kRate).use_count(), 1) << "the voices' banks must be uncached here";

    auto e = vn::test::preparedEngine(kRate);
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
