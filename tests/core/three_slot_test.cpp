// The three-slot exchange on one thread: the writer never touches a claimed slot and the reader
// gets the newest record (two threads: three_slot_threads_test.cpp).

#include <gtest/gtest.h>

#include <cstdint>

#include "stamped_record.h"
#include "three_slot.h"

namespace vn {
namespace {

using test::Stamped;
using test::stamped;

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

}  // namespace
}  // namespace vn
