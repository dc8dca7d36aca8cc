/*
 * Designs the half-band prototype for each tap count and lays its coefficients out as the row
 * matrices of every up and down stage.
 */
#include "stomp_halfband.h"

#include "halfband_lanes.h"
#include "stomp.h"

namespace vn::stomp_hb {

template <int N>
Taps<N>::Taps() {
    constexpr int kPhase = Shape<N>::kPhase;
    const lanes_detail::HalfbandPrototype<N> p(Stomp::kHbCutoff, Stomp::kHbBeta);
    hb_matrix::interpRows(up1, p.even, p.odd, kPhase);
    hb_matrix::interpRows(up2, p.even, p.odd, kPhase);
    hb_matrix::interpRows(up4, p.even, p.odd, kPhase);
    hb_matrix::interpRows(up8, p.even, p.odd, kPhase);
    hb_matrix::decimRows(down16, p.h, N);
    hb_matrix::decimRows(down8, p.h, N);
    hb_matrix::decimRows(down4, p.h, N);
    hb_matrix::decimRows(down2, p.h, N);
}

template <int N>
const Taps<N>& taps() {
    static const Taps<N> kTapsOnce;
    return kTapsOnce;
}

// The template bodies are visible only in this file, so another tap count needs its own
// instantiation here to link.
template const Taps<63>& taps<63>();
template const Taps<65>& taps<65>();
template const Taps<95>& taps<95>();

}  // namespace vn::stomp_hb
