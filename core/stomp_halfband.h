#pragma once
// The pedal's 2x half-band stages in the form of halfband_matrix.h: per chain-rate sample each
// stage takes its inputs in whole eight-float vectors and returns its outputs the same way, every
// output one row of a tap matrix against [the kept inputs, the new ones]. Four stages each way take
// 1, 2, 4, 8 inputs up and 16, 8, 4, 2 down; two stages the first two and the last two of those.
//
// Threads: the tap matrices are filled by guarded static initialisation (the pedal's prepare asks
// for them first) and only read afterwards; a stage's ring belongs to the audio thread.

#include "halfband_matrix.h"

namespace vn::stomp_hb {

using hb_matrix::Float8;
using hb_matrix::TapMatrix;

// Inputs kept per stage of an N-tap prototype: a window's older inputs, rounded up to whole vectors.
template <int N>
struct Shape {
    static_assert(N % 2 == 1, "odd tap count");
    static constexpr int kPhase = (N + 1) / 2;                  // an interpolator's taps per output
    static constexpr int kUpOld = (kPhase - 1 + 7) / 8 * 8;     // inputs an interpolator keeps
    static constexpr int kDownOld = (N - 1 + 7) / 8 * 8;        // inputs a decimator keeps
};

// The rows of every stage shape of an N-tap prototype, named by how many inputs the stage takes.
template <int N>
struct Taps {
    static constexpr int U = Shape<N>::kUpOld;
    static constexpr int D = Shape<N>::kDownOld;
    TapMatrix<U, 2> up1;
    TapMatrix<U, 4> up2;
    TapMatrix<U, 8> up4;
    TapMatrix<U, 16> up8;
    TapMatrix<D, 8, 2> down16;
    TapMatrix<D, 4> down8;
    TapMatrix<D, 2> down4;
    TapMatrix<D, 1> down2;
    Taps();  // designs the pedal's prototype
};

// The tap matrices of the pedal's 63-, 65- and 95-tap prototypes, shared by every pedal.
template <int N>
const Taps<N>& taps();

// Zero-stuffs to twice the rate and filters with 2h (unit DC gain); group delay (N - 1) / 2
// high-rate samples. Of the two outputs of each input, the first is aligned with it.
template <int N>
struct InterpStage {
    hb_matrix::Ring<Shape<N>::kUpOld> ring_;
    void reset() { ring_.reset(); }
};

// Filters with h at the high rate and keeps every second sample (the one of each pair's second).
template <int N>
struct DecimStage {
    hb_matrix::Ring<Shape<N>::kDownOld> ring_;
    void reset() { ring_.reset(); }
};

}  // namespace vn::stomp_hb
