// The per-rate table cache: one table per kind and exact rate, stable addresses and failure safety
// (a concurrent miss: filter_tables_threads_test.cpp).

#include "filter_tables.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Each test uses its own kind, so the process-wide caches do not leak between tests.
template <int Tag>
struct Table {
    double rate;
    double values[8];
};

TEST(FilterTables, OneTablePerExactRateAndKind) {
    int builds = 0;
    auto build = [&](Table<0>& t, double rate) {
        ++builds;
        EXPECT_EQ(t.values[0], 0.0);  // handed over zero-filled
        t.rate = rate;
    };
    const Table<0>& a = vn::sharedFilterTables<Table<0>>(48000.0, build);
    const Table<0>& b = vn::sharedFilterTables<Table<0>>(48000.0, build);
    const Table<0>& c = vn::sharedFilterTables<Table<0>>(48000.0000001, build);
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&a, &c);
    EXPECT_EQ(c.rate, 48000.0000001);
    EXPECT_EQ(builds, 2);

    // Another kind at the same rate has its own table, whatever the builder type.
    const Table<1>& other =
        vn::sharedFilterTables<Table<1>>(48000.0, [](Table<1>& t, double r) { t.rate = r; });
    EXPECT_NE(static_cast<const void*>(&other), static_cast<const void*>(&a));
    EXPECT_EQ(&other, &vn::sharedFilterTables<Table<1>>(48000.0, [](Table<1>&, double) { FAIL(); }));
}

TEST(FilterTables, AddressesStayStableWhileTheCacheGrows) {
    std::vector<const Table<2>*> first;
    for (int i = 0; i < 64; ++i)
        first.push_back(
            &vn::sharedFilterTables<Table<2>>(1000.0 + i, [](Table<2>& t, double r) { t.rate = r; }));
    for (int i = 0; i < 64; ++i) {
        const Table<2>& t = vn::sharedFilterTables<Table<2>>(1000.0 + i, [](Table<2>&, double) { FAIL(); });
        EXPECT_EQ(&t, first[std::size_t(i)]);
        EXPECT_EQ(t.rate, 1000.0 + i);
    }
}

TEST(FilterTables, ThrowingBuilderLeavesTheCacheUnchanged) {
    const Table<3>& kept =
        vn::sharedFilterTables<Table<3>>(44100.0, [](Table<3>& t, double r) { t.rate = r; });
    EXPECT_THROW(
        vn::sharedFilterTables<Table<3>>(96000.0, [](Table<3>&, double) { throw std::runtime_error("no"); }),
        std::runtime_error);
    int builds = 0;
    const Table<3>& retried = vn::sharedFilterTables<Table<3>>(96000.0, [&](Table<3>& t, double r) {
        ++builds;
        t.rate = r;
    });
    EXPECT_EQ(builds, 1);  // nothing was left behind for 96 kHz
    EXPECT_EQ(retried.rate, 96000.0);
    EXPECT_EQ(&kept, &vn::sharedFilterTables<Table<3>>(44100.0, [](Table<3>&, double) { FAIL(); }));
}

TEST(FilterTables, EmptyTableIsAllZero) {
    const Table<5>& e = vn::emptyFilterTable<Table<5>>();
    EXPECT_EQ(e.rate, 0.0);
    for (double v : e.values) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(&e, &vn::emptyFilterTable<Table<5>>());
}

}  // namespace
