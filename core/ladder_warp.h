#pragma once
// The stage gain LADDER and 15-MODE share. The anti-aliased saturator averages successive
// arguments, a half-sample delay in the loop (phase pi fc / R at fc), so each of the four
// trapezoidal one-poles is warped to lag theta / 4 at the cutoff instead of pi / 4, with
// theta = pi - pi fc / R; the loop then still turns by pi at the cutoff:
//   fw = fc tan(pi/4) / tan(theta / 4), limited to 20 Hz .. 0.45 R;  G = tan(pi fw / R);
//   g = G / (1 + G).
// g depends on fc / R alone, so one table over log2(fc / R) serves every rate and every voice.

#include <memory>

#include "fast_math.h"

namespace vn::ladder_detail {

// tan(pi/4) in double, 0.9999999999999999: the warp is exactly this at fc -> 0.
double tanQuarterPi();

// g for an effective cutoff fc (already limited to 20 Hz .. 0.45 R) at rate R, from the library's
// tan: the reference the table is built from and checked against.
double warpedStageGain(double fc, double rate);

// g as a cubic Hermite table over l = log2(fc / R): nodes 1/64 octave apart up to kSplitLog2, and
// 1/512 octave apart above it, where g bends ever faster towards the knee at which fw reaches
// 0.45 R; the last node lies on the knee and g is constant above it. Relative error below
// kMaxError for every l from kMinLog2 up (tests/core/ladder_warp_test.cpp).
class WarpGainTable {
public:
    static constexpr double kMinLog2 = -26.0;    // 20 Hz at a rate of 1.3 GHz
    static constexpr double kSplitLog2 = -4.0;   // fc = R / 16
    static constexpr int kCoarsePerOctave = 64;
    static constexpr int kFinePerOctave = 512;
    static constexpr double kMaxError = 5e-11;

    // The process-wide table, built on the first call.
    // May allocate on the first call: prepare() or message thread only.
    static const WarpGainTable& instance();

    // g for l = log2(fc / R) with kMinLog2 <= l and fc <= 0.45 R. [audio thread]
    double gain(double l) const {
        if (l >= kneeLog2_) return top_;
        if (l >= kSplitLog2) return fine_.at(l);
        return coarse_.at(l);
    }

    double kneeLog2() const { return kneeLog2_; }

private:
    // Uniform intervals from `first`, `perOctave` to the octave.
    struct Segment {
        std::unique_ptr<fast_math::CubicSegment[]> cubics;
        double first = 0.0;
        double perOctave = 0.0;

        double at(double l) const {
            const double pos = (l - first) * perOctave;
            const int i = static_cast<int>(pos);
            return cubics[i].at(pos - double(i));
        }
    };

    WarpGainTable();

    Segment coarse_;          // kMinLog2 (or just below) .. kSplitLog2
    Segment fine_;            // kSplitLog2 .. the knee
    double kneeLog2_ = 0.0;   // where fw reaches 0.45 R
    double top_ = 0.0;        // g at and above the knee
};

// A model's view of the table: log2(cutoff / R) and log2(20 Hz / R), recomputed only when the cutoff
// or the rate changes, so that a moving cutoff offset costs one addition and a lookup.
class WarpLookup {
public:
    // g for the effective cutoff cutoff x 2^octaves (limited below to 20 Hz, a NaN offset too) at
    // rate R; false, leaving g alone, for a rate beyond the table. [audio thread]
    bool gain(double cutoff, double rate, double octaves, double& g) {
        if (cutoff != cutoff_ || rate != rate_) remember(cutoff, rate);
        if (!usable_) return false;
        g = gainAt(octaves);
        return true;
    }

    // The same for the cutoff and rate of the last call, which must have returned true.
    double gainAt(double octaves) const {
        double l = octaves + cutoffLog2_;
        if (!(l >= lowLog2_)) l = lowLog2_;
        return table_->gain(l);
    }

private:
    void remember(double cutoff, double rate);

    const WarpGainTable* table_ = &WarpGainTable::instance();
    double cutoff_ = -1.0;
    double rate_ = -1.0;
    double cutoffLog2_ = 0.0;  // log2(cutoff / R)
    double lowLog2_ = 0.0;     // log2(20 Hz / R)
    bool usable_ = false;      // the rate lies within the table
};

}  // namespace vn::ladder_detail
