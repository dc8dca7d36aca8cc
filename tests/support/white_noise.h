#pragma once
// A repeatable white noise in [-0.5, 0.5) from a linear congruential generator: the same samples on
// every machine, for tests that feed an effect a broadband signal.

#include <cstdint>

namespace vn::test {

inline float noise(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
}

}  // namespace vn::test
