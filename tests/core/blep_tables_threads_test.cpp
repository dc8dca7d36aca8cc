// The band-limited step and ramp tables built on first use by several threads at once.

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "blep_tables.h"

namespace {

using vn::blep::Table;

// Each test runs in its own process under ctest, so the threads below are the first users of the
// tables.
TEST(BlepTables, ConcurrentFirstUseBuildsEachTableOnce) {
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<const Table*> steps(kThreads), ramps(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            steps[i] = &vn::blep::sharedBlepTable();
            ramps[i] = &vn::blep::sharedBlampTable();
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 1; i < kThreads; ++i) {
        EXPECT_EQ(steps[i], steps[0]);
        EXPECT_EQ(ramps[i], ramps[0]);
    }
    EXPECT_EQ(vn::blep::detail::sharedBuildCount(), 2);
    EXPECT_EQ(*steps[0], vn::blep::detail::buildBlepTable());
    EXPECT_EQ(*ramps[0], vn::blep::detail::buildBlampTable());
}

}  // namespace
