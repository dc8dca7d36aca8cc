/*
 * Supplies the reverb's fixed data and computes early reflections from room geometry. A geometry
 * goes through imageTaps, which turns source images into delays, gains and absorption for two
 * ears, and then through normalise, which sets a common loudness. That path gives both the
 * real-room mode's taps, while the mode table is being built, and the shape bank, which adds three
 * objects to the images. A shape value is first mapped to a pair of neighbouring archetypes and a
 * fraction, and both the geometry and the tank's line factors are interpolated from that pair. The
 * tables are function-local statics, built at the first call.
 */
#include "fx/aurel_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace aurelis {

namespace {

// Symmetric taps: equal delays on both sides, no cross gains, plain reflections.
std::vector<EarlyTap> symmetricTaps(std::initializer_list<std::array<double, 3>> rows) {
    std::vector<EarlyTap> out;
    // A row holds delay, left gain and right gain, and its delay fills both tL and tR. The row
    // 8.1, 0.20, 0.07 therefore arrives at both outputs after 8.1 ms but leans to the left.
    for (const auto& r : rows) out.push_back({r[0], r[0], r[1], 0.0, 0.0, r[2], 0.0});
    return out;
}

constexpr double kSpeedOfSound = 343.0;
constexpr double kEar = 0.09;           // half the distance between the ears, m
constexpr double kEarlyEnergy = 0.58;   // the louder channel's gain sum after normalising

double distance(const double (&a)[3], const double (&b)[3]) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

struct Ears {
    double left[3], right[3];
};

// The ears are apart along x only, by 0.18 m in all, so one reflection's two arrival times differ
// by at most about 0.52 ms.
Ears earsOf(const double (&listener)[3]) {
    return {{listener[0] - kEar, listener[1], listener[2]}, {listener[0] + kEar, listener[1], listener[2]}};
}

// The shoe-box images of orders 1 .. maxOrder, in loop order, appended to out.
template <class Out>
void imageTaps(const ShapeGeometry& g, int maxOrder, Out& out) {
    const Ears ears = earsOf(g.listener);
    for (int nx = -2; nx <= 2; ++nx)
        for (int ny = -2; ny <= 2; ++ny)
            for (int nz = -1; nz <= 1; ++nz) {
                const int n = std::abs(nx) + std::abs(ny) + std::abs(nz);
                // Order 0 is skipped, so the direct path is not among the taps. Within the loop
                // limits there are 46 images up to order 3 and 66 up to order 4; changing a limit
                // changes both counts.
                if (n < 1 || n > maxOrder) continue;
                const int ns[3] = {nx, ny, nz};
                double image[3];
                for (int a = 0; a < 3; ++a)
                    image[a] = 2.0 * ns[a] * g.dims[a] + (ns[a] % 2 == 0 ? g.source[a] : -g.source[a]);
                const double dL = distance(image, ears.left), dR = distance(image, ears.right);
                const double amp = std::pow(g.reflectivity, n);
                // Gain falls with distance, but a path under 1 m counts as 1 m, so a near image
                // cannot be boosted or divide by zero.
                const double aL = amp / std::max(1.0, dL), aR = amp / std::max(1.0, dR);
                // Higher orders mix the inputs more: the cross share is 0.205 at order 1 and 0.34
                // at order 4. Direct and cross gains still add up to aL or aR, so the share moves
                // level between inputs without adding any.
                const double cross = std::min(0.38, 0.16 + 0.045 * n);
                EarlyTap t;
                t.tL = dL / kSpeedOfSound * 1000.0;
                t.tR = dR / kSpeedOfSound * 1000.0;
                t.gLL = aL * (1.0 - cross);
                t.gLR = aL * cross;
                t.gRL = aR * cross;
                t.gRR = aR * (1.0 - cross);
                // Absorption grows with the bounces and the travel time. A first-order tap at 20
                // and 22 ms gets 0.24 + 0.0025 * 42 = 0.345; the cap of 0.82 keeps late,
                // high-order taps from going fully dark.
                t.absorb = std::min(0.82, 0.1 + 0.14 * n + 0.0025 * (t.tL + t.tR));
                out.push_back(t);
            }
}

// Scales all gains by one factor, so that the louder output's root of summed squares becomes
// kEarlyEnergy. Sharing the factor keeps the balance between left and right and between taps. The
// 1e-12 floor leaves a list of zero gains at zero instead of dividing by zero.
template <class It>
void normalise(It first, It last) {
    double sl = 0.0, sr = 0.0;
    for (It t = first; t != last; ++t) {
        sl += t->gLL * t->gLL + t->gLR * t->gLR;
        sr += t->gRL * t->gRL + t->gRR * t->gRR;
    }
    const double k = kEarlyEnergy / std::sqrt(std::max({sl, sr, 1e-12}));
    for (It t = first; t != last; ++t) {
        t->gLL *= k;
        t->gLR *= k;
        t->gRL *= k;
        t->gRR *= k;
    }
}

// Fills a fixed array in order, for imageTaps.
struct ArrayFill {
    // There is no bounds check: the caller must push at most kBankTaps entries. shapeBankTaps
    // pushes 46 images and 3 objects, exactly 49, so a higher order or a further object needs a
    // larger bank.
    std::array<EarlyTap, kBankTaps>& taps;
    int count = 0;
    void push_back(const EarlyTap& t) { taps[static_cast<std::size_t>(count++)] = t; }
};

constexpr ShapeGeometry kStudio = {{7.4, 5.8, 3.2}, {2.15, 1.55, 1.35}, {5.15, 4.05, 1.28}, 0.73,
                                   {{3.7, 2.9, 1.4, 0.0}, {3.7, 2.9, 1.4, 0.0}, {3.7, 2.9, 1.4, 0.0}}};

}  // namespace

