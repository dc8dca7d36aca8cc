#include "filter_wasp.h"

#include <cmath>
#include <initializer_list>

#include "fast_math.h"
#include "filter_adaa.h"
#include "filter_lane_group_tick.h"
#include "filter_wasp_integrator.h"

namespace vn {

namespace wasp_detail {

namespace {
// One side of the clip for x >= 0: rail t, knee k.
inline double clipSide(double x, double t, double k, double& slope) {
    const double a = t - k;
    const double e = x - a;
    if (e <= 0.0) {
        slope = 1.0;
        return x;
    }
    if (e < 2.0 * k) {
        slope = 1.0 - e / (2.0 * k);
        return a + e - e * e / (4.0 * k);
    }
    slope = 0.0;
    return t;
}
}  // namespace

double softClip(const Clip& c, double x, double& slope) {
    if (x >= 0.0) return clipSide(x, c.hi, c.khi, slope);
    return -clipSide(-x, c.lo, c.klo, slope);
}

double clipAnti(const Clip& c, double x) {
    const bool up = x >= 0.0;
    const double t = up ? c.hi : c.lo, k = up ? c.khi : c.klo;
    const double a = t - k;
    const double e = std::fabs(x) - a;
    if (e <= 0.0) return 0.5 * x * x;
    if (e < 2.0 * k) return a * e + 0.5 * a * a + 0.5 * e * e - e * e * e / (12.0 * k);
    return (e - 2.0 * k) * t + 2.0 * k * t + 0.5 * a * a - (2.0 / 3.0) * k * k;
}

double clipAdaa(const Clip& c, double x, double previous) {
    const double d = x - previous;
    if (std::fabs(d) > 1e-6) return (clipAnti(c, x) - clipAnti(c, previous)) / d;
    double slope;
    return softClip(c, 0.5 * (x + previous), slope);
}

void Decim3::setCoefficients() {
    coef_[0] = 0.25f;
    coef_[1] = 0.5f;
    coef_[2] = 0.25f;
}

void Decim3::fill(float v) {
    for (float& s : ring_) s = v;
    pos_ = 0;
}

float Decim3::process(float a, float b) {
    for (float v : {a, b}) {
        ring_[pos_] = v;
        ring_[pos_ + 3] = v;
        if (++pos_ == 3) pos_ = 0;
    }
    const float* h = ring_ + pos_;  // oldest .. b
    return coef_[0] * h[0] + coef_[1] * h[1] + coef_[2] * h[2];
}

}  // namespace wasp_detail

using namespace wasp_detail;

namespace {
using adaa_detail::logCosh;

constexpr double kPi = 3.14159265358979323846;
constexpr double kCouplingOmega = 84.19468311620646;  // pi x 26.8 Hz

}  // namespace

void WaspFilter::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    interpFirst_.design(0.2375, 9.0);
    interpSecond_.design(0.2375, 9.0);
    decimFinal_.setCoefficients();
    decimFirst_.setCoefficients();
    refresh();
    reset();
}

void WaspFilter::reset() {
    interpFirst_.reset();
    interpSecond_.reset();
    decimFinal_.reset();
    decimFirst_.reset();
    oversampling_ = false;
    bpState_ = lpState_ = prevHp_ = newtonStart_ = 0.0;
    prevInt1_ = prevInt2_ = anti1_ = anti2_ = 0.0;
    anti1Valid_ = anti2Valid_ = false;
    tanhKnown_ = false;
    dampState_ = couplingState_ = 0.0;
    lastOutput_ = 0.0f;
}

void WaspFilter::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void WaspFilter::setResonance(float r) {
    resonance_ = clampSetting(r, 0.0f, 4.0f);
    refresh();
}

