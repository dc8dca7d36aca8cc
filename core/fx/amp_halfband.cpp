#include "fx/amp_halfband.h"

#include "fx/amp_preamp.h"
#include "halfband_lanes.h"

namespace vn::amp_hb {

static_assert(Preamp::kTaps == kTaps, "prototype length");

Taps::Taps() {
    constexpr int kPadPhase = lanes_detail::padded(kPhase);
    constexpr int kPadTaps = lanes_detail::padded(kTaps);
    float even[kPadPhase], odd[kPadPhase], h[kPadTaps];
    lanes_detail::designInterpTaps<kTaps, kPadPhase>(Preamp::kHbCutoff, Preamp::kHbBeta, even, odd);
    lanes_detail::designDecimTaps<kTaps, kPadTaps>(Preamp::kHbCutoff, Preamp::kHbBeta, h);
    hb_matrix::interpRows(up0, even, odd, kPhase);
    hb_matrix::interpRows(up1, even, odd, kPhase);
    hb_matrix::interpRows(up2, even, odd, kPhase);
    hb_matrix::decimRows(down0, h, kTaps);
    hb_matrix::decimRows(down1, h, kTaps);
    hb_matrix::decimRows(down2, h, kTaps);
}

const Taps& taps() {
    static const Taps kTapsOnce;
    return kTapsOnce;
}

}  // namespace vn::amp_hb
