#pragma once
// What the cabinet's body scaling and enclosure geometry design: the correction cascade that turns
// a cabinet's response at size 1 into its response at another size, the further drivers of a
// multi-driver cabinet that the body comb moves, and the enclosure's reflection paths. Pure
// functions in double precision; nothing allocates.

#include <array>
#include <cstdint>

#include "fx/cab_builtin.h"

namespace vn::cab_detail {

inline constexpr int kScaleMaxBiquads = 20;
inline constexpr int kScaleMaxOnePoles = 2;
inline constexpr int kCombMaxDrivers = 3;
inline constexpr int kGeometryTaps = 6;

// Reflections of the enclosure, in the order width, height, depth, then each a second time, with
// alternating signs; the sum is scaled by the resonance amount times kGeometryGain.
inline constexpr std::array<float, kGeometryTaps> kGeometryWeights = {0.14f, -0.115f, 0.09f, -0.07f, 0.0575f, -0.045f};
inline constexpr float kGeometryGain = 1.25f;

// The cascade that divides out a cabinet's sections at size 1 and puts in the same sections at
// another size; unused entries are identities and the states are zero.
struct ScaleCorrection {
    std::array<CabBiquad, kScaleMaxBiquads> biquads{};
    std::int32_t biquadCount = 0;
    std::array<CabOnePole, kScaleMaxOnePoles> onePoles{};
    std::int32_t onePoleCount = 0;
};

// The sections of built-in `index` (clamped into 0..9) at body size `size`, without the beaming
// low-pass: built-in 0's hand-voiced sections with every frequency divided by the size, the
// others from their description.
CabSectionList bodySections(int index, double size);

// The correction from size 1 to `size` for built-in `index`: a pass section becomes one biquad
// (the two numerators differ only by their gain), a peak or shelf two (the scaled one, then the
// inverse of the reference), a first-order section one one-pole. Overflowing the cascade is a
// broken invariant: one line on the standard error stream, then abort.
ScaleCorrection scaleCorrection(int index, double size, double rate);

// A first-order low-pass at `hz`, kept in [1, 0.45 rate], with a zero state.
CabOnePole firstOrderLowPass(double hz, double rate);

// The frequency above which a cone of the cabinet beams: c / D, D the cone diameter (at least an
// inch) in metres.
double coneBeamingHz(const CabinetSpec& cabinet);

// The further drivers of a cabinet as seen from a microphone in front of the first: their gains
// and delays in samples, each delay at most a quarter of `maxLength` (so the comb can move it up
// to four times as far).
struct CombDrivers {
    std::int32_t count = 0;
    std::array<float, kCombMaxDrivers> gain{};
    std::array<float, kCombMaxDrivers> delay{};
};
CombDrivers combDrivers(const CabinetSpec& cabinet, double rate, int maxLength);

// The box behind the baffle, in metres: width and height from the baffle and the drivers, the
// depth from the enclosure (a sealed box's volume, a ported box's proportion, an open back's
// path), and the path a reflection travels across the depth.
struct Enclosure {
    double width = 0.0;
    double height = 0.0;
    double depth = 0.0;
    double depthPath = 0.0;
};
Enclosure enclosureOf(const CabinetSpec& cabinet);

// The six reflections' delays in samples at size 1, in the order of kGeometryWeights.
std::array<double, kGeometryTaps> reflectionDelays(const Enclosure& box, double rate);

// One step of the cabinet's 4 ms glide: moves v towards target by the coefficient k and lands on
// the target once a step no longer changes v. True when v was already there or has just landed.
inline bool glideStep(float& v, float target, float k) {
    if (v == target) return true;
    const float next = v + (target - v) * k;
    if (next == v) {
        v = target;
        return true;
    }
    v = next;
    return false;
}

}  // namespace vn::cab_detail
