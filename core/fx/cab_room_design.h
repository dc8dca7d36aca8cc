#pragma once
// What the cabinet's room is built from: the five room archetypes, their early reflections by the
// image-source method (a speaker in a box of mirrors: every mirror image of the cabinet is one
// reflection, delayed by its extra path and weakened by distance and by each wall bounce), and the
// tables the room-shape control morphs through. Pure functions of a room, a receiver channel and a
// rate; they allocate temporaries, so they run in prepare (or at the one channel change) only.

#include <cstdint>

namespace vn::cab_detail {

// One room. Metres; x runs left to right, y is depth with the cabinet near y = 0, z is height.
struct AirRoom {
    const char* name;    // as the editor shows it
    double dims[3];      // length (x), width (y), height (z)
    double cab[3];       // cabinet position
    double mic[3];       // centre of the microphone pair
    double reflect;      // wall reflection coefficient, once per bounce
    double pairHalf;     // half the pair's spacing along x
    double pairStagger;  // front-back offset of the pair along y
    std::int32_t order;  // image indices run from -order to +order on each axis
};

inline constexpr int kAirRoomCount = 5;
// In morph order: the room shape moves through them a quarter of its travel apart.
inline constexpr AirRoom kAirRooms[kAirRoomCount] = {
    {"TRACKING", {4.7, 3.6, 2.55}, {1.15, 0.9, 0.55}, {1.05, 1.95, 1.15}, 0.7, 0.21, 0.055, 2},
    {"TILED BATH", {2.3, 1.9, 2.4}, {0.6, 0.5, 0.4}, {1.5, 1.4, 1.4}, 0.92, 0.21, 0.055, 2},
    {"CISTERN", {8.5, 8.5, 8.5}, {4.25, 2.0, 0.5}, {4.25, 6.5, 8.0}, 0.94, 0.21, 0.055, 2},
    {"WAREHOUSE", {30, 18, 9}, {6, 4, 0.5}, {9, 11, 1.6}, 0.74, 0.21, 0.055, 2},
    {"TUNNEL", {64, 3.2, 3.0}, {3.0, 1.6, 0.5}, {59, 1.6, 1.4}, 0.74, 0.21, 0.055, 2},
};

// Below this rate the rooms' reflections no longer fit their windows: the room stays off.
inline constexpr double kAirMinRate = 8000.0;
inline constexpr int kAirMaxTaps = 18;            // reflections kept per room and receiver
inline constexpr double kAirMaxDelaySec = 0.25;   // longest reflection the room line holds
inline constexpr double kAirSpeedOfSound = 343.0;  // m/s
inline constexpr int kAirMorphSegments = kAirRoomCount - 1;
inline constexpr int kAirMaxSlots = 2 * kAirMaxTaps;              // a segment: union of two rooms
inline constexpr int kAirMorphEntries = kAirMaxSlots + kAirMaxTaps;  // plus outgoing ones at a switch
inline constexpr int kAirDriftPeriod = 32;  // samples between drift, close-gain and morph updates

// One fixed reflection.
struct AirTap {
    std::int32_t delay;        // samples after the direct sound
    float gain;
    std::int32_t higherOrder;  // 0: off a single wall; 1: two or more bounces
};

// One image source of a room for one receiver.
struct AirImage {
    std::uint32_t key;  // parities and lattice indices: the same image of two rooms has the same key
    double delay;       // samples after the direct sound (whole when rounding is asked for)
    float gain;
    std::int32_t higherOrder;
};

// One slot of a segment between a lower room A and an upper room B. An image missing from one
// room has gain 0 there and the other room's delay in both delay fields.
struct AirSlot {
    std::uint32_t key;
    double delayA;
    double delayB;
    float gainA;
    float gainB;
    std::int32_t higherOrder;
};

// Drift depth in samples (32 at 48 kHz) and the guard every reflection keeps from the write
// position and from the end of its line: the depth rounded up plus 2.
float airDriftDepth(double rate);
int airGuard(float driftDepth);
// The room line: the smallest power of two from 256 holding 0.25 s plus twice the drift depth plus 6.
int airLineLength(double rate, float driftDepth);
// The diffusing all-pass: its delay (4.712 ms, at least 2 samples) and a power-of-two line from 64
// holding three times it plus 4 (the largest room size).
int airDiffuserDelay(double rate);
int airDiffuserLength(int diffuserDelay);
// The morph tables' window: kAirMaxDelaySec at the largest room size, 3.
int airMorphWindow(double rate);

// The strongest reflections of a room at a receiver (channel 0 the left microphone, else the right)
// whose whole-sample delays lie strictly inside (guard, lineLength - guard): at most maxTaps,
// normalised to unit power, first-order ones first, then by ascending delay. Returns the count;
// firstOrderCount (when given) receives how many are first-order.
int buildAirTaps(const AirRoom& room, int channel, double rate, int lineLength, int guard, AirTap* out,
                 int maxTaps, int* firstOrderCount = nullptr);

// The same images with their keys, in gain order (equal gains by ascending key), delays whole only
// when roundDelays; the window takes the line length's place.
int buildAirImages(const AirRoom& room, int channel, double rate, int window, int guard, bool roundDelays,
                   AirImage* out, int maxImages, int* firstOrderCount = nullptr);

// The union of rooms A and B's strongest images as slots: first-order before higher-order, then
// by ascending key. A's delays whole only when roundDelaysOfA; B's always fractional.
int buildAirMorphSegment(const AirRoom& a, const AirRoom& b, int channel, double rate, int window, int guard,
                         bool roundDelaysOfA, AirSlot* out, int maxSlots, int imagesPerRoom,
                         int* firstOrderCount = nullptr);

// One receiver's whole room at a rate: the fixed room's taps and the room-shape morph tables.
struct AirDesign {
    std::int32_t tapCount = 0;
    std::int32_t firstOrderCount = 0;
    AirTap taps[kAirMaxTaps] = {};
    AirSlot morph[kAirMorphSegments][kAirMaxSlots] = {};
    std::int32_t morphSlotCount[kAirMorphSegments] = {};
    std::int32_t morphFirstOrder[kAirMorphSegments] = {};
    std::int32_t morphMaxDelay = 0;  // the longest slot delay, whole samples up
};

// The design for a receiver (0 left, else right) at a rate of at least kAirMinRate: the same for
// every cabinet, so built once per process and rate (both receivers) and read in place after. A
// design that cannot fit its line is a fault of the tables, and ends the process with a message.
// May allocate and block: prepare only.
const AirDesign& sharedAirDesign(double rate, int channel);

}  // namespace vn::cab_detail
