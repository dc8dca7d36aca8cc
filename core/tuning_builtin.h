#pragma once
// The eleven built-in scales: Scala texts held in the program and equal divisions of the octave,
// each resolved with the default keyboard map (reference note 60 at 261.6255653005986 Hz).

#include <cstdint>

#include "tuning.h"
#include "tuning_scala.h"

namespace vn::builtin_scales {

struct Entry {
    const char* name;         // the tuning_scale label
    const char* scala;        // the Scala text, or null for an equal division
    std::int32_t divisions;   // the equal division's step count
};

inline constexpr int kCount = 11;

// Row i is selected by tuning_scale = i + 1; an empty row ends the list.
extern const Entry kEntries[kCount + 1];

// Builds row `index` into `out`; false with the message in `r` (then `out` is untouched).
bool resolveBuiltin(int index, TuningTable& out, ScalaParseResult& r);
// The same for any row.
bool resolveEntry(const Entry& entry, TuningTable& out, ScalaParseResult& r);

}  // namespace vn::builtin_scales
