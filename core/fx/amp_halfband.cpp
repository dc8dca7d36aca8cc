#include "fx/amp_halfband.h"

#include "fx/amp_preamp.h"
#include "halfband_lanes.h"

namespace vn::amp_hb {

static_assert(Preamp::kTaps == kTaps, "prototype length");

Taps::Taps() {
    const lanes_detail::HalfbandPrototype<kTaps> p(Preamp::kHbCutoff, Preamp::kHbBeta);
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
