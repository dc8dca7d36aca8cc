#pragma once
// A record for the three-slot exchange tests: 64 words that all hold the same stamp, so a copy
// mixed from two records shows.

#include <array>
#include <cstdint>

namespace vn::test {

struct Stamped {
    std::array<std::uint64_t, 64> words{};
};

inline Stamped stamped(std::uint64_t n) {
    Stamped s;
    s.words.fill(n);
    return s;
}

}  // namespace vn::test