// Rows stand in the order of the Mode enum, because a mode number is the index into this array.
// Insert or move a row only together with its enumerator and kModeCount.
const std::array<ModeConfig, 10>& modes() {
    static const std::array<ModeConfig, 10> table = [] {
        const std::vector<EarlyTap> none;
        const std::vector<EarlyTap> room = symmetricTaps({{9.7, 0.32, 0.12},
                                                          {13.1, 0.10, 0.30},
                                                          {19.3, 0.24, 0.08},
                                                          {24.7, 0.07, 0.22},
                                                          {31.9, 0.16, 0.05},
                                                          {41.3, 0.04, 0.13},
                                                          {53.9, 0.09, 0.03}});
        return std::array<ModeConfig, 10>{{
            {"hall", {41.7, 54.9, 66.9, 78.3, 90.1, 101.3, 113.9, 127.7}, {4.76, 12.9, 19.8, 29.2},
             {5.11, 13.7, 21.3, 30.1}, 0.62, 1.0, 0.0, 0, 1.0, 1.0, none, kNoEnvelope, 1.0, 1.0, 0.0, 0.0,
             12000.0, false},
            {"bloom", {61.3, 79.9, 97.7, 113.3, 131.9, 149.3, 167.9, 187.1}, {11.9, 24.3, 39.7, 57.1, 73.9},
             {12.7, 26.1, 42.3, 60.7, 78.3}, 0.58, 0.9, 0.0, 0, 1.0, 0.8, none, kNoEnvelope, 1.0, 1.0, 0.0,
             0.0, 12000.0, false},
            {"cosmic", {149, 211, 283, 367, 449, 541, 631, 733}, {7.9, 19.3, 31.7, 47.9, 63.1},
             {8.7, 21.1, 34.3, 51.1, 66.7}, 0.72, 1.15, 0.0, 0, 1.6, 0.6, none, kNoEnvelope, 1.0, 1.0, 0.0,
             0.0, 12000.0, false},
            {"chorus", {43.7, 57.1, 71.3, 83.9, 97.9, 109.7, 122.3, 139.9}, {5.9, 14.3, 22.9, 33.1},
             {6.3, 15.1, 24.7, 34.9}, 0.65, 0.85, 0.0, 0, 2.2, 1.8, none, kNoEnvelope, 1.0, 1.0, 0.0, 0.0,
             12000.0, false},
            {"plate", {22.1, 27.3, 31.7, 36.1, 41.9, 46.3, 51.7, 57.1}, {3.7, 9.1, 15.3, 22.7},
             {4.1, 9.9, 16.7, 24.1}, 0.75, 0.8, 0.0, 0, 0.45, 1.3, none, kNoEnvelope, 1.0, 1.15, 0.0, 0.0,
             12000.0, false},
            {"vintage", {37.1, 47.9, 59.3, 71.9, 83.3, 94.9, 107.3, 119.9}, {4.3, 11.3, 18.1, 27.7},
             {4.9, 12.1, 19.9, 28.9}, 0.68, 1.0, 0.35, 11, 1.3, 0.7, none, kNoEnvelope, 1.0, 1.0, 0.0, 0.0,
             12000.0, false},
            {"room", {17.3, 22.9, 28.7, 34.1, 41.3, 47.9, 54.7, 61.3}, {3.1, 8.3, 13.7}, {3.7, 9.1, 14.9}, 0.60,
             1.25, 0.0, 0, 0.4, 1.0, room, kNoEnvelope, 1.0, 1.0, 0.0, 0.0, 12000.0, false},
            {"gated", {29.3, 37.1, 46.7, 57.1, 68.3, 79.7, 92.9, 107.3}, {3.9, 9.7, 16.9, 25.1},
             {4.3, 10.9, 18.1, 27.7}, 0.68, 1.0, 0.0, 0, 0.55, 1.2, none, kGate, 1.0, 1.0, 0.0, 0.0, 12000.0,
             false},
            {"reverse", {53.9, 68.3, 83.9, 101.3, 119.3, 139.9, 163.7, 188.9}, {10.3, 22.7, 37.9, 55.3, 71.9},
             {11.1, 24.1, 40.7, 58.9, 76.3}, 0.60, 0.92, 0.0, 0, 0.8, 0.75, none, kReverseSwell, 1.0, 1.0, 0.0,
             0.0, 12000.0, false},
            {"realRoom", {23.1, 29.7, 35.9, 42.7, 49.9, 57.7, 65.9, 74.3}, {1.37, 3.61, 6.83}, {1.73, 4.13, 7.51},
             0.54, 1.28, 0.0, 0, 0.12, 0.45, realRoomTaps(), kNoEnvelope, 1.08, 0.72, 0.14, 0.2, 5200.0, true},
        }};
    }();
    return table;
}

