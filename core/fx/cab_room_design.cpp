/*
 * Turns a box-shaped room, a microphone channel and a sample rate into tables of early
 * reflections. strongestImages mirrors the cabinet in the walls and ranks what lands inside a
 * delay window; buildAirTaps and buildAirImages keep the head of that ranking at unit power, and
 * buildAirMorphSegment pairs two rooms' images by key. buildAirDesign sizes its windows with the
 * small rate functions, fills the fixed and morph tables and checks the morph delays against the
 * line. sharedAirDesign hands out the result for a rate.
 */
#include "fx/cab_room_design.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rate_shared.h"

namespace vn::cab_detail {
namespace {

// An image before rounding: its delay x = (R - d0) / c x rate in samples.
struct Candidate {
    std::uint32_t key;
    double delay;
    float gain;
    std::int32_t higherOrder;
};

// Packs each axis into five bits: the parity q, then n + 8 in four bits. Keys are unique only for
// n from -8 to 7, as 8 would wrap to the code of -8. One bounce off the floor (qz = 1, the rest 0)
// gives 16 + 512 + 1024 + 16384 = 17936.
std::uint32_t imageKey(int qx, int nx, int qy, int ny, int qz, int nz) {
    const auto field = [](int n) { return static_cast<std::uint32_t>((n + 8) & 15); };
    return static_cast<std::uint32_t>(qx) | field(nx) << 1 | static_cast<std::uint32_t>(qy) << 5 | field(ny) << 6 |
           static_cast<std::uint32_t>(qz) << 10 | field(nz) << 11;
}

// Every image up to order n whose rounded delay lies strictly inside (guard, window - guard),
// strongest first (equal gains by ascending key).
std::vector<Candidate> strongestImages(const AirRoom& room, int channel, double rate, int window, int guard,
                                       int n) {
    const double s = channel != 0 ? 1.0 : -1.0;
    const double r[3] = {room.mic[0] + s * room.pairHalf, room.mic[1] + s * room.pairStagger, room.mic[2]};
    const auto distanceTo = [&r](double x, double y, double z) {
        return std::sqrt((x - r[0]) * (x - r[0]) + (y - r[1]) * (y - r[1]) + (z - r[2]) * (z - r[2]));
    };
    // Gains are proportional to d0, so the 5 cm floor keeps them from collapsing to zero when a
    // microphone sits on the cabinet.
    const double d0 = std::max(0.05, distanceTo(room.cab[0], room.cab[1], room.cab[2]));
    std::vector<Candidate> found;
    const int side = 2 * n + 1;
    found.reserve(static_cast<std::size_t>(8 * side * side * side));
    for (int qx = 0; qx <= 1; ++qx)
        for (int nx = -n; nx <= n; ++nx)
            for (int qy = 0; qy <= 1; ++qy)
                for (int ny = -n; ny <= n; ++ny)
                    for (int qz = 0; qz <= 1; ++qz)
                        for (int nz = -n; nz <= n; ++nz) {
                            // Wall hits on one axis are |n - q| + |n|. With q = 1, n = 0 is one
                            // hit on the wall at 0 and n = 1 one hit on the far wall; q = 0, n = 1
                            // is two hits.
                            const int k = std::abs(nx - qx) + std::abs(nx) + std::abs(ny - qy) + std::abs(ny) +
                                          std::abs(nz - qz) + std::abs(nz);
                            if (k == 0) continue;  // the direct sound
                            // q = 1 mirrors the cabinet in the wall at 0, and n shifts it by two
                            // room lengths a step. For x = 1.15 in a 4.7 m room, q = 1 and n = 1
                            // give -1.15 + 9.4 = 8.25, its mirror image in the wall at 4.7.
                            const double ix = (1 - 2 * qx) * room.cab[0] + 2 * nx * room.dims[0];
                            const double iy = (1 - 2 * qy) * room.cab[1] + 2 * ny * room.dims[1];
                            const double iz = (1 - 2 * qz) * room.cab[2] + 2 * nz * room.dims[2];
                            const double path = distanceTo(ix, iy, iz);
                            const double x = (path - d0) / kAirSpeedOfSound * rate;
                            const long d = std::lround(x);
                            // The test uses the rounded delay, so the unrounded x may lie up to
                            // half a sample nearer the limit. At 48 kHz the guard is 34 and the
                            // first delay kept is 35.
                            if (d <= guard || d >= window - guard) continue;
                            const double g = d0 / std::max(path, 0.05) * std::pow(room.reflect, k);
                            found.push_back({imageKey(qx, nx, qy, ny, qz, nz), x, static_cast<float>(g),
                                             k != 1 ? 1 : 0});
                        }
    // The key settles equal gains, so which images survive the callers' cut does not depend on how
    // std::sort treats ties.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.gain != b.gain ? a.gain > b.gain : a.key < b.key;
    });
    return found;
}