void WaspFilter::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void WaspFilter::refresh() {
    const bool highSupply = variant_ > 0;  // 12 V variant
    const double supply = highSupply ? 12.0 : 5.0;
    const double rv = highSupply ? 1e6 : 1e5;  // the variant's damping-network resistor

    // The inverters swing between 25/48 and 23/48 of the supply; node knees at 1/8 of each rail.
    const double hi = supply * 0.5208333333333333, lo = supply * 0.4791666666666667;
    nodeClip_ = {hi, lo, 0.125 * hi, 0.125 * lo};
    k0_ = 0.9411764705882353;
    outputScale_ = 0.3333333333333333;
    osThreshold_ = float(0.75 * lo / 3.0);

    // Damping network H(s) = (N0 + N1 s) / (D0 + D1 s); the resonance pot splits 50 k into Ra, Rb.
    const double r = double(resonance_);
    const double s = rv + 151000.0;
    const double ra = (1.0 - r / 4.0) * 50000.0;
    const double rb = (r / 4.0) * 50000.0 + 1000.0;
    const double n1 = ra * 27000.0 * (rv + 100000.0) * 2.2e-7;
    const double d1 = (rb * ra + 1.377e9) * (rv + 100000.0) * 2.2e-7;
    const double d0 = (27000.0 + rb) * s - rb * rb;
    const double n0 = 27000.0 * s;

    for (RateSet* set : {&baseSet_, &quadSet_}) {
        const double rate = set == &baseSet_ ? sampleRate_ : 4.0 * sampleRate_;
        const double c = 2.0 * rate;  // bilinear, not prewarped: the section's corners sit far below
        set->b0 = (c * n1 + n0) / (c * d1 + d0);
        set->b1 = (n0 - c * n1) / (c * d1 + d0);
        set->a1 = (d0 - c * d1) / (d0 + c * d1);
        const double q = 16.0 / (set->b0 + 3.0);
        set->gfrac = q / (q + 1.0);
        set->inv = 1.0 / (std::sqrt(set->gfrac) * k0_);
        set->coupling = std::tan(kCouplingOmega / rate);
        set->clip = {hi, lo, std::fmin(0.75 * hi, 2.0 * hi / q), std::fmin(0.75 * lo, 2.0 * lo / q)};
        set->rate = rate;
    }
}

double WaspFilter::cutoffAt(double octaves, const RateSet& rs, bool& rewarp) {
    double f = octaves == 0.0 ? cutoff_ : cutoff_ * std::exp2(octaves);
    f = !(f >= 20.0) ? 20.0 : std::fmin(f, 0.45 * rs.rate);
    rewarp = f != warpCutoff_ || rs.rate != warpRate_;  // the 4x path asks four times per sample
    if (rewarp) {
        warpCutoff_ = f;
        warpRate_ = rs.rate;
    }
    return f;
}

WaspFilter::StepInput WaspFilter::stepInput(float x, double octaves, const RateSet& rs) {
    bool rewarp;
    const double f = cutoffAt(octaves, rs, rewarp);
    // A moving cutoff asks every sample: sin2Pi's polynomial (f stays below 0.46 of the rate).
    if (rewarp) warp_ = fast_math::kExact ? std::tan(kPi * f / rs.rate) : fast_math::tanPi(f / rs.rate);
    const double tw = warp_;

    // Input coupling: trapezoidal one-pole low-pass at 26.8 Hz; h is the high-passed remainder.
    const double x3 = 3.0 * double(x) * double(drive_);
    const double g = rs.coupling;
    const double v = (x3 - couplingState_) * g / (g + 1.0);
    const double l = couplingState_ + v;
    couplingState_ = guardState(l + v);
    const double h = x3 - l;

    // Integrators: BP = Gs tanh(0.30596 u) + state (trapezoidal through the ADAA average), with
    // G = 2 k0 tan(pi f / R) / (sqrt(gfrac) k0) so that the loop's natural frequency is f.
    const double gain = 2.0 * k0_ * tw * rs.inv;
    return {h, gain, gain / kIntScale, f * 6.283185307179586 * kParasiticC * k0_ / kIntScale};
}

void WaspFilter::carryTanh() {
    // tanh of the previous arguments as the last sample's series left them, taken afresh every
    // TanhRefresh::kEvery samples so that their rounding cannot wander.
    if (!tanhKnown_ || tanhRefresh_.due()) {
        tanh1_ = std::tanh(prevInt1_);
        tanh2_ = std::tanh(prevInt2_);
        tanhRefresh_ = {};
    }
}

