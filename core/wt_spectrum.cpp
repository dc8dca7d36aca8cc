// Spectra of the wavetable shapes. The editor page draws its wave pictures from the same
// formulas, so every constant here must stay in step with it.

#include "wt_spectrum.h"

#include <cmath>
#include <numbers>

#include "dsp_hash.h"

namespace vn::wt {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kTop = kSpectrumSize - 1;

// Gaussian bump of a formant: exp(-0.5 ((k - centre) / width)^2).
double bump(int k, double centre, double width) {
    const double d = (k - centre) / width;
    return std::exp(-0.5 * d * d);
}

double sawAmp(int k) { return 2.0 / (kPi * k); }

// Trial division by 2, 3, 4, ... while the divisor's square does not exceed k.
bool isPrime(int k) {
    if (k < 2) return false;
    for (int d = 2; d * d <= k; ++d)
        if (k % d == 0) return false;
    return true;
}

void set(Partial* out, int k, double amplitude, double phase) { out[k] = {amplitude, phase}; }

}  // namespace

double hashedPhase(std::uint32_t m) {
    const std::uint64_t z = mix64(0x5731c0de00000000ULL | m);
    return 2.0 * kPi * static_cast<double>(z >> 11) * 0x1.0p-53;
}

void designSpectrum(Shape shape, Partial* out) {
    for (int k = 0; k < kSpectrumSize; ++k) out[k] = {};
    switch (shape) {
        case Shape::Saw:
        case Shape::Pls:  // the oscillator builds its pulse from two saws
            for (int k = 1; k <= kTop; ++k) set(out, k, sawAmp(k), kPi);
            break;
        case Shape::Tri:
            // Odd partials 8 / (pi^2 k^2), alternating sign: 0 for k = 1, 5, 9, ..., pi for 3, 7, 11, ...
            for (int k = 1; k <= kTop; k += 2)
                set(out, k, 8.0 / (kPi * kPi * k * k), ((k - 1) / 2) % 2 == 0 ? 0.0 : kPi);
            break;
        case Shape::Sin:
            set(out, 1, 1.0, 0.0);
            break;
        case Shape::Formant:
            for (int k = 1; k <= kTop; ++k) {
                const double e = 1.0 * bump(k, 3.0, 1.6) + 0.62 * bump(k, 7.5, 2.6) + 0.34 * bump(k, 15.0, 5.0);
                set(out, k, (0.04 + e) / k, 0.0);
            }
            break;
        case Shape::Glass:
            for (int k = 1; k <= kTop; ++k)
                set(out, k, 1.0 / std::sqrt(static_cast<double>(k)), hashedPhase(static_cast<std::uint32_t>(k)));
            break;
        case Shape::Organ: {
            // Drawbar-like registration: fundamental, octave, twelfth, two octaves, and the 6th and 8th.
            constexpr int kHarm[] = {1, 2, 3, 4, 6, 8};
            constexpr double kAmp[] = {1.0, 0.8, 0.5, 0.4, 0.25, 0.15};
            for (int i = 0; i < 6; ++i) set(out, kHarm[i], kAmp[i], 0.0);
            break;
        }
        case Shape::Vowel:
            for (int k = 1; k <= kTop; ++k) {
                const double e = 1.0 * bump(k, 2.0, 1.2) + 0.45 * bump(k, 10.0, 2.2) + 0.25 * bump(k, 16.0, 3.5);
                set(out, k, (0.03 + e) / k, 0.0);
            }
            break;
        case Shape::Brass:
            // Saw with a lift around the 5th partial and a gentle roll-off above the 32nd.
            for (int k = 1; k <= kTop; ++k) {
                const double r = k / 32.0;
                set(out, k, sawAmp(k) * (1.0 + 1.6 * bump(k, 5.0, 3.5)) * (1.0 / (1.0 + r * r)), kPi);
            }
            break;
        case Shape::Metal:
            // An inharmonic-sounding subset: k = 1, 4 (mod 5) or k = 2 (mod 9).
            for (int k = 1; k <= kTop; ++k)
                if (k % 5 == 1 || k % 5 == 4 || k % 9 == 2)
                    set(out, k, std::pow(static_cast<double>(k), -0.6),
                        hashedPhase(static_cast<std::uint32_t>(k + 4096)));
            break;
        case Shape::Prime:
            set(out, 1, 1.0, 0.0);
            for (int k = 2; k <= kTop; ++k)
                if (isPrime(k)) set(out, k, std::pow(static_cast<double>(k), -0.8), 0.0);
            break;
        case Shape::Comb:
            // Saw with every 4th partial notched to 5 %.
            for (int k = 1; k <= kTop; ++k) set(out, k, k % 4 == 0 ? sawAmp(k) * 0.05 : sawAmp(k), kPi);
            break;
    }
}

}  // namespace vn::wt
