// The per-rate table cache missed by two threads at once: one rate's table is built once, and two
// rates of one kind are built side by side.

#include "filter_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

template <int Tag>
struct RateTable {
    double rate;
    double values[8];
};

TEST(FilterTables, ConcurrentMissOnOneRateBuildsOnce) {
    std::atomic<int> builds{0};
    std::atomic<bool> building{false}, release{false}, secondCalling{false};
    auto slowBuild = [&](RateTable<4>& t, double r) {
        ++builds;
        building.store(true, std::memory_order_release);
        while (!release.load(std::memory_order_acquire)) std::this_thread::yield();
        t.rate = r;
    };
    const RateTable<4>* a = nullptr;
    const RateTable<4>* b = nullptr;
    std::thread first([&] { a = &vn::sharedFilterTables<RateTable<4>>(88200.0, slowBuild); });
    while (!building.load(std::memory_order_acquire)) std::this_thread::yield();
    // The second lookup starts while the first still holds the lock inside its build.
    std::thread second([&] {
        secondCalling.store(true, std::memory_order_release);
        b = &vn::sharedFilterTables<RateTable<4>>(88200.0, slowBuild);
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

TEST(FilterTables, TwoRatesOfOneKindBuildSideBySide) {
    // Each build waits (up to a deadline, so a fault fails instead of hanging) until the other has
    // started: both see the other only when neither build holds the kind's lock.
    std::atomic<int> started{0};
    auto build = [&](RateTable<6>& t, double r) {
        started.fetch_add(1, std::memory_order_acq_rel);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started.load(std::memory_order_acquire) < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        t.rate = r;
        t.values[0] = started.load(std::memory_order_acquire);
    };
    const RateTable<6>* a = nullptr;
    const RateTable<6>* b = nullptr;
    std::thread first([&] { a = &vn::sharedFilterTables<RateTable<6>>(44100.0, build); });
    std::thread second([&] { b = &vn::sharedFilterTables<RateTable<6>>(96000.0, build); });
    first.join();
    second.join();
    EXPECT_EQ(a->rate, 44100.0);
    EXPECT_EQ(b->rate, 96000.0);
    EXPECT_EQ(a->values[0], 2.0) << "the 96 kHz build waited for the 44.1 kHz one";
    EXPECT_EQ(b->values[0], 2.0);
}

}  // namespace
