/*
 * Turns the carrier c and the modulator m into branch inputs p = c + m/2 and q = c - m/2, shapes
 * both at four times the voice rate and subtracts one from the other, which in ideal mode leaves c
 * x m. Each sample climbs two interpolators per branch, passes the multiply or the diode curve,
 * and comes back through two decimators before the transformer, the clamp and the mix. The setters
 * limit their value and refresh what is derived from it. Filter rings, previous branch inputs and
 * transformer state carry over from sample to sample until reset clears them.
 */
#include "ring_mod.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "ring_diode_curve.h"
#include "state_guard.h"

namespace vn {

using ring_detail::DiodeCurve;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kXfmrInterval = 31;  // the corner is recomputed every 32 samples

// Limits v to lo..hi; NaN reads as lo.
float limit(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// halfband_detail::dot<N> (the same four partial sums in the same order) with the window's last M
// values taken from fresh[], the registers they were just stored from: a vector load that spans a
// float stored a moment ago cannot take it from the store buffer and waits for the cache, and the
// lattice's rings are read right after each store.
template <std::size_t N, std::size_t M>
inline float dotFresh(const float* a, const float* r, const float* fresh) {
    constexpr std::size_t kStored = N - M;
    // Whole groups of four that lie entirely in the stored part. For N = 39 and M = 2, 37 values
    // are stored, the loop covers 36, and the tail takes index 36 from r and 37 and 38 from fresh.
    constexpr std::size_t kBody = kStored - kStored % 4;
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < kBody; i += 4) {
        s[0] += a[i] * r[i];
        s[1] += a[i + 1] * r[i + 1];
        s[2] += a[i + 2] * r[i + 2];
        s[3] += a[i + 3] * r[i + 3];
    }
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((s[(kBody + I) % 4] += a[kBody + I] * (kBody + I < kStored ? r[kBody + I] : fresh[kBody + I - kStored])),
         ...);
    }(std::make_index_sequence<N - kBody>{});
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// InterpRing<N>::process with the new input read from its register.
template <std::size_t N>
inline void interpolate(halfband_detail::InterpRing<N>& st, const halfband_detail::InterpPhases<N>& ph, float x,
                        float* out2) {
    constexpr int kLen = static_cast<int>(halfband_detail::InterpRing<N>::kLen);
    // Each value is written twice, kLen apart, so the window starting at idx is contiguous and the
    // sum needs no wrap test.
    st.ring[st.idx] = x;
    st.ring[st.idx + kLen] = x;
    if (++st.idx == kLen) st.idx = 0;
    const float* r = st.ring + st.idx;  // oldest first, x last
    out2[0] = dotFresh<kLen, 1>(ph.phaseA, r, &x);
    out2[1] = dotFresh<kLen, 1>(ph.phaseB, r, &x);
}

// DecimRing<N>::process with the two new inputs read from their registers.
template <std::size_t N>
inline float decimate(halfband_detail::DecimRing<N>& st, const float* h, float u0, float u1) {
    constexpr int kN = static_cast<int>(N);
    st.ring[st.idx] = u0;
    st.ring[st.idx + kN] = u0;
    // The wrap is tested after each value because N may be odd: with 39, a pair can straddle the
    // end of the ring.
    if (++st.idx == kN) st.idx = 0;
    st.ring[st.idx] = u1;
    st.ring[st.idx + kN] = u1;
    if (++st.idx == kN) st.idx = 0;
    const float fresh[2] = {u0, u1};
    return dotFresh<N, 2>(h, st.ring + st.idx, fresh);  // oldest first
}
}  // namespace

template <int S, bool L>
void RingModT<S, L>::setMix(float v) { mix_ = limit(v, 0.0f, 1.0f); }

template <int S, bool L>
void RingModT<S, L>::setAmBlend(float v) { amBlend_ = limit(v, 0.0f, 1.0f); }

template <int S, bool L>
void RingModT<S, L>::setImbalance(float v) {
    v = limit(v, 0.0f, 1.0f);
    if (v == imbalance_) return;
    imbalance_ = v;
    updateGains();
}

