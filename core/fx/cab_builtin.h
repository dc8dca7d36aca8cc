#pragma once
// The ten built-in cabinets: impulse responses synthesised at the cabinet's rate from a physical
// description of each cabinet (cone, driver, enclosure, baffle, drivers), through a list of
// filter sections and their cascade. Built-in 0 is a fixed hand-voiced cascade; its description
// row serves the body scaling and geometry stages only. Pure functions in double precision; only
// the returned vectors allocate.

#include <array>
#include <cstdint>
#include <vector>

namespace vn::cab_detail {

inline constexpr int kBuiltinCount = 10;

// The built-in names, in the order of the cabinet choice list.
inline constexpr std::array<const char*, kBuiltinCount> kNames = {
    "SynthCabinet412", "SynthCombo112",      "SynthCabinet210", "SynthBass410",     "SynthKeys115",
    "SynthLoFi108",    "SynthOpenCombo110",  "SynthBassFridge810", "SynthSub118",   "SynthCabinetBig412"};

// The name of built-in `index`; "" outside 0..9.
const char* builtinIrName(int index);

// Samples of every built-in impulse response at `rate`: 4,096 at 48 kHz, scaled with the rate,
// rounded half away from zero, at least 128.
int builtinIrLength(double rate);

inline constexpr double kSpeedOfSound = 343.0;    // m/s
inline constexpr double kInch = 0.0254;           // m
inline constexpr double kMicDistance = 0.0508;    // m in front of the nearest cone
inline constexpr double kReferenceBaffleIn = 29.5;

// Enclosure alignments.
inline constexpr std::int32_t kSealed = 0;
inline constexpr std::int32_t kPorted = 1;
inline constexpr std::int32_t kOpenBack = 2;

// One cabinet's description. Modes 1 to 3 are the cone's break-up resonances; the cone low-pass
// factor scales the cone's high-frequency roll-off.
struct CabinetSpec {
    double coneDiameterIn;
    double driverResonanceHz;
    double driverQ;
    double complianceLitres;
    double mode2GainDb;
    double mode2Q;
    double mode3GainDb;
    double mode3Q;
    double mode1GainDb;
    double mode1Q;
    double coneLowPassFactor;
    std::int32_t enclosure;  // kSealed, kPorted or kOpenBack
    double boxLitresPerDriver;
    double portTuningHz;
    double openBackPathM;
    double boxPeakHz;
    double boxPeakQ;
    double boxPeakGainDb;
    double baffleWidthIn;
    std::int32_t driverCount;
    double driverSpacingIn;
};

// Row `index` of the built-in table, the index clamped into 0..9.
const CabinetSpec& builtinCabinetSpec(int index);

// Section types. Q is ignored by the shelf and the first-order types, the gain by the pass types.
inline constexpr std::int32_t kHighPass2 = 0;
inline constexpr std::int32_t kLowPass2 = 1;
inline constexpr std::int32_t kPeak = 2;
inline constexpr std::int32_t kLowShelf = 3;
inline constexpr std::int32_t kHighPass1 = 4;
inline constexpr std::int32_t kLowPass1 = 5;

struct CabSection {
    std::int32_t type = kPeak;
    double frequency = 1000.0;  // Hz
    double q = 0.707;
    double gainDb = 0.0;
};

struct CabSectionList {
    static constexpr int kCapacity = 12;
    std::array<CabSection, kCapacity> sections{};
    std::int32_t count = 0;
};

// Transposed direct form II, a0 = 1.
struct CabBiquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, s1 = 0.0, s2 = 0.0;
    double process(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

struct CabOnePole {
    double b0 = 1.0, b1 = 0.0, a1 = 0.0, s = 0.0;
    double process(double x) {
        const double y = b0 * x + s;
        s = b1 * x - a1 * y;
        return y;
    }
};

// A section list as filters: the first-order sections run first, then the biquads, each in
// list order. Unused entries are identities.
struct CabChain {
    static constexpr int kMaxBiquads = 10;
    static constexpr int kMaxOnePoles = 2;
    std::array<CabBiquad, kMaxBiquads> biquads{};
    std::int32_t biquadCount = 0;
    std::array<CabOnePole, kMaxOnePoles> onePoles{};
    std::int32_t onePoleCount = 0;

    double process(double x) {
        for (int i = 0; i < onePoleCount; ++i) x = onePoles[i].process(x);
        for (int i = 0; i < biquadCount; ++i) x = biquads[i].process(x);
        return x;
    }
};

// The sections of a cabinet at a body scale (every frequency divided by it; a larger box moves
// every feature down); `withCeiling` adds the beaming low-pass of a cone heard off its axis.
CabSectionList cabinetSections(const CabinetSpec& cabinet, double scale, bool withCeiling);

// One section as a biquad with zero states, its frequency kept in [1, 0.45 rate].
CabBiquad sectionBiquad(const CabSection& section, double sampleRate);

// The cascade of a section list. A list that overflows the cascade is a broken invariant: one
// line on the standard error stream, then abort.
CabChain chainFromSections(const CabSectionList& list, double sampleRate);

// The impulse response of a cabinet at max(length, 1) samples, the further drivers of a
// multi-driver cabinet arriving later and softer, the last tenth faded out.
std::vector<float> buildCabinetIr(const CabinetSpec& cabinet, double sampleRate, int length);

// Built-in 0's six fixed sections (the body scaling re-scales them as they are).
CabSectionList synthCabinetSections();

// Built-in 0's impulse response: six fixed sections, faded like the others.
std::vector<float> buildSynthCabinetIr(double sampleRate, int length);

// The largest spectral magnitude of a response (zero-padded to a power of two, at least 64);
// 0 for an empty one.
double measurePeakMagnitude(const float* x, int n);

}  // namespace vn::cab_detail
