#pragma once
// Hash finalisers behind every reproducible random sequence of the voice.

#include <cstdint>

namespace vn {

// SplitMix64 finaliser: sequences hash (seed << 32) | counter, so they restart exactly from a seed.
constexpr std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// MurmurHash3 32-bit finaliser: per-voice tolerances from the pool index, per-note values from the note id.
constexpr std::uint32_t fmix32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x85ebca6bU;
    x ^= x >> 13;
    x *= 0xc2b2ae35U;
    x ^= x >> 16;
    return x;
}

}  // namespace vn
