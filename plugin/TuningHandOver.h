#pragma once
// A table of 128 note frequencies handed from the message thread to the audio thread behind a
// sequence counter that is odd while the table is written. The elements are atomics and the copy is
// bracketed by fences, so a reader that sees the counter unchanged around its copy holds one
// writer's table, never a mixture. Writer: loadTuningTextFromUi (one at a time); reader: the audio
// thread.

#include <array>
#include <atomic>
#include <cstdint>

namespace velorin {

class TuningHandOver {
public:
    using Table = std::array<double, 128>;

    void publish(const Table& hz) noexcept {
        const std::uint64_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t n = 0; n < hz.size(); ++n) hz_[n].store(hz[n], std::memory_order_relaxed);
        seq_.store(s + 2, std::memory_order_release);
    }

    std::uint64_t sequence() const noexcept { return seq_.load(std::memory_order_acquire); }

    // Copies the table published as `seq` (an even value read with sequence()); false when a
    // write overtook the copy.
    bool read(std::uint64_t seq, Table& out) const noexcept {
        for (std::size_t n = 0; n < out.size(); ++n) out[n] = hz_[n].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        return seq_.load(std::memory_order_relaxed) == seq;
    }

private:
    std::array<std::atomic<double>, 128> hz_{};
    std::atomic<std::uint64_t> seq_{0};
};

}  // namespace velorin
