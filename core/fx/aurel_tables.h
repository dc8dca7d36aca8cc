#pragma once
// The reverb engine's constant tables: the ten mode configurations, the early tap lists (fixed,
// and the image-source room of the ROOM mode), the four room archetypes the shape control morphs
// between with the 49-tap reflection bank they give, and the shimmer scales. Each is built once, on
// first use (the engine's constructor, never the audio thread), and read-only afterwards.

#include <array>
#include <vector>

namespace aurelis {

struct EarlyTap {
    double tL = 0.0, tR = 0.0;  // ms to the left and right output
    double gLL = 0.0;           // left input into the left output
    double gLR = 0.0;           // right input into the left output
    double gRL = 0.0;           // left input into the right output
    double gRR = 0.0;           // right input into the right output
    double absorb = 0.0;        // 0 plain .. 1 darkened reflection
};

struct ModeConfig {
    const char* name;
    double lineMs[8];
    std::vector<double> diffuserLeftMs, diffuserRightMs;
    double diffusion;      // allpass gain at diffusion 0.5
    double dampingScale;
    double dampingFloor;
    int bits;              // in-loop quantiser word length, 0 = none
    double depthScale, rateScale;
    std::vector<EarlyTap> taps;  // empty: defaultEarlyTaps()
    int envelope;          // 0 none, 1 gate, 2 reverse swell
    double bassScale, trebleScale;
    double spread;         // spread of the decay times across the lines
    double earlyFeed;      // early reflections fed into the tank
    double earlyCutoffHz;  // corner of the darkening low-pass
    bool roomScaled;       // the mode's own tap delays follow the size
};

enum Mode { kHall, kBloom, kCosmic, kChorus, kPlate, kVintage, kRoom, kGated, kReverse, kRealRoom };
enum Envelope { kNoEnvelope, kGate, kReverseSwell };

const std::array<ModeConfig, 10>& modes();
const std::vector<EarlyTap>& defaultEarlyTaps();
// Image sources of a small studio up to the fourth order: the 64 earliest, normalised.
std::vector<EarlyTap> realRoomTaps();

struct ShapeGeometry {
    double dims[3];      // length, width, height, m
    double source[3];
    double listener[3];
    double reflectivity; // pressure factor per wall bounce
    struct Object { double x, y, z, gain; } objects[3];
};

struct Archetype {
    const char* name;
    ShapeGeometry geometry;
    double lineFactors[8];  // per-line delay factors of the tank
};

constexpr int kArchetypes = 4;
constexpr int kBankTaps = 49;

const std::array<Archetype, kArchetypes>& shapeArchetypes();
// Images to the third order (46) and then the three objects, normalised.
std::array<EarlyTap, kBankTaps> shapeBankTaps(const ShapeGeometry& g);

// Morph position of a shape value: archetype index k (0 .. 2) and the fraction u toward k + 1.
struct ShapePoint {
    int k;
    double u;
};
ShapePoint shapePoint(double shape);
// How far the archetypes act: 0 at shape 0, fully from 0.15 upward.
double shapeStrength(double shape);
// The tank's delay factor of line j at a shape value: exactly 1 at shape 0.
double lineFactor(double shape, int j);
ShapeGeometry shapeGeometry(double shape);

const std::array<std::vector<int>, 5>& shimmerScales();

}  // namespace aurelis
