#pragma once
// Notes played on the editor's keyboard, on their way to the audio thread: a single-producer,
// single-consumer ring of 128 entries. Writer: the editor (message thread) fills an entry, then
// advances the write counter; reader: the audio thread, which stores the read counter only after it
// has handled every entry up to its snapshot of the write counter.

#include <array>
#include <atomic>
#include <cstdint>

namespace velorin {

struct UiNote {
    int note = 0;
    float velocity = 0.0f;  // 0 for a note-off
    bool on = false;
};

class UiNoteQueue {
public:
    static constexpr std::uint32_t kSize = 128;

    // Editor side. A note outside 0..127 is ignored; with 128 entries pending the note is dropped.
    bool push(int note, float velocity, bool on) noexcept {
        if (note < 0 || note > 127) return false;
        const std::uint32_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) > kSize - 1) return false;
        entries_[w & (kSize - 1)] = UiNote{note, on ? velocity : 0.0f, on};
        write_.store(w + 1, std::memory_order_release);
        return true;
    }

    // Audio side: hands every pending entry to `play`, oldest first.
    template <typename Play>
    void drain(Play&& play) noexcept {
        const std::uint32_t w = write_.load(std::memory_order_acquire);
        for (std::uint32_t r = read_.load(std::memory_order_relaxed); r != w; ++r) play(entries_[r & (kSize - 1)]);
        read_.store(w, std::memory_order_release);
    }

private:
    std::array<UiNote, kSize> entries_{};
    std::atomic<std::uint32_t> write_{0};
    std::atomic<std::uint32_t> read_{0};
};

}  // namespace velorin
