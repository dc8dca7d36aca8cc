// The three-slot exchange: the writer never touches a claimed slot, and a reader on another
// thread always copies a whole record.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "three_slot.h"

namespace vn {
namespace {

struct Stamped {
    std::array<std::uint64_t, 64> words{};
};

Stamped stamped(std::uint64_t n) {
    Stamped s;
    s.words.fill(n);
    return s;
}

TEST(ThreeSlotExchange, WriterAvoidsTheClaimedSlotAndReaderGetsTheNewest) {
    ThreeSlotExchange<Stamped> x;
    EXPECT_EQ(x.publishedSlot(), 0);
    EXPECT_EQ(x.claimedSlot(), -1);

    // The reader claims slot 0 (published after construction) and holds it.
    ASSERT_EQ(x.claim(), 0);
    EXPECT_EQ(x.publish(stamped(1)), 1);
    EXPECT_EQ(x.publish(stamped(2)), 2);
    EXPECT_EQ(x.publish(stamped(3)), 1);
    EXPECT_EQ(x.slot(0).words[0], 0u);  // untouched while held
    x.release();

    // Released: the lowest slot that is neither published (1) nor claimed is 0.
    EXPECT_EQ(x.publish(stamped(4)), 0);
    Stamped out;
    x.read(out);
    EXPECT_EQ(out.words[63], 4u);
    x.read(out);  // nothing new: the same record again
    EXPECT_EQ(out.words[0], 4u);
    EXPECT_EQ(x.claimedSlot(), -1);
}

TEST(ThreeSlotExchange, ReaderOnAnotherThreadSeesWholeRecordsInOrder) {
    ThreeSlotExchange<Stamped> x;
    constexpr std::uint64_t kRecords = 200000;
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> torn{0}, backwards{0}, reads{0};

    std::thread reader([&] {
        std::uint64_t last = 0;
        Stamped s;
        while (!done.load(std::memory_order_acquire)) {
            x.read(s);
            for (std::uint64_t w : s.words)
                if (w != s.words[0]) {
                    torn.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
            if (s.words[0] < last) backwards.fetch_add(1, std::memory_order_relaxed);
            last = s.words[0];
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (std::uint64_t n = 1; n <= kRecords; ++n) x.publish(stamped(n));
    // Let the reader see the last record at least once before stopping it.
    while (reads.load(std::memory_order_relaxed) < 1000) std::this_thread::yield();
    done.store(true, std::memory_order_release);
    reader.join();

    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(backwards.load(), 0u);
    Stamped last;
    x.read(last);
    EXPECT_EQ(last.words[0], kRecords);
}

}  // namespace
}  // namespace vn
