#include "ring_mod.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "state_guard.h"

namespace vn {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kMidpointEps = 1e-6;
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
}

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

namespace {
// The diode's conduction curve for one breakpoint pair, with the constants its formulas share.
struct DiodeCurve {
    double vb, vl, span, twoSpan, sixSpan, halfSpan, spanSqSixth;

    DiodeCurve(double b, double l)
        : vb(b), vl(l), span(l - b), twoSpan(2.0 * span), sixSpan(6.0 * span), halfSpan(span / 2.0),
          spanSqSixth(span * span / 6.0) {}

    // Conduction f(u), u = |v|: 0 up to vb, square law up to vl, then linear. Even in v.
    double f(double u) const {
        if (u <= vb) return 0.0;
        if (u <= vl) return (u - vb) * (u - vb) / twoSpan;
        return halfSpan + (u - vl);
    }
    // Its antiderivative, odd in v.
    double antiderivative(double x) const {
        const double a = std::fabs(x);
        double r;
        if (a <= vb) {
            r = 0.0;
        } else if (a <= vl) {
            r = (a - vb) * (a - vb) * (a - vb) / sixSpan;
        } else {
            const double t = a - vl;
            r = halfSpan * t + t * t / 2.0 + spanSqSixth;
        }
        return x < 0.0 ? -r : r;
    }
    // One diode branch with antiderivative anti-aliasing: prev is the branch's previous input and
    // fPrev its antiderivative, carried from one sub-sample to the next.
    double branch(double v, double& prev, double& fPrev) const {
        const double fv = antiderivative(v);
        const double d = v - prev;
        const double y = std::fabs(d) <= kMidpointEps ? f(std::fabs((v + prev) / 2.0)) : (fv - fPrev) / d;
        prev = guardState(v);
        fPrev = prev == v ? fv : 0.0;  // a guarded input became 0, whose antiderivative is 0
        return y;
    }
};
}  // namespace

template <int S, bool L>
double RingModT<S, L>::branch(double v, double& prev) const {
    const DiodeCurve curve(vb_, vl_);
    double fPrev = curve.antiderivative(prev);
    return curve.branch(v, prev, fPrev);
}

template <int S, bool L>
void RingModT<S, L>::tickActive(const float* in, float* out) {
    const float x = in[0];
    const float c = in[1];

    // An AM blend adds a constant to the modulator, so the carrier leaks through in proportion.
    const double m = static_cast<double>(amBlend_) + x;
    const float p = static_cast<float>(c + m / 2.0);
    const float q = static_cast<float>(c - m / 2.0);

    float pa[2], qa[2], ps[4], qs[4];
    interpolate(upA_[0].ring, *upA_[0].phases, p, pa);
    interpolate(upB_[0].ring, *upB_[0].phases, q, qa);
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
        double fPrevA = curve.antiderivative(prevA_);
        double fPrevB = curve.antiderivative(prevB_);
        for (int k = 0; k < 4; ++k) {
            const double pk = ps[k];
            const double qk = qs[k];
            y[k] = static_cast<float>(gainA_ * curve.branch(pk, prevA_, fPrevA) -
                                      gainB_ * curve.branch(qk, prevB_, fPrevB) + 0.5 * (pk + qk) * sumLeak_ +
                                      (pk - qk) * diffLeak_);
        }
    }
    const float z0 = decimate(down1_.ring, down1_.taps, y[0], y[1]);
    const float z1 = decimate(down1_.ring, down1_.taps, y[2], y[3]);
    double r = decimate(down2_.ring, down2_.taps, z0, z1);

    if (mode_ != kIdeal && xfmrHz_ > 0.0f) {
        // Output transformer: a highpass whose corner rises (up to 8x) as the carrier falls.
        const double ac = std::fabs(static_cast<double>(c));
        carrierEnv_ = guardState(carrierEnv_ + (ac - carrierEnv_) * (ac > carrierEnv_ ? envAttack_ : envRelease_));
        if (xfmrCount_ == 0) {
            const double level = carrierEnv_ < kEnvLevelFloor ? kEnvLevelFloor : carrierEnv_;
            const double k = std::clamp(std::pow(1.0 / level, 1.585), 1.0, 8.0);
            xfmrPole_ = std::exp(-2.0 * kPi * xfmrHz_ * k / sampleRate_);
            xfmrCount_ = kXfmrInterval;
        } else {
            --xfmrCount_;
        }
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
