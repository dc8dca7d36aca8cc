#pragma once
// Small rules shared by the allocation sources: the stealing choices, kept apart so that their ties
// can be checked on plain values, and the key-list edits (in place, never allocating).

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vn::alloc_detail {

// QUIET: whether a candidate at envelope level `level` with note identity `id` replaces the current
// choice. The levels compare in single precision; on equal levels the older note (lower identity)
// wins, and a level that does not compare (NaN) never replaces anything. Candidates are offered in
// pool order, so on full ties the earlier voice stays.
inline bool quieterThan(float level, std::uint64_t id, bool haveChoice, float choiceLevel, std::uint64_t choiceId) {
    if (level != level) return false;  // NaN
    if (!haveChoice) return true;
    if (level < choiceLevel) return true;
    return level == choiceLevel && id < choiceId;
}

// OLD, LO and HI: the oldest note-on; on equal identities the earlier voice stays.
inline bool olderThan(std::uint64_t id, bool haveChoice, std::uint64_t choiceId) {
    return !haveChoice || id < choiceId;
}

inline bool contains(const std::vector<std::int32_t>& keys, std::int32_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

inline void removeAll(std::vector<std::int32_t>& keys, std::int32_t key) {
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
}

inline void removeFirst(std::vector<std::int32_t>& keys, std::int32_t key) {
    const auto it = std::find(keys.begin(), keys.end(), key);
    if (it != keys.end()) keys.erase(it);
}

}  // namespace vn::alloc_detail
