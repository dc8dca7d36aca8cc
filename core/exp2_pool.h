#pragma once
// Powers of two a pool of voices shares: its pitches, LFO rates and filter cutoffs.

#include <bit>
#include <cmath>
#include <cstdint>

namespace vn {

// Powers of two shared by the voices of one pool, in sets of two on the argument's bits: voices
// whose pitch, LFO rate or filter cutoff follows the same modulation (notes started together under
// one ramp) take each value once. Each voice takes its turn for a run of samples, so a run's values must outlive
// the others' turns: the second way keeps those a collision would have thrown out. An entry holds
// exactly std::exp2 of its key. One audio thread uses it.
struct Exp2Pool {
    static constexpr int kSets = 128;
    struct Entry {
        std::uint64_t key = 0;
        double value = 1.0;  // 2^+0: a key of 0 bits is the argument +0
    };
    Entry entries[2 * kSets] = {};

    // [audio thread]
    double operator()(double a) {
        if (a != a) return std::exp2(a);
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
        Entry* set = entries + 2 * ((bits * 0x9E3779B97F4A7C15ull) >> 57);
        if (set[0].key == bits) return set[0].value;
        if (set[1].key == bits) return set[1].value;
        set[1] = set[0];  // the older entry moves to the second way
        set[0] = {bits, std::exp2(a)};
        return set[0].value;
    }
};

// std::exp2 of a, from the pool where there is one.
inline double exp2From(Exp2Pool* pool, double a) { return pool != nullptr ? (*pool)(a) : std::exp2(a); }

}  // namespace vn
