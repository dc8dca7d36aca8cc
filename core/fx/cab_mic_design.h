#pragma once
// The cabinet's microphone: a short cascade designed from the microphone's type, its place across
// the speaker and its distance from the grille. The proximity effect is a bass shelf that falls
// as the microphone moves back (scaled by the capsule's pressure-gradient share), the loss of
// highs off the cone's axis a low-pass that follows the angle to the capsule, then a level trim
// per position and a fixed voicing per type. Pure, in double precision; allocates nothing.

#include <array>
#include <cstdint>

#include "fx/cab_builtin.h"
#include "param_choices.h"  // kMicPositionName, the names the parameter lists

namespace vn::cab_detail {

// In the order of the microphone choice list.
enum MicType : std::int32_t { kMicStock = 0, kMicDynamic = 1, kMicCondenser = 2, kMicRibbon = 3 };

inline constexpr int kMicSlots = 5;
// Role slots: the proximity shelf, the off-axis low-pass, then the voicing rows.
inline constexpr int kMicSlotProximity = 0;
inline constexpr int kMicSlotOffAxis = 1;
inline constexpr int kMicSlotVoicing = 2;

// Pressure-gradient share of each capsule; the ribbon is a pure gradient capsule.
inline constexpr std::array<double, 4> kMicGradient = {0.5, 0.5, 0.5, 1.0};
// The named positions: metres from the dust cap across the cone, and their level trims. From Cone
// Edge to Off-Axis the microphone keeps the Cone Edge radius and tilts, so the last radius is not read.
inline constexpr std::array<double, 5> kMicPositionRadiusM = {0.0, 0.03, 0.06, 0.09, 0.0};
inline constexpr std::array<double, 5> kMicPositionTrimDb = {0.0, -0.5, -1.5, -3.0, -1.0};
inline constexpr double kMicOffAxisRad = 0.7853981633974483;  // the Off-Axis tilt, pi/4

// Voicing kinds.
inline constexpr std::int32_t kMicPeak = 0;
inline constexpr std::int32_t kMicLowShelf = 1;
inline constexpr std::int32_t kMicHighShelf = 2;
inline constexpr std::int32_t kMicLowPass = 3;
inline constexpr std::int32_t kMicHighPass = 4;

struct MicSection {
    std::int32_t kind;
    double frequency;  // Hz
    double gainDb;
    double q;  // not read by the shelves
};

// Three rows per type from DYNAMIC on (STOCK has none); kMicVoicingRows says how many apply.
inline constexpr std::array<std::array<MicSection, 3>, 3> kMicVoicing = {{
    {{{kMicHighPass, 122.0, 0.0, 0.707}, {kMicPeak, 400.0, -0.9, 0.7}, {kMicPeak, 6000.0, 6.0, 1.0}}},
    {{{kMicHighPass, 41.0, 0.0, 0.707}, {kMicHighShelf, 5600.0, 4.2, 0.707}, {kMicPeak, 1000.0, 0.0, 0.707}}},
    {{{kMicPeak, 45.0, 3.0, 1.4}, {kMicPeak, 600.0, -1.6, 1.4}, {kMicPeak, 3400.0, 2.7, 0.9}}},
}};
inline constexpr std::array<int, 4> kMicVoicingRows = {0, 3, 2, 3};

// A designed chain: `count` sections (a0 = 1, zero states) in ascending role slots, the rest pass
// through; `gain` carries the position trim; `identity` when there is no section and unit gain.
struct MicChain {
    std::array<CabBiquad, kMicSlots> sections{};
    std::array<std::int32_t, kMicSlots> slot{};
    std::int32_t count = 0;
    double gain = 1.0;
    bool identity = true;
};

// Position is clamped into [0, 4] (0 Cap ... 4 Off-Axis), distance into [0, 1] (2 inches to a
// foot). A type outside 1..3 gets no voicing.
MicChain makeMicChain(MicType type, double position, double distance, double sampleRate);

}  // namespace vn::cab_detail
