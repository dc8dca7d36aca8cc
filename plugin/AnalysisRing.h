#pragma once
// The most recent output samples, for the editor's displays: two rings of 8192 samples and a write
// counter that counts every sample written (the next one goes to counter % 8192). Writer: the audio
// thread after each rendered chunk; reader: the editor, without a lock (the samples are relaxed
// atomics, so a read overtaken by the writer sees newer samples, never torn ones).

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace velorin {

class AnalysisRing {
public:
    static constexpr std::uint32_t kSize = 8192;

    // Audio side: `right` is null for a mono output, which fills channel 0 only.
    void write(const float* left, const float* right, int n) noexcept {
        const std::uint32_t w = write_.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i) {
            const std::uint32_t at = (w + std::uint32_t(i)) & (kSize - 1);
            samples_[0][at].store(left[i], std::memory_order_relaxed);
            if (right != nullptr) samples_[1][at].store(right[i], std::memory_order_relaxed);
        }
        write_.store(w + std::uint32_t(n), std::memory_order_release);
        channels_.store(right != nullptr ? 2 : 1, std::memory_order_relaxed);
    }

    std::uint32_t written() const noexcept { return write_.load(std::memory_order_acquire); }
    // 0 before the first render, then 1 or 2.
    int channels() const noexcept { return channels_.load(std::memory_order_relaxed); }

    // Editor side: the `count` samples of `channel` that end at write counter `end`.
    void copy(int channel, std::uint32_t end, float* out, int count) const noexcept {
        if (channel < 0 || channel > 1) return;
        count = std::clamp(count, 0, int(kSize));
        for (int i = 0; i < count; ++i)
            out[i] = samples_[std::size_t(channel)][(end - std::uint32_t(count) + std::uint32_t(i)) & (kSize - 1)].load(std::memory_order_relaxed);
    }

private:
    std::array<std::array<std::atomic<float>, kSize>, 2> samples_{};
    std::atomic<std::uint32_t> write_{0};
    std::atomic<int> channels_{0};
};

}  // namespace velorin
