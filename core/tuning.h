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

}  // namespace vn