const std::vector<EarlyTap>& defaultEarlyTaps() {
    static const std::vector<EarlyTap> taps = symmetricTaps({{8.1, 0.20, 0.07},
                                                             {11.7, 0.06, 0.18},
                                                             {17.3, 0.15, 0.05},
                                                             {23.9, 0.04, 0.14},
                                                             {32.7, 0.10, 0.035},
                                                             {45.1, 0.03, 0.085}});
    return taps;
}

// Sorting by the summed delays has to precede the cut, so that the two latest of the 66 images are
// the ones dropped. Normalising comes last, so the energy is that of the 64 taps kept.
std::vector<EarlyTap> realRoomTaps() {
    std::vector<EarlyTap> taps;
    imageTaps(kStudio, 4, taps);
    std::sort(taps.begin(), taps.end(), [](const EarlyTap& a, const EarlyTap& b) { return a.tL + a.tR < b.tL + b.tR; });
    if (taps.size() > 64) taps.resize(64);
    normalise(taps.begin(), taps.end());
    return taps;
}

// The order is the path of the morph, since only neighbours are ever blended. Objects with gain 0
// still take a slot, which lets an object fade in or out between two archetypes while the bank
// stays at 49 taps.
const std::array<Archetype, kArchetypes>& shapeArchetypes() {
    static constexpr double z = 1.4;
    static const std::array<Archetype, kArchetypes> table = {{
        {"Studio", kStudio, {1.02, 0.97, 1.03, 0.98, 1.01, 0.99, 1.02, 0.98}},
        {"Corridor",
         {{14.0, 3.4, 2.8}, {2.0, 1.7, 1.4}, {9.5, 1.7, 1.3}, 0.80,
          {{5.5, 0.6, z, 0.30}, {7.0, 2.8, z, 0.0}, {7.0, 1.7, z, 0.0}}},
         {1.28, 0.76, 1.25, 0.78, 1.30, 0.75, 1.22, 0.80}},
        {"Chamber",
         {{6.4, 6.0, 5.2}, {3.2, 1.6, 1.5}, {3.2, 4.6, 1.3}, 0.68,
          {{1.6, 3.0, z, 0.5}, {4.8, 3.0, z, 0.5}, {3.2, 2.2, z, 0.4}}},
         {0.93, 1.06, 0.95, 1.04, 0.97, 1.02, 0.92, 1.07}},
        {"Hall",
         {{18.0, 13.0, 8.5}, {9.0, 2.5, 1.6}, {9.0, 10.5, 1.3}, 0.60,
          {{4.5, 8.0, z, 0.35}, {13.5, 8.0, z, 0.35}, {9.0, 6.5, z, 0.0}}},
         {0.72, 1.35, 0.80, 1.28, 0.70, 1.32, 0.76, 1.25}},
    }};
    return table;
}

