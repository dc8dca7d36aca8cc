#pragma once
// Process-wide pool that keeps the formatted ids and names of the registry alive.

#include <cstddef>

namespace vn::intern_detail {

inline constexpr std::size_t kSlotBytes = 40;

// Returns the pooled copy of `text` (cut to 39 bytes); equal texts share one slot. Thread-safe:
// hosts may construct engines on several threads at once. Aborts when `capacity` slots are used.
const char* intern(const char* text, std::size_t capacity, std::size_t paramCount);

// Slots in use, for tests.
std::size_t internedCount();

}  // namespace vn::intern_detail
