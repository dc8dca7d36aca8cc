#include "stomp_halfband.h"

#include "halfband_lanes.h"
#include "stomp.h"

namespace vn::stomp_hb {

template <int N>
Taps<N>::Taps() {
    constexpr int kPhase = Shape<N>::kPhase;
    constexpr int kPadPhase = lanes_detail::padded(kPhase);
    constexpr int kPadTaps = lanes_detail::padded(N);
    float even[kPadPhase], odd[kPadPhase], h[kPadTaps];
    lanes_detail::designInterpTaps<N, kPadPhase>(Stomp::kHbCutoff, Stomp::kHbBeta, even, odd);
    lanes_detail::designDecimTaps<N, kPadTaps>(Stomp::kHbCutoff, Stomp::kHbBeta, h);
    hb_matrix::interpRows(up1, even, odd, kPhase);
    hb_matrix::interpRows(up2, even, odd, kPhase);
    hb_matrix::interpRows(up4, even, odd, kPhase);
    hb_matrix::interpRows(up8, even, odd, kPhase);
    hb_matrix::decimRows(down16, h, N);
    hb_matrix::decimRows(down8, h, N);
    hb_matrix::decimRows(down4, h, N);
    hb_matrix::decimRows(down2, h, N);
}

template <int N>
const Taps<N>& taps() {
    static const Taps<N> kTapsOnce;
    return kTapsOnce;
}

template const Taps<63>& taps<63>();
template const Taps<65>& taps<65>();
template const Taps<95>& taps<95>();

}  // namespace vn::stomp_hb
