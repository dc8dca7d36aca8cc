#pragma once
// Tuning-table texts (.tun): the plain [Tuning] section, [Exact Tuning] with its base frequency and
// [Functional Tuning] with its small expression language; the other sections are recognised and
// skipped. The text is read in place (at most 1 MiB); nothing allocates and numbers are read
// without the host's locale. Keeps no state: may run on any thread.

#include <cstdint>

#include "tuning.h"

namespace vn {

struct TunParseResult {
    bool ok = false;
    std::int32_t notesDefined = 0;   // notes the section that was used defines explicitly
    std::int32_t formatVersion = 0;  // FormatVersion, truncated
    bool sawTuning = false;
    bool sawExactTuning = false;
    bool sawFunctionalTuning = false;
    bool sawMapping = false;
    bool sawAssignment = false;
    bool exactTuningExtended = false;  // [Exact Tuning] was continued periodically up to note 127
    const char* error = nullptr;
};

// `text` is zero-terminated. On failure `out` is cleared to an empty, not valid table.
bool parseTun(const char* text, TuningTable& out, TunParseResult& r);

namespace tun_detail {

// The note number of a key "note N" (any case, optional whitespace before the digits), or -1.
int noteKeyIndex(const char* begin, const char* end);

}  // namespace tun_detail

}  // namespace vn
