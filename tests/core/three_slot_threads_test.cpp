// The three-slot exchange across two threads: a reader on another thread always copies a whole
// record, and never an older one than before.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "stamped_record.h"
#include "three_slot.h"

namespace vn {
namespace {

using test::Stamped;
using test::stamped;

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
