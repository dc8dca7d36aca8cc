#pragma once
// Which notes are held, one 128-bit mask per MIDI channel and one for the on-screen keyboard.
// Writer: the audio thread (atomic OR and AND) and releaseResources (clear); reader: the editor,
// without a lock. Notes outside 0..127 and masks outside 0..16 are ignored, so no input can reach
// past a mask.

#include <array>
#include <atomic>
#include <cstdint>

namespace velorin {

class HeldNoteMasks {
public:
    static constexpr int kMasks = 17;       // 0..15: MIDI channels; 16: the on-screen keyboard
    static constexpr int kOnScreen = 16;
    using Bits = std::array<std::uint32_t, 4>;  // note n: word n / 32, bit n % 32

    void set(int mask, int note) noexcept {
        if (valid(mask, note)) word(mask, note).fetch_or(bit(note), std::memory_order_relaxed);
    }
    void clear(int mask, int note) noexcept {
        if (valid(mask, note)) word(mask, note).fetch_and(~bit(note), std::memory_order_relaxed);
    }
    bool isHeld(int mask, int note) const noexcept {
        return valid(mask, note) && (words_[std::size_t(mask)][std::size_t(note >> 5)].load(std::memory_order_relaxed) & bit(note)) != 0;
    }
    Bits bits(int mask) const noexcept {
        Bits out{};
        if (mask < 0 || mask >= kMasks) return out;
        for (std::size_t w = 0; w < out.size(); ++w) out[w] = words_[std::size_t(mask)][w].load(std::memory_order_relaxed);
        return out;
    }
    // The union of all seventeen masks, as the editor shows it.
    Bits all() const noexcept {
        Bits out{};
        for (const auto& mask : words_)
            for (std::size_t w = 0; w < out.size(); ++w) out[w] |= mask[w].load(std::memory_order_relaxed);
        return out;
    }
    void clearAll() noexcept {
        for (auto& mask : words_)
            for (auto& w : mask) w.store(0, std::memory_order_relaxed);
    }

private:
    static bool valid(int mask, int note) noexcept { return mask >= 0 && mask < kMasks && note >= 0 && note < 128; }
    static std::uint32_t bit(int note) noexcept { return std::uint32_t{1} << (note & 31); }
    std::atomic<std::uint32_t>& word(int mask, int note) noexcept { return words_[std::size_t(mask)][std::size_t(note >> 5)]; }

    std::array<std::array<std::atomic<std::uint32_t>, 4>, kMasks> words_{};
};

}  // namespace velorin