// The solve and commit with each integrator's ADAA taken about its previous argument.
template <typename Int>
[[gnu::always_inline]] inline double WaspFilter::solve(Int& int1, Int& int2, const StepInput& s, const RateSet& rs) {
    const double h = s.h, gain = s.gain, gs = s.gs, fb = s.fb;
    const Clip& nc = nodeClip_;
    const double bpHi = nc.hi + nc.khi, bpLo = -(nc.lo + nc.klo);
    auto rail = [bpHi, bpLo](double vv) { return vv >= 0.0 ? std::fmin(vv, bpHi) : std::fmax(vv, bpLo); };
    const double z = dampState_;
    const double gfrac = rs.gfrac, b0 = rs.b0;

    // Summing node: u = c(-gfrac (b0 bp + z + h + fb tanh(w2) c'(lp) + lp)); Newton on u.
    double u = newtonStart_;
    for (int it = 0; it < kMaxIterations; ++it) {
        const IntAdaa i1 = int1.at(kIntScale * u);
        double sb, sl, sh;
        const double bp = softClip(nc, rail(gs * i1.value + bpState_), sb);
        const double w2 = kIntScale * bp;
        const IntAdaa i2 = int2.at(w2);
        const double th = i2.t;
        const double lp = softClip(nc, rail(gs * i2.value + lpState_), sl);
        const double n = -gfrac * (b0 * bp + z + h + fb * th * sl + lp);
        const double y = softClip(rs.clip, n, sh);
        const double r = u - y;
        const double dbp = i1.slope * gain * sb;
        const double j =
            1.0 + gfrac * sh * (b0 * dbp + (1.0 - th * th) * fb * kIntScale * sl * dbp + i2.slope * gain * dbp * sl);
        const double step = r / j;
        u -= step;
        if (std::fabs(step) < kTol) break;
    }
    u = guardState(u);

    // The evaluation at the final u.
    Node node;
    node.u = u;
    node.w1 = kIntScale * u;
    const IntAdaa i1 = int1.at(node.w1);
    double sb;
    node.rawBp = rail(gs * i1.value + bpState_);
    node.bp = softClip(nc, node.rawBp, sb);
    node.w2 = kIntScale * node.bp;
    const IntAdaa i2 = int2.at(node.w2);
    node.rawLp = rail(gs * i2.value + lpState_);
    node.lp = softClip(nc, node.rawLp, node.sl);
    node.t1 = i1.t;
    node.t2 = i2.t;
    node.anti1 = i1.anti;
    node.anti2 = i2.anti;
    node.apart1 = i1.apart;
    node.apart2 = i2.apart;
    return commit(node, s, rs);
}

double WaspFilter::commit(const Node& node, const StepInput& s, const RateSet& rs) {
    const Clip& nc = nodeClip_;
    const double gfrac = rs.gfrac;
    const double ys = rs.b0 * node.bp + dampState_;
    const double zNew = rs.b1 * node.bp - rs.a1 * ys;
    const double hp = -gfrac * (s.h + ys + s.fb * node.t2 * node.sl + node.lp);

    double out;
    switch (response_) {
        case kBandpass:
            out = clipAdaa(nc, node.rawBp, bpState_);
            break;
        case kHighpass:
            out = clipAdaa(rs.clip, hp, prevHp_);
            break;
        case kNotch:
            out = clipAdaa(nc, node.rawLp, lpState_) + clipAdaa(rs.clip, hp, prevHp_);
            break;
        default:
            out = clipAdaa(nc, node.rawLp, lpState_);
            break;
    }

    keep(node, zNew, hp);
    return out;
}

void WaspFilter::keep(const Node& node, double zNew, double hp) {
    newtonStart_ = node.u;
    bpState_ = guardState(node.rawBp);
    lpState_ = guardState(node.rawLp);
    prevInt1_ = guardState(node.w1);
    anti1_ = node.anti1;
    anti1Valid_ = node.apart1 && prevInt1_ == node.w1;
    prevInt2_ = guardState(node.w2);
    anti2_ = node.anti2;
    anti2Valid_ = node.apart2 && prevInt2_ == node.w2;
    tanh1_ = node.t1;
    tanh2_ = node.t2;
    tanhKnown_ = prevInt1_ == node.w1 && prevInt2_ == node.w2;
    dampState_ = guardState(zNew);
    prevHp_ = guardState(hp);
}

float WaspFilter::tickCore(float x, double octaves, const RateSet& rs) {
    const StepInput s = stepInput(x, octaves, rs);
    double out;
    if constexpr (fast_math::kExact) {
        IntegratorQuotient int1{prevInt1_, anti1Valid_ ? anti1_ : logCosh(prevInt1_)};
        IntegratorQuotient int2{prevInt2_, anti2Valid_ ? anti2_ : logCosh(prevInt2_)};
        out = solve(int1, int2, s, rs);
    } else {
        carryTanh();
        IntegratorAbout int1(prevInt1_, tanh1_), int2(prevInt2_, tanh2_);
        out = solve(int1, int2, s, rs);
    }
    return float(out * outputScale_);
}

