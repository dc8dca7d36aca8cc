#pragma once
// Band-limited single-cycle tables of every stored wave shape, one mip level per harmonic count,
// for one sample rate; and the process-wide cache that shares them between all engines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "wt_fft.h"
#include "wt_spectrum.h"

namespace vn::wt {

inline constexpr int kTableSize = kFftSize;          // samples of one cycle
inline constexpr int kTableStride = kTableSize + 1;  // plus a copy of sample 0 for interpolation
inline constexpr int kZoneCount = 48;                // quarter-octave zones from note 0 upwards
inline constexpr int kStoredShapes = kShapeCount - 1;  // PLS is played from two saws
inline constexpr int kMaxHarmonic = kSpectrumSize - 1;
inline constexpr double kNote0Hz = 8.175798915643707;  // note 0 at A = 440 Hz
inline constexpr double kHarmonicCeiling = 0.2375;    // highest partial, as a fraction of the rate
inline constexpr double kSawRms = 0.5773502691896258;  // RMS of a +-1 saw, 1 / sqrt(3)

class Bank {
public:
    // (Re)builds every table for the rate and returns true; does nothing and returns false when
    // already built for exactly this rate, or for a rate that is not positive and finite.
    // May allocate: prepare() or message thread only. Hundreds of FFTs: never per sample.
    bool prepare(double sampleRate);

    bool built() const { return built_; }
    double sampleRate() const { return sampleRate_; }
    double zoneOffset() const { return zoneOffset_; }
    int mipCount() const { return static_cast<int>(mipCount_); }
    int zoneMip(int zone) const { return static_cast<int>(zoneMip_[static_cast<std::size_t>(zone)]); }
    std::uint32_t harmonics(int mip) const { return harmonics_[static_cast<std::size_t>(mip)]; }

    // Index of a stored shape's tables: 0 SAW, then TRI 1, SIN 2, FRMNT 3, ... COMB 10; -1 for PLS
    // or a value outside 0..11.
    static int storedIndex(int shape);
    // kTableStride values of stored shape `stored` at mip level `mip`; value 2048 repeats value 0.
    const float* table(int stored, int mip) const {
        return tables_.data() + (static_cast<std::size_t>(stored) * mipCount_ + static_cast<std::size_t>(mip)) *
                                    kTableStride;
    }
    // The table a zone reads for a stored shape.
    const float* zoneTable(int stored, int zone) const { return table(stored, zoneMip(zone)); }

private:
    struct Scratch;  // one builder's spectrum and FFT buffers
    void planZones();
    // Designs shape s (a stored one) and writes its table at every mip level.
    void buildShape(int s, Scratch& scratch);

    std::vector<float> tables_;
    std::vector<std::uint32_t> harmonics_;  // per mip level, non-increasing
    std::array<std::uint32_t, kZoneCount> zoneMip_{};
    std::size_t mipCount_ = 0;
    double sampleRate_ = 0.0;
    double zoneOffset_ = 0.0;  // 4 log2(rate / kNote0Hz): zone position of an increment's log2
    bool built_ = false;
};

// A bank from the cache. The eight cached banks live until the process ends and the reference
// does not own them; a bank built after every slot is taken belongs to its references and is
// freed with the last one.
using BankRef = std::shared_ptr<const Bank>;

// The bank for exactly this rate, built on a miss under the cache's mutex. Empty for a rate that
// is not positive and finite. Hits take no lock and allocate nothing. [any thread]
// May allocate (and build for a long time): prepare() only.
BankRef sharedBank(double sampleRate);

}  // namespace vn::wt
