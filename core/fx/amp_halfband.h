#pragma once
// The preamp's 2x half-band stages, one call per host sample and stage, in the form of
// halfband_matrix.h: the inputs a stage sees in that sample arrive together in one eight-float
// vector, every output is one row of a tap matrix against [the last L inputs, the new vector], and
// all outputs of a stage come back in one vector, which is the next stage's input.
//
// Threads: the tap matrices are filled by guarded static initialisation and only read afterwards;
// a stage's history belongs to the audio thread.

#include "halfband_matrix.h"

namespace vn {

namespace amp_hb {

using hb_matrix::Float8;
using hb_matrix::load8;
using hb_matrix::Ring;
using hb_matrix::TapMatrix;

inline constexpr int kTaps = 95;                 // prototype length
inline constexpr int kPhase = (kTaps + 1) / 2;   // an interpolator's taps per output
inline constexpr int kUpOld = 48;                // inputs an interpolator keeps (it needs 47)
inline constexpr int kDownOld = 96;              // inputs a decimator keeps (it needs 94)

// The six stages' rows: interpolators taking 1, 2, 4 inputs, decimators taking 8, 4, 2.
struct Taps {
    TapMatrix<kUpOld, 2> up0;
    TapMatrix<kUpOld, 4> up1;
    TapMatrix<kUpOld, 8> up2;
    TapMatrix<kDownOld, 4> down0;
    TapMatrix<kDownOld, 2> down1;
    TapMatrix<kDownOld, 1> down2;
    Taps();  // designs the preamp's prototype
};

// The tap matrices, shared by every preamp.
const Taps& taps();

}  // namespace amp_hb

}  // namespace vn
