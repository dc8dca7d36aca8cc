#include "fx/amp_halfband.h"

#include "fx/amp_preamp.h"
#include "halfband_lanes.h"

namespace vn::amp_hb {

namespace {

static_assert(Preamp::kTaps == kTaps, "prototype length");

// Row o of an interpolator taking n inputs: output 2t (phase a) or 2t + 1 (phase b) of input t,
// whose window of kPhase inputs ends at the new input t.
template <int NOut>
void interpRows(TapMatrix<kUpOld, NOut>& m, const float* even, const float* odd) {
    for (int o = 0; o < NOut; ++o) {
        float* row = &m.t[o][0][0];
        for (int p = 0; p < kUpOld + 8; ++p) row[p] = 0.0f;
        const int start = kUpOld + o / 2 - (kPhase - 1);
        for (int k = 0; k < kPhase; ++k) row[start + k] = (o % 2 == 0 ? even : odd)[k];
    }
}

// Row o of a decimator: the window of kTaps inputs that ends at the new input 2o + 1.
template <int NOut>
void decimRows(TapMatrix<kDownOld, NOut>& m, const float* h) {
    for (int o = 0; o < NOut; ++o) {
        float* row = &m.t[o][0][0];
        for (int p = 0; p < kDownOld + 8; ++p) row[p] = 0.0f;
        const int start = kDownOld + 2 * o + 1 - (kTaps - 1);
        for (int k = 0; k < kTaps; ++k) row[start + k] = h[k];
    }
}

}  // namespace

Taps::Taps() {
    constexpr int kPadPhase = lanes_detail::padded(kPhase);
    constexpr int kPadTaps = lanes_detail::padded(kTaps);
    float even[kPadPhase], odd[kPadPhase], h[kPadTaps];
    lanes_detail::designInterpTaps<kTaps, kPadPhase>(Preamp::kHbCutoff, Preamp::kHbBeta, even, odd);
    lanes_detail::designDecimTaps<kTaps, kPadTaps>(Preamp::kHbCutoff, Preamp::kHbBeta, h);
    interpRows(up0, even, odd);
    interpRows(up1, even, odd);
    interpRows(up2, even, odd);
    decimRows(down0, h);
    decimRows(down1, h);
    decimRows(down2, h);
}

const Taps& taps() {
    static const Taps kTapsOnce;
    return kTapsOnce;
}

}  // namespace vn::amp_hb