template <int S, bool L>
void RingModT<S, L>::setBreakpoint(float v) {
    v = limit(v, 0.0f, 4.0f);
    if (v == vb_) return;
    vb_ = v;
    // With vl_ at 0.8, a breakpoint of 1.0 moves it to 1.0001. Lowering the breakpoint later does
    // not bring it back, so set the breakpoint first and the linear top after it.
    vl_ = limit(vl_, vb_ + 0.0001f, 8.0f);  // the square-law region never closes
}

template <int S, bool L>
void RingModT<S, L>::setLinearTop(float v) { vl_ = limit(v, vb_ + 0.0001f, 8.0f); }

template <int S, bool L>
void RingModT<S, L>::setSlope(float v) {
    v = limit(v, 0.05f, 4.0f);
    if (v == slope_) return;
    slope_ = v;
    updateGains();
}

template <int S, bool L>
void RingModT<S, L>::setXfmrHz(float v) { xfmrHz_ = limit(v, 0.0f, 400.0f); }

template <int S, bool L>
RingModT<S, L>::RingModT() {
    attachTables();
    updateGains();
    computeEnvCoeffs();
}

template <int S, bool L>
void RingModT<S, L>::attachTables() {
    const auto& phases = InterpStage<kTaps>::sharedInterpTables();
    const float* taps = DecimStage<kTaps>::sharedDecimTaps().data();
    for (auto& st : upA_) st.phases = &phases;
    for (auto& st : upB_) st.phases = &phases;
    down1_.taps = taps;
    down2_.taps = taps;
    // Built once per process, like the tables it is made from.
    static const auto paired = [&phases] {
        constexpr std::size_t kLen = halfband_detail::InterpPhases<kTaps>::kLen;
        static_assert(kLen % 4 == 0, "whole groups of four taps");
        std::array<float, 2 * kLen> t{};
        for (std::size_t g = 0; g < kLen / 4; ++g)
            for (std::size_t j = 0; j < 4; ++j) {
                // Phase A fills the low half of each eight floats and phase B the high half:
                // A0..A3, B0..B3, A4..A7 and so on, so one eight-float load serves both phases.
                t[8 * g + j] = phases.phaseA[4 * g + j];
                t[8 * g + 4 + j] = phases.phaseB[4 * g + j];
            }
        return t;
    }();
    pairedPhases_ = paired.data();
}

// At slope 1 and imbalance 1 the gains are 1.05 and 0.95 and the leaks 0.01 and 0.005. At
// imbalance 0 the gains are equal and both leaks vanish.
template <int S, bool L>
void RingModT<S, L>::updateGains() {
    gainA_ = static_cast<double>(slope_) * (1.0 + 0.05 * imbalance_);
    gainB_ = static_cast<double>(slope_) * (1.0 - 0.05 * imbalance_);
    sumLeak_ = 0.01 * imbalance_;
    diffLeak_ = 0.005 * imbalance_;
}

template <int S, bool L>
void RingModT<S, L>::computeEnvCoeffs() {
    envAttack_ = 1.0 - std::exp(-1.0 / (0.005 * sampleRate_));  // 5 ms
    envRelease_ = 1.0 - std::exp(-1.0 / (0.2 * sampleRate_));   // 200 ms
}

template <int S, bool L>
void RingModT<S, L>::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    attachTables();
    computeEnvCoeffs();
    updateGains();
    reset();
}

// Clears the signal memory and leaves the settings. xfmrCount_ must go to 0 along with the pole: a
// zero pole mutes the transformer's output until it is recomputed. The lanes form compares prevA_
// and prevB_ with its own copies and takes its antiderivatives again when they differ.
template <int S, bool L>
void RingModT<S, L>::reset() {
    for (auto& st : upA_) st.ring.clear();
    for (auto& st : upB_) st.ring.clear();
    down1_.ring.clear();
    down2_.ring.clear();
    prevA_ = prevB_ = 0.0;
    xfmrX1_ = xfmrY1_ = 0.0;
    carrierEnv_ = 0.0;
    xfmrPole_ = 0.0;
    xfmrCount_ = 0;
}

template <int S, bool L>
double RingModT<S, L>::branch(double v, double& prev) const {
    const DiodeCurve curve(vb_, vl_);
    double fPrev = curve.antiderivative(prev);
    return curve.branch(v, prev, fPrev);
}

