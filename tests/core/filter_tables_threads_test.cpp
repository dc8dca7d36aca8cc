// The per-rate table cache missed by two threads at once: the table is built once.

#include "filter_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

template <int Tag>
struct Table {
    double rate;
    double values[8];
};

TEST(FilterTables, ConcurrentMissOnOneRateBuildsOnce) {
    std::atomic<int> builds{0};
    std::atomic<bool> building{false}, release{false}, secondCalling{false};
    auto slowBuild = [&](Table<4>& t, double r) {
        ++builds;
        building.store(true, std::memory_order_release);
        while (!release.load(std::memory_order_acquire)) std::this_thread::yield();
        t.rate = r;
    };
    const Table<4>* a = nullptr;
    const Table<4>* b = nullptr;
    std::thread first([&] { a = &vn::sharedFilterTables<Table<4>>(88200.0, slowBuild); });
    while (!building.load(std::memory_order_acquire)) std::this_thread::yield();
    // The second lookup starts while the first still holds the lock inside its build.
    std::thread second([&] {
        secondCalling.store(true, std::memory_order_release);
        b = &vn::sharedFilterTables<Table<4>>(88200.0, slowBuild);
    });
    while (!secondCalling.load(std::memory_order_acquire)) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();  // let it reach the lock; not required
    release.store(true, std::memory_order_release);
    first.join();
    second.join();
    EXPECT_EQ(builds.load(), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->rate, 88200.0);
}

}  // namespace
