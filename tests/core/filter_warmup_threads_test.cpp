// The filter tables' warm-up: its helpers build the tables of rates no warm-up has taken, to the
// same bits as the models' own build, and a later warm-up at those rates starts none.

#include "filter_warmup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "filter_bank.h"

namespace {

// Rates no other test of this process prepares.
constexpr double kRateA = 41000.0;
constexpr double kRateB = 82000.0;

template <typename Table>
const Table& cachedOnly(double rate) {
    return vn::sharedFilterTables<Table>(rate, [](Table&, double) { ADD_FAILURE() << "not built by the warm-up"; });
}

TEST(FilterTableWarmup, HelpersBuildTheTablesOnce) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "no helpers on one core";
    {
        const vn::FilterTableWarmup warmup(kRateA, kRateB);
        EXPECT_GT(warmup.helpers(), 0);
    }
    for (const double rate : {kRateA, kRateB}) {
        cachedOnly<vn::DiodeLadder::CutoffTables>(rate);
        cachedOnly<vn::SallenKey::CutoffTables>(rate);
        cachedOnly<vn::Ssm2040::CutoffTables>(rate);
        cachedOnly<vn::LowpassGate::RfTables>(rate);
        cachedOnly<vn::SvfOta::GainTable>(rate);
        cachedOnly<vn::RolandOta::CutoffTables>(2.0 * rate);
        cachedOnly<vn::Cem3320::CutoffTables>(2.0 * rate);

        // The same bits as a build on this thread.
        auto direct = std::make_unique<vn::Comb::EtaTable>();
        vn::Comb::buildEtaTable(*direct, rate);
        EXPECT_EQ(std::memcmp(direct.get(), &cachedOnly<vn::Comb::EtaTable>(rate), sizeof(vn::Comb::EtaTable)), 0);
    }

    const vn::FilterTableWarmup again(kRateB, kRateA);
    EXPECT_EQ(again.helpers(), 0);
}

TEST(FilterTableWarmup, RatesThatAreNotPositiveStartNothing) {
    const vn::FilterTableWarmup warmup(0.0, -1.0);
    EXPECT_EQ(warmup.helpers(), 0);
}

}  // namespace