bool WaspFilter::quadAhead() const {
    // Hysteresis: on above the threshold, off only at 0.95 x the threshold or below.
    float threshold = osThreshold_;
    if (oversampling_) threshold *= 0.95f;
    return threshold < drive_;
}

bool WaspFilter::switchRate(float x) {
    const bool active = quadAhead();
    if (active && !oversampling_) {
        // Start the 4x path from the present signal so the switch does not click.
        const float g = guardState(x);
        for (float& s : interpFirst_.hist_) s = g;
        for (float& s : interpSecond_.hist_) s = g;
        interpFirst_.pos_ = interpSecond_.pos_ = 0;
        decimFirst_.fill(lastOutput_);
        decimFinal_.fill(lastOutput_);
    }
    oversampling_ = active;
    return active;
}

float WaspFilter::tickQuad(const float* in) {
    const double octaves = double(in[1]);
    float u[2], w[4];
    interpFirst_.process(in[0], u);
    interpSecond_.process(u[0], w);
    interpSecond_.process(u[1], w + 2);
    float q[4];
    for (int i = 0; i < 4; ++i) q[i] = tickCore(w[i], octaves, quadSet_);
    const float e0 = decimFirst_.process(q[0], q[1]);
    const float e1 = decimFirst_.process(q[2], q[3]);
    return decimFinal_.process(e0, e1);
}

void WaspFilter::tick(const float* in, float* out) {
    const float y = switchRate(in[0]) ? tickQuad(in) : tickCore(in[0], double(in[1]), baseSet_);
    lastOutput_ = y;
    out[0] = y;
}

// A base-rate step whole in the lanes (an integrator's try beyond its series by that lane's anchor):
// the copy-out keeps what the commit keeps.
struct WaspFilter::Lanes {
    using Filter = WaspFilter;

    // tick() takes the 4x path's entry and exit.
    static bool joins(const WaspFilter& F) { return !F.quadAhead(); }

    [[gnu::always_inline]] static void copyIn(WaspFilter& F, const float* in, LaneInputs& li, int q) {
        F.oversampling_ = false;  // as switchRate leaves a base-rate sample
        const RateSet& rs = F.baseSet_;
        bool rewarp;
        li.f[q] = F.cutoffAt(double(in[1]), rs, rewarp);
        li.rate[q] = rs.rate;
        li.warp[q] = F.warp_;
        li.rewarp[q] = rewarp ? -1 : 0;
        li.x[q] = double(in[0]);
        li.drive[q] = double(F.drive_);
        li.coupling[q] = rs.coupling;
        li.couplingState[q] = F.couplingState_;
        li.k0[q] = F.k0_;
        li.inv[q] = rs.inv;
        F.carryTanh();
        li.start[q] = F.newtonStart_;
        li.z[q] = F.dampState_;
        li.gfrac[q] = rs.gfrac;
        li.b0[q] = rs.b0;
        li.bpState[q] = F.bpState_;
        li.lpState[q] = F.lpState_;
        li.p1[q] = F.prevInt1_;
        li.T1[q] = F.tanh1_;
        li.p2[q] = F.prevInt2_;
        li.T2[q] = F.tanh2_;
        li.b1[q] = rs.b1;
        li.a1[q] = rs.a1;
        li.prevHp[q] = F.prevHp_;
        li.response[q] = F.response_;
        li.node[q] = F.nodeClip_;
        li.hp[q] = rs.clip;
    }

    [[gnu::always_inline]] static float copyOut(WaspFilter& F, const float*, const LaneInputs&,
                                                const LaneResults& r, int q) {
        // What keep() reads; nothing carries log cosh on this way.
        const Node node{r.u[q], r.w1[q], r.t1[q], 0.0, r.rawBp[q], 0.0, r.w2[q], r.t2[q], 0.0, r.rawLp[q],
                        0.0, 0.0, false, false};
        F.warp_ = r.warp[q];
        F.couplingState_ = r.couplingState[q];
        F.keep(node, r.zNew[q], r.hp[q]);
        return F.lastOutput_ = float(r.out[q] * F.outputScale_);
    }
};

template struct lane_group::Member<WaspFilter>;

}  // namespace vn