// The taps are left in loop order, not sorted by time, so a given index means the same image or
// object for every geometry.
std::array<EarlyTap, kBankTaps> shapeBankTaps(const ShapeGeometry& g) {
    std::array<EarlyTap, kBankTaps> taps{};
    ArrayFill fill{taps};
    imageTaps(g, 3, fill);
    const Ears ears = earsOf(g.listener);
    for (const ShapeGeometry::Object& o : g.objects) {
        const double p[3] = {o.x, o.y, o.z};
        const double toObject = distance(g.source, p);
        const double pathL = toObject + distance(p, ears.left), pathR = toObject + distance(p, ears.right);
        // An object counts as one bounce. Its path runs from the source to the object and on to
        // each ear, and its cross share of 0.205 and base absorption of 0.24 equal those of a
        // first-order image.
        const double amp = o.gain * g.reflectivity;
        const double aL = amp / std::max(1.0, pathL), aR = amp / std::max(1.0, pathR);
        EarlyTap t;
        t.tL = pathL / kSpeedOfSound * 1000.0;
        t.tR = pathR / kSpeedOfSound * 1000.0;
        t.gLL = 0.795 * aL;
        t.gLR = 0.205 * aL;
        t.gRL = 0.205 * aR;
        t.gRR = 0.795 * aR;
        t.absorb = std::min(0.82, 0.24 + 0.0025 * (t.tL + t.tR));
        fill.push_back(t);
    }
    normalise(taps.begin(), taps.end());
    return taps;
}

// Shape 0.5 gives 3 * 0.5 = 1.5, so k = 1 and u = 0.5. Limiting k to 2 makes shape 1 come out as k
// = 2, u = 1, which keeps k + 1 inside the four archetypes.
ShapePoint shapePoint(double shape) {
    const double s = std::clamp(shape, 0.0, 1.0);
    const int k = std::min(2, static_cast<int>(std::floor(3.0 * s)));
    return {k, 3.0 * s - k};
}

double shapeStrength(double shape) { return std::min(1.0, shape / 0.15); }

double lineFactor(double shape, int j) {
    const ShapePoint at = shapePoint(shape);
    const auto& a = shapeArchetypes();
    const double v0 = a[static_cast<std::size_t>(at.k)].lineFactors[j];
    const double v = v0 + (a[static_cast<std::size_t>(at.k + 1)].lineFactors[j] - v0) * at.u;
    return 1.0 + (v - 1.0) * shapeStrength(shape);
}

ShapeGeometry shapeGeometry(double shape) {
    const ShapePoint at = shapePoint(shape);
    const ShapeGeometry& a = shapeArchetypes()[static_cast<std::size_t>(at.k)].geometry;
    const ShapeGeometry& b = shapeArchetypes()[static_cast<std::size_t>(at.k + 1)].geometry;
    const auto mix = [&](double va, double vb) { return va + (vb - va) * at.u; };
    ShapeGeometry g{};
    // One index serves both the three axes and the three objects. The object height is written as
    // a constant and has to match z in shapeArchetypes.
    for (int i = 0; i < 3; ++i) {
        g.dims[i] = mix(a.dims[i], b.dims[i]);
        g.source[i] = mix(a.source[i], b.source[i]);
        g.listener[i] = mix(a.listener[i], b.listener[i]);
        g.objects[i] = {mix(a.objects[i].x, b.objects[i].x), mix(a.objects[i].y, b.objects[i].y), 1.4,
                        mix(a.objects[i].gain, b.objects[i].gain)};
    }
    g.reflectivity = mix(a.reflectivity, b.reflectivity);
    return g;
}

// Entries are ascending semitone steps from 0 to the octave. Scale 0 is empty, so code that
// searches a list for a step must deal with that case first.
const std::array<std::vector<int>, 5>& shimmerScales() {
    static const std::array<std::vector<int>, 5> scales = {{
        {},
        {0, 2, 4, 5, 7, 9, 11, 12},
        {0, 2, 3, 5, 7, 8, 10, 12},
        {0, 2, 4, 7, 9, 12},
        {0, 5, 7, 12},
    }};
    return scales;
}

}  // namespace aurelis
