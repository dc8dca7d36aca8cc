#pragma once
// The three-slot exchange: a lock-free hand-off of a display record from one writer thread to one
// reader thread. The writer never waits and never writes the slot that is published or the one the
// reader holds; the reader always gets a whole record, the newest one published when it claimed.
// Records are replaced, never queued.
//
// Threads: publish() on the writer (the audio thread), read() on one reader at a time (the
// editor's message thread). Both indices are exchanged and loaded with sequentially consistent
// order; the records themselves are plain copies.

#include <array>
#include <atomic>
#include <cstdint>

namespace vn {

template <typename Record>
class ThreeSlotExchange {
public:
    static constexpr std::int32_t kSlots = 3;

    // Copies the record into the lowest slot that is neither published nor claimed, then publishes
    // it. Returns the slot written. [writer thread] Never allocates, never waits.
    std::int32_t publish(const Record& record) {
        const std::int32_t p = published_.load(std::memory_order_seq_cst);
        const std::int32_t r = claimed_.load(std::memory_order_seq_cst);
        std::int32_t k = 0;
        while (k == p || k == r) ++k;  // two indices exclude at most two of the three slots
        slots_[static_cast<std::size_t>(k)] = record;
        published_.exchange(k, std::memory_order_seq_cst);
        return k;
    }

    // Copies the newest published record into out. A reader that finds nothing new gets the last
    // record again. [reader thread]
    void read(Record& out) {
        const std::int32_t p = claim();
        out = slots_[static_cast<std::size_t>(p)];
        release();
    }

    // Writes the record into every slot and resets the indices. Only while no reader can be
    // inside read() (construction, or before the reader exists).
    void fill(const Record& record) {
        for (Record& s : slots_) s = record;
        published_.store(0, std::memory_order_seq_cst);
        claimed_.store(-1, std::memory_order_seq_cst);
    }

    std::int32_t publishedSlot() const { return published_.load(std::memory_order_seq_cst); }
    std::int32_t claimedSlot() const { return claimed_.load(std::memory_order_seq_cst); }
    // Direct view of a slot, for tests and for the writer's own bookkeeping.
    const Record& slot(std::int32_t k) const { return slots_[static_cast<std::size_t>(k)]; }

    // The two halves of read(), also used by a test to hold a claim while the writer publishes.
    // claim() returns the slot now held; it is stable until release(). [reader thread]
    std::int32_t claim() {
        for (;;) {
            const std::int32_t p = published_.load(std::memory_order_seq_cst);
            claimed_.exchange(p, std::memory_order_seq_cst);
            // The claim counts only when p was still the published slot after it became visible:
            // from then on the writer cannot choose p.
            if (published_.load(std::memory_order_seq_cst) == p) return p;
            claimed_.exchange(-1, std::memory_order_seq_cst);
        }
    }
    void release() { claimed_.exchange(-1, std::memory_order_seq_cst); }

private:
    std::array<Record, kSlots> slots_{};
    std::atomic<std::int32_t> published_{0};  // written: writer; read: both
    std::atomic<std::int32_t> claimed_{-1};   // written: reader; read: both
};

}  // namespace vn
