#pragma once
// The twelve wave shapes of the wavetable model, each defined by its harmonic spectrum.

#include <cstdint>

namespace vn::wt {

// Partial k adds amplitude x sin(2 pi k x + phase) to the cycle at position x in 0..1.
struct Partial {
    double amplitude = 0.0;
    double phase = 0.0;
};
static_assert(sizeof(Partial) == 16);

// Append only, in the order of the choice list kOscWtWave: the values are stored in patches.
enum class Shape : std::int32_t {
    Saw = 0,
    Pls = 1,
    Tri = 2,
    Sin = 3,
    Formant = 4,
    Glass = 5,
    Organ = 6,
    Vowel = 7,
    Brass = 8,
    Metal = 9,
    Prime = 10,
    Comb = 11,
};

inline constexpr int kShapeCount = 12;
inline constexpr int kSpectrumSize = 1024;  // partials 0 (DC, always silent) .. 1023

// Clears all kSpectrumSize entries of `out`, then writes the shape's partials (none for a shape
// outside 0..11). Pure; allocates nothing.
void designSpectrum(Shape shape, Partial* out);

// The reproducible phase of partial m (GLASS uses m = k, METAL m = k + 4096), in 0..2 pi.
double hashedPhase(std::uint32_t m);

}  // namespace vn::wt
