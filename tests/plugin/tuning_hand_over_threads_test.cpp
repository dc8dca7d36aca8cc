// The page's tuning table crosses from the message thread to the audio thread whole: a reader
// never takes a mixture of two tables, and it always ends up with the newest one.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TuningHandOver.h"

namespace {

using velorin::TuningHandOver;

// Table k holds k at every note, so a mixture shows as unequal entries.
TuningHandOver::Table tableOf(int k) {
    TuningHandOver::Table t;
    t.fill(double(k));
    return t;
}

TEST(TuningHandOverThreads, AReaderTakesOneWritersTableOrNone) {
    TuningHandOver handOver;
    constexpr int kTables = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int k = 1; k <= kTables; ++k) handOver.publish(tableOf(k));
        done.store(true);
    });
    std::uint64_t applied = 0;
    int taken = 0, mixtures = 0;
    double last = 0.0;
    auto readOnce = [&] {
        const std::uint64_t seq = handOver.sequence();
        if ((seq & 1) != 0 || seq == applied) return;
        TuningHandOver::Table t;
        if (!handOver.read(seq, t)) return;
        for (double v : t) mixtures += v != t[0] ? 1 : 0;
        EXPECT_GE(t[0], last);  // never an older table after a newer one
        last = t[0];
        applied = seq;
        ++taken;
    };
    while (!done.load()) readOnce();
    writer.join();
    readOnce();
    EXPECT_EQ(mixtures, 0);
    EXPECT_GT(taken, 0);
    EXPECT_EQ(last, double(kTables));
    EXPECT_EQ(applied, std::uint64_t(2 * kTables));
}

}  // namespace