// Scales the gains to unit power; no power at all leaves them 0.
template <class Item>
void normalise(Item* items, int count) {
    // Callers cut the list first, so only the kept reflections share the unit power: gains 3 and 4
    // sum to 25, scale by 0.2 and become 0.6 and 0.8.
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += static_cast<double>(items[i].gain) * items[i].gain;
    const double scale = sum > 1e-12 ? 1.0 / std::sqrt(sum) : 0.0;
    for (int i = 0; i < count; ++i) items[i].gain = static_cast<float>(items[i].gain * scale);
}

// Counts by flag, not position, so gain-ordered images work too. In lists sorted first-order
// first, the count is also the index of the first higher-order entry.
template <class Item>
int countFirstOrder(const Item* items, int count) {
    return static_cast<int>(std::count_if(items, items + count, [](const Item& t) { return t.higherOrder == 0; }));
}

}  // namespace

float airDriftDepth(double rate) { return static_cast<float>(rate * 32.0 / 48000.0); }

int airGuard(float driftDepth) { return static_cast<int>(std::ceil(driftDepth)) + 2; }

int airLineLength(double rate, float driftDepth) {
    // At 48 kHz this is 12000 + 64 + 6 = 12070, so the length doubles up to 16384.
    const int need = static_cast<int>(std::ceil(kAirMaxDelaySec * rate)) +
                     2 * static_cast<int>(std::ceil(driftDepth)) + 6;
    int length = 256;
    while (length < need) length *= 2;
    return length;
}

int airDiffuserDelay(double rate) { return std::max(2, static_cast<int>(std::lround(rate * 0.004712))); }

int airDiffuserLength(int diffuserDelay) {
    int length = 64;
    while (length < 3 * diffuserDelay + 4) length *= 2;
    return length;
}

// At 48 kHz the window is 4000 samples, so a delay inside it can be stretched threefold and still
// fit the line.
int airMorphWindow(double rate) { return static_cast<int>(rate * kAirMaxDelaySec / 3.0); }

int buildAirTaps(const AirRoom& room, int channel, double rate, int lineLength, int guard, AirTap* out,
                 int maxTaps, int* firstOrderCount) {
    // The order needs no upper cap here: AirTap drops the key, which only breaks ties.
    const std::vector<Candidate> found =
        strongestImages(room, channel, rate, lineLength, guard, std::max(1, static_cast<int>(room.order)));
    const int count = std::max(0, std::min(maxTaps, static_cast<int>(found.size())));
    for (int i = 0; i < count; ++i) {
        const Candidate& c = found[static_cast<std::size_t>(i)];
        out[i] = {static_cast<std::int32_t>(std::lround(c.delay)), c.gain, c.higherOrder};
    }
    normalise(out, count);
    std::sort(out, out + count, [](const AirTap& a, const AirTap& b) {
        return a.higherOrder != b.higherOrder ? a.higherOrder < b.higherOrder : a.delay < b.delay;
    });
    if (firstOrderCount != nullptr) *firstOrderCount = countFirstOrder(out, count);
    return count;
}

int buildAirImages(const AirRoom& room, int channel, double rate, int window, int guard, bool roundDelays,
                   AirImage* out, int maxImages, int* firstOrderCount) {
    // Order stops at 7 because keys leave here with the images and must stay unique within a room.
    const std::vector<Candidate> found =
        strongestImages(room, channel, rate, window, guard, std::clamp(static_cast<int>(room.order), 1, 7));
    const int count = std::max(0, std::min(maxImages, static_cast<int>(found.size())));
    for (int i = 0; i < count; ++i) {
        const Candidate& c = found[static_cast<std::size_t>(i)];
        out[i] = {c.key, roundDelays ? static_cast<double>(std::lround(c.delay)) : c.delay, c.gain, c.higherOrder};
    }
    normalise(out, count);
    if (firstOrderCount != nullptr) *firstOrderCount = countFirstOrder(out, count);
    return count;
}

