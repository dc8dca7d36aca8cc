// Engines prepared on several threads at once ask for the cabinet's built-in spectra of one rate
// together: exactly one set is built and every one of them gets it.

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "fx/cab.h"

namespace {

using Cab = vn::CabT<128>;

TEST(CabBuiltinsThreads, ConcurrentRequestsAtOneRateGetOneSet) {
    constexpr double kRate = 37000.0;  // a rate no other test asks for, so the set is built here
    std::array<const Cab::Builtins*, 4> got{};
    std::array<std::thread, 4> threads;
    for (std::size_t i = 0; i < threads.size(); ++i)
        threads[i] = std::thread([&got, i] { got[i] = &Cab::sharedBuiltins(kRate); });
    for (std::thread& t : threads) t.join();
    for (const Cab::Builtins* b : got) EXPECT_EQ(b, got[0]);
    EXPECT_GT(got[0]->partitions, 0);
    EXPECT_EQ(got[0]->kernels[9].size(), static_cast<std::size_t>(got[0]->partitions) * Cab::kPartitionLanes);
}

}  // namespace