template <int S, bool L>
float RingModT<S, L>::oversampled(float p, float q) {
    float pa[2], qa[2], ps[4], qs[4];
    interpolate(upA_[0].ring, *upA_[0].phases, p, pa);
    interpolate(upB_[0].ring, *upB_[0].phases, q, qa);
    // Both halves go through the same second-stage ring, so pa[0] must be fed before pa[1]: the
    // order of calls is the order in time.
    interpolate(upA_[1].ring, *upA_[1].phases, pa[0], ps);
    interpolate(upB_[1].ring, *upB_[1].phases, qa[0], qs);
    interpolate(upA_[1].ring, *upA_[1].phases, pa[1], ps + 2);
    interpolate(upB_[1].ring, *upB_[1].phases, qa[1], qs + 2);

    float y[4];
    if (mode_ == kIdeal) {
        for (int k = 0; k < 4; ++k) {
            const double pk = ps[k];
            const double qk = qs[k];
            y[k] = static_cast<float>((pk * pk - qk * qk) / 2.0);  // c x m
        }
    } else {
        const DiodeCurve curve(vb_, vl_);
        // Taken afresh on each call, since the breakpoints may have moved since prevA_ and prevB_
        // were stored; a stale antiderivative would put a false step in the first difference.
        double fPrevA = curve.antiderivative(prevA_);
        double fPrevB = curve.antiderivative(prevB_);
        for (int k = 0; k < 4; ++k) {
            const double pk = ps[k];
            const double qk = qs[k];
            // Half of pk + qk is the carrier and pk - qk the modulator, so sumLeak_ and diffLeak_
            // let a little of each past the balance.
            y[k] = static_cast<float>(gainA_ * curve.branch(pk, prevA_, fPrevA) -
                                      gainB_ * curve.branch(qk, prevB_, fPrevB) + 0.5 * (pk + qk) * sumLeak_ +
                                      (pk - qk) * diffLeak_);
        }
    }
    const float z0 = decimate(down1_.ring, down1_.taps, y[0], y[1]);
    const float z1 = decimate(down1_.ring, down1_.taps, y[2], y[3]);
    return decimate(down2_.ring, down2_.taps, z0, z1);
}

template <int S, bool L>
void RingModT<S, L>::tickActive(const float* in, float* out) {
    const float x = in[0];
    const float c = in[1];

    // An AM blend adds a constant to the modulator, so the carrier leaks through in proportion.
    const double m = static_cast<double>(amBlend_) + x;
    const float p = static_cast<float>(c + m / 2.0);
    const float q = static_cast<float>(c - m / 2.0);

#if VN_AVX_LANES
    double r = lanes_ ? oversampledLanes(p, q) : oversampled(p, q);
#else
    double r = oversampled(p, q);
#endif

    if (mode_ != kIdeal && xfmrHz_ > 0.0f) {
        // Output transformer: a highpass whose corner rises (up to 8x) as the carrier falls.
        const double ac = std::fabs(static_cast<double>(c));
        carrierEnv_ = guardState(carrierEnv_ + (ac - carrierEnv_) * (ac > carrierEnv_ ? envAttack_ : envRelease_));
        if (xfmrCount_ == 0) {
            // The floor keeps the reciprocal finite. An envelope of 0.5 gives a k of about 3, so a
            // 20 Hz corner moves to 60 Hz; from 1 upward k stays 1, and below about 0.27 it stays
            // 8.
            const double level = carrierEnv_ < kEnvLevelFloor ? kEnvLevelFloor : carrierEnv_;
            const double k = std::clamp(std::pow(1.0 / level, 1.585), 1.0, 8.0);
            xfmrPole_ = std::exp(-2.0 * kPi * xfmrHz_ * k / sampleRate_);
            xfmrCount_ = kXfmrInterval;
        } else {
            --xfmrCount_;
        }
        // First-order highpass: a constant r leaves only the old output times the pole, which
        // decays to zero.
        const double h = (xfmrY1_ + r - xfmrX1_) * xfmrPole_;
        xfmrX1_ = r;
        xfmrY1_ = guardState(h);
        r = guardState(h);
    }

    r = std::clamp(r, -5.0, 5.0);
    if (mix_ < 1.0f) r = x + (r - x) * mix_;
    out[0] = static_cast<float>(r);
}

template class RingModT<2, true>;

}  // namespace vn
