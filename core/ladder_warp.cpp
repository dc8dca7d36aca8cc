#include "ladder_warp.h"

#include <cmath>

namespace vn::ladder_detail {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kTopRatio = 0.45;  // fw and fc stay at or below 0.45 R

// fw / R for x = fc / R, before the limit.
double warpedRatio(double x) { return x * tanQuarterPi() / std::tan(0.25 * kPi * (1.0 - x)); }

double gainOfRatio(double fwRatio) {
    const double G = std::tan(kPi * fwRatio);
    return G / (1.0 + G);
}

struct Node {
    double value, slope;  // g, and dg/dl times the node spacing
};

// g and dg/dl at l = log2(x), below the knee: g = G / (1 + G), G = tan(pi fw), fw = x tq / q with
// q = tan(pi (1 - x) / 4), so dfw/dx = tq / q + x tq (1 + q^2) / q^2 pi / 4.
Node exactNode(double l, double step) {
    const double x = std::exp2(l);
    const double tq = tanQuarterPi();
    const double q = std::tan(0.25 * kPi * (1.0 - x));
    const double fw = x * tq / q;
    const double G = std::tan(kPi * fw);
    const double dfw = tq / q + x * tq * (1.0 + q * q) / (q * q) * (0.25 * kPi);
    const double dg = kPi * (1.0 + G * G) / ((1.0 + G) * (1.0 + G)) * dfw * x * kLn2;
    return {G / (1.0 + G), dg * step};
}

}  // namespace

double tanQuarterPi() {
    static const double kTanQuarterPi = std::tan(kPi / 4.0);
    return kTanQuarterPi;
}

double warpedStageGain(double fc, double rate) {
    const double theta = kPi - kPi * fc / rate;
    double fw = fc * tanQuarterPi() / std::tan(theta / 4.0);
    fw = fw < 20.0 ? 20.0 : (fw > kTopRatio * rate ? kTopRatio * rate : fw);
    return gainOfRatio(fw / rate);
}

void WarpLookup::remember(double cutoff, double rate) {
    cutoff_ = cutoff;
    rate_ = rate;
    cutoffLog2_ = std::log2(cutoff / rate);
    lowLog2_ = std::log2(20.0 / rate);
    usable_ = lowLog2_ >= WarpGainTable::kMinLog2;
}

const WarpGainTable& WarpGainTable::instance() {
    static const WarpGainTable table;  // thread-safe one-time build
    return table;
}

WarpGainTable::WarpGainTable() {
    // The knee: the l at which fw reaches 0.45 R (fw / fc grows with fc, so one crossing).
    double lo = -8.0, hi = std::log2(kTopRatio);
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (warpedRatio(std::exp2(mid)) < kTopRatio ? lo : hi) = mid;
    }
    kneeLog2_ = lo;
    top_ = gainOfRatio(kTopRatio);

    // Nodes from `to` down by 1/perOctave until `from` is covered, one cubic between each two, and
    // a constant one after the last node: a position that rounds onto it reads its value.
    auto build = [](Segment& seg, double from, double to, int perOctave) {
        const double step = 1.0 / perOctave;
        const int last = static_cast<int>(std::ceil((to - from) * perOctave));
        seg.first = to - last * step;
        seg.perOctave = perOctave;
        seg.cubics.reset(new fast_math::CubicSegment[static_cast<std::size_t>(last) + 1]);
        Node a = exactNode(seg.first, step);
        for (int i = 0; i < last; ++i) {
            const Node b = exactNode(seg.first + (i + 1) * step, step);
            seg.cubics[i] = fast_math::CubicSegment::hermite(a.value, a.slope, b.value, b.slope);
            a = b;
        }
        seg.cubics[last] = {a.value, 0.0, 0.0, 0.0};
    };
    build(coarse_, kMinLog2, kSplitLog2, kCoarsePerOctave);
    build(fine_, kSplitLog2, kneeLog2_, kFinePerOctave);
}

}  // namespace vn::ladder_detail