int buildAirMorphSegment(const AirRoom& a, const AirRoom& b, int channel, double rate, int window, int guard,
                         bool roundDelaysOfA, AirSlot* out, int maxSlots, int imagesPerRoom, int* firstOrderCount) {
    const std::size_t perRoom = static_cast<std::size_t>(std::max(0, imagesPerRoom));
    std::vector<AirImage> imagesA(perRoom), imagesB(perRoom);
    const int countA =
        buildAirImages(a, channel, rate, window, guard, roundDelaysOfA, imagesA.data(), imagesPerRoom);
    const int countB = buildAirImages(b, channel, rate, window, guard, false, imagesB.data(), imagesPerRoom);
    std::vector<AirSlot> slots;
    slots.reserve(static_cast<std::size_t>(countA + countB));
    // An unmatched image holds one delay on both sides, so it can fade without its delay moving.
    for (int i = 0; i < countA; ++i) {
        const AirImage& m = imagesA[static_cast<std::size_t>(i)];
        slots.push_back({m.key, m.delay, m.delay, m.gain, 0.0f, m.higherOrder});
    }
    for (int i = 0; i < countB; ++i) {
        const AirImage& m = imagesB[static_cast<std::size_t>(i)];
        // Only A's part is searched, as keys do not repeat within a room. Equal keys mean equal
        // bounce counts, so higherOrder stands.
        const auto same = std::find_if(slots.begin(), slots.begin() + countA,
                                       [&m](const AirSlot& s) { return s.key == m.key; });
        if (same != slots.begin() + countA) {
            same->delayB = m.delay;
            same->gainB = m.gain;
        } else {
            slots.push_back({m.key, m.delay, m.delay, 0.0f, m.gain, m.higherOrder});
        }
    }
    std::sort(slots.begin(), slots.end(), [](const AirSlot& x, const AirSlot& y) {
        return x.higherOrder != y.higherOrder ? x.higherOrder < y.higherOrder : x.key < y.key;
    });
    // A smaller maxSlots would drop the highest keys of the higher-order slots and their power; 2
    // x imagesPerRoom slots hold any union.
    const int count = std::max(0, std::min(maxSlots, static_cast<int>(slots.size())));
    std::copy(slots.begin(), slots.begin() + count, out);
    if (firstOrderCount != nullptr) *firstOrderCount = countFirstOrder(out, count);
    return count;
}

namespace {

struct AirDesigns {
    AirDesign receiver[2];
};

void buildAirDesign(AirDesign& d, double rate, int channel) {
    const float depth = airDriftDepth(rate);
    const int guard = airGuard(depth);
    const int lineLength = airLineLength(rate, depth);
    d.tapCount = buildAirTaps(kAirRooms[0], channel, rate, lineLength, guard, d.taps, kAirMaxTaps, &d.firstOrderCount);
    if (d.tapCount == 0) {
        std::fprintf(stderr, "Cab: air room produced no usable taps (len=%d)\n", lineLength);
        std::abort();
    }
    const int window = airMorphWindow(rate);
    d.morphMaxDelay = 0;
    for (int s = 0; s < kAirMorphSegments; ++s) {
        // Only the first room gets whole delays, as in its fixed taps. An inner room is fractional
        // both as B of one segment and as A of the next, so its delays and gains agree where the
        // segments meet.
        d.morphSlotCount[s] = buildAirMorphSegment(kAirRooms[s], kAirRooms[s + 1], channel, rate, window, guard,
                                                   s == 0, d.morph[s], kAirMaxSlots, kAirMaxTaps,
                                                   &d.morphFirstOrder[s]);
        if (d.morphSlotCount[s] == 0) {
            std::fprintf(stderr, "Cab: room-shape segment %d produced no slots (window=%d)\n", s, window);
            std::abort();
        }
        for (int k = 0; k < d.morphSlotCount[s]; ++k) {
            const AirSlot& slot = d.morph[s][k];
            const double longest = std::max(slot.delayA, slot.delayB);
            d.morphMaxDelay = std::max(d.morphMaxDelay, static_cast<std::int32_t>(std::ceil(longest)));
            // Worst case: the longer delay at full drift, at three times the size, plus 2 samples
            // of margin. A delay of 3965 at 48 kHz reads 3997 x 3 + 2 = 11993 of 16384.
            const double read = (longest + depth) * 3.0 + 2.0;
            if (!(read < lineLength)) {
                std::fprintf(stderr, "Cab: room-shape slot reads past the line (seg %d slot %d: %.1f of %d)\n", s, k,
                             read, lineLength);
                std::abort();
            }
            // The shorter delay, less full drift and at half size, must still lie behind the write
            // position.
            if (!((std::min(slot.delayA, slot.delayB) - depth) * 0.5 > 0.0)) {
                std::fprintf(stderr, "Cab: room-shape slot reads ahead of the write (seg %d slot %d)\n", s, k);
                std::abort();
            }
        }
    }
}

}  // namespace

// Both receivers are built together from the rate alone, so asking for the other channel at that
// rate needs no second build.
const AirDesign& sharedAirDesign(double rate, int channel) {
    const AirDesigns& both = sharedPerRate<AirDesigns>(rate, [](AirDesigns& d, double r) {
        buildAirDesign(d.receiver[0], r, 0);
        buildAirDesign(d.receiver[1], r, 1);
    });
    return both.receiver[channel != 0 ? 1 : 0];
}

}  // namespace vn::cab_detail
