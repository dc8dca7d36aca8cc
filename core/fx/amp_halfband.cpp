#include "fx/amp_halfband.h"

#include <cmath>

#include "fx/amp_preamp.h"
#include "halfband_lanes.h"

namespace vn::amp_hb {

static_assert(Preamp::kTaps == kTaps, "prototype length");

namespace {

// The windowed sinc's zero crossings come out of the design as rounding residue near 1e-18. Kept,
// they meet a decaying signal's last values above the 1e-30 guard and give products below the
// float range's normal numbers, which many processors take a slow path for; as exact zeros they
// add nothing to any sum they used to round into.
template <std::size_t N>
void zeroResidue(float (&taps)[N]) {
    for (float& t : taps)
        if (std::fabs(t) < 1e-12f) t = 0.0f;
}

}  // namespace

Taps::Taps() {
    lanes_detail::HalfbandPrototype<kTaps> p(Preamp::kHbCutoff, Preamp::kHbBeta);
    zeroResidue(p.even);
    zeroResidue(p.odd);
    zeroResidue(p.h);
    hb_matrix::interpRows(up0, p.even, p.odd, kPhase);
    hb_matrix::interpRows(up1, p.even, p.odd, kPhase);
    hb_matrix::interpRows(up2, p.even, p.odd, kPhase);
    hb_matrix::decimRows(down0, p.h, kTaps);
    hb_matrix::decimRows(down1, p.h, kTaps);
    hb_matrix::decimRows(down2, p.h, kTaps);
}

const Taps& taps() {
    static const Taps kTapsOnce;
    return kTapsOnce;
}

}  // namespace vn::amp_hb
