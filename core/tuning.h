#pragma once
// A tuning: the frequency of every MIDI note. The engine holds the built-in tables and the user
// tuning; every voice points at the active one, or at none for twelve-tone equal temperament.

#include <cstddef>

namespace vn {

struct TuningTable {
    static constexpr std::size_t kNotes = 128;

    // A fresh table holds no tuning.
    double hz[kNotes] = {};
    bool empty = true;   // holds no tuning (after construction or a failed parse)
    bool valid = false;  // all 128 frequencies were resolved finite and positive

    // Voices read a table only when this holds; otherwise they fall back to 440 Hz equal temperament.
    bool usable() const { return valid && !empty; }
};

namespace tuning_detail {

// The largest tuning text any parser accepts: 1 MiB.
inline constexpr std::size_t kMaxTextBytes = 1048576;

// The length of a zero-terminated text, scanning at most kMaxTextBytes bytes for its terminator; a
// text without one in that range counts as kMaxTextBytes + 1, which every parser refuses.
inline std::size_t boundedLength(const char* text) {
    std::size_t n = 0;
    while (n <= kMaxTextBytes && text[n] != '\0') ++n;
    return n;
}

}  // namespace tuning_detail

}  // namespace vn
