// The process-wide bank cache asked for a new rate by several threads at once.

#include "wt_bank.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using vn::wt::Bank;

TEST(WtBankCache, ConcurrentFirstRequestsBuildOnce) {
    constexpr double kRate = 22050.0;
    const Bank* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = vn::wt::sharedBank(kRate).get(); });
    for (auto& t : threads) t.join();
    for (const Bank* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(vn::wt::sharedBank(kRate).get(), seen[0]);
}

}  // namespace
