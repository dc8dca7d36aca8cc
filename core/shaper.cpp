#include "shaper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "filter_model.h"
#include "halfband.h"
#include "param_choices.h"
#include "shaper_chain_lanes.h"
#include "shaper_curves.h"
#include "shaper_eco_lanes.h"
#include "shaper_stages.h"

namespace vn {

static_assert(param_choices::kShapeCurve.size() == 4);

using namespace shaper_detail;

struct Shaper::Stages {
    InterpStage<31> up8[3];  // index 0 is the lowest rate
    DecimStage<31> down8[3];
    InterpStage<31> upEco[2];
    DecimStage<31> downEco[2];
    InterpStage<31> upSo[2];
    DecimStage<31> downSo[2];
    ChainLanes ecoChain;  // upEco and downEco in transposed form, for the lanes path
};

namespace {

constexpr double kHbFc = 0.19;
constexpr double kHbBeta = 9.0;
constexpr double kStepTol = 1e-6;

inline bool isHigh(std::uint8_t q) { return q == 3 || q == 4; }

// First-order ADAA: (F1(u) - F1(p)) / (u - p), or f at the midpoint when the step is tiny; Fu()
// gives F1(u). The stored argument is guarded; an antiderivative is kept only for an argument the
// guard left alone.
template <typename FuFn, typename F1Fn, typename FFn>
inline double adaa1StepWith(Shaper::Adaa1State& st, double u, FuFn Fu, F1Fn F1, FFn f) {
    const double p = st.prevIn;
    const double g = guardState(u);
    double y;
    if (std::fabs(u - p) > kStepTol) {
        if (!st.valid) {
            st.prevF = F1(p);
            st.valid = true;
        }
        const double F = Fu();
        y = (F - st.prevF) / (u - p);
        if (g == u)
            st.prevF = F;
        else
            st.valid = false;
    } else {
        y = f(0.5 * (u + p));
        st.valid = false;
    }
    st.prevIn = g;
    return y;
}

// adaa1StepWith's common step for all four sub-samples at once (the state valid, every step beyond
// the tolerance, every argument kept by the guard as it is): the same quotients, without a branch
// between them. Leaves the state alone and says no otherwise.
inline bool quotientsAtOnce(Shaper::Adaa1State& st, const double (&u)[4], const double (&F)[4], float (&y)[4]) {
    if (!st.valid || !guardKeepsAll(u[0], u[1], u[2], u[3])) return false;
    const double p[4] = {st.prevIn, u[0], u[1], u[2]};
    for (int k = 0; k < 4; ++k)
        if (!(std::fabs(u[k] - p[k]) > kStepTol)) return false;
    const double P[4] = {st.prevF, F[0], F[1], F[2]};
    for (int k = 0; k < 4; ++k) y[k] = float((F[k] - P[k]) / (u[k] - p[k]));
    st.prevF = F[3];
    st.prevIn = u[3];
    return true;
}

// adaa1StepWith sub-sample by sub-sample, the antiderivatives F already taken.
template <typename C>
[[gnu::always_inline]] inline void quotientsOneByOne(Shaper::Adaa1State& st, const double (&u)[4], const double (&F)[4],
                                                     float (&y)[4]) {
    for (int k = 0; k < 4; ++k) y[k] = float(adaa1StepWith(st, u[k], [&] { return F[k]; }, C::F1, C::f));
}

#if VN_AVX_LANES
// Shaper::runEco's sample with the 4x chain in transposed form, and TUBE's antiderivatives and
// quotients in lanes (the exact-math build takes the library's log1p one sub-sample at a time).
template <typename C>
VN_AVX2 double ecoLanes(ChainLanes& chain, Shaper::Adaa1State& st, float x, double gain) {
    float b[4], y[4];
    upFourLanes(chain, x, b);
    double u[4], F[4];
    if constexpr (std::is_same_v<C, Tube> && !fast_math::kExact) {
        const V4 uv = V4{double(b[0]), double(b[1]), double(b[2]), double(b[3])} * gain;
        const V4 Fv = tubeF1Of(uv);
        if (quotientsOf(st, uv, Fv, kStepTol, y)) return downFourLanes(chain, y);
        std::memcpy(u, &uv, sizeof u);
        std::memcpy(F, &Fv, sizeof F);
    } else {
        for (int k = 0; k < 4; ++k) u[k] = gain * double(b[k]);
        for (int k = 0; k < 4; ++k) F[k] = C::F1(u[k]);
        if (quotientsAtOnce(st, u, F, y)) return downFourLanes(chain, y);
    }
    quotientsOneByOne<C>(st, u, F, y);
    return downFourLanes(chain, y);
}
#endif

template <typename F1Fn, typename FFn>
inline double adaa1Step(Shaper::Adaa1State& st, double u, F1Fn F1, FFn f) {
    return adaa1StepWith(st, u, [&] { return F1(u); }, F1, f);
}

// Second-order ADAA on x0 with the last two arguments and their second antiderivatives.
template <typename C>
inline double adaa2(Shaper::Adaa2State& st, double x0) {
    const double G0 = C::F2(x0);
    if (!st.started) {
        st.x1 = st.x2 = guardState(x0);
        st.G1 = st.G2 = guardState(G0);
        st.started = true;
        return C::f(x0);
    }
    const double x1 = st.x1, x2 = st.x2;
    double y;
    if (std::fabs(x0 - x2) > kStepTol) {
        const double d1 = std::fabs(x0 - x1) > kStepTol ? (G0 - st.G1) / (x0 - x1) : C::F1(0.5 * (x0 + x1));
        const double d2 =
            std::fabs(x1 - x2) > kStepTol ? (st.G1 - st.G2) / (x1 - x2) : C::F1(0.5 * (x1 + x2));
        y = 2.0 * (d1 - d2) / (x0 - x2);
    } else {
        const double m = 0.5 * (x0 + x2);
        const double d = m - x1;
        y = std::fabs(d) > kStepTol ? (2.0 / d) * (C::F1(m) + (st.G1 - C::F2(m)) / d) : C::f(0.5 * (m + x1));
    }
    st.x2 = x1;
    st.x1 = guardState(x0);
    st.G2 = st.G1;
    st.G1 = guardState(G0);
    return y;
}

template <typename C>
constexpr bool kFoldGain = std::is_same_v<C, Fold>;

// TAPE's log cosh from the fast table: cubic Hermite with tanh as the slope, exact beyond 128.
inline double curveFFast(const double* table, double u) {
    const double a = std::fabs(u);
    if (!(a < 128.0)) return Tape::F1(u);
    const double s = 256.0 * a;
    const int i = int(s);
    const double r = s - double(i);
    const double h = 1.0 / 256.0;
    const double* e = table + 2 * i;
    const double r2 = r * r, r3 = r2 * r;
    return (2.0 * r3 - 3.0 * r2 + 1.0) * e[0] + (r3 - 2.0 * r2 + r) * h * e[1] +
           (3.0 * r2 - 2.0 * r3) * e[2] + (r3 - r2) * h * e[3];
}

}  // namespace

Shaper::FastCurveTable::FastCurveTable() : data(new double[2 * kSize]) {
    for (int i = 0; i < kSize; ++i) {
        const double x = double(i) / 256.0;
        data[2 * i] = x + std::log1p(std::exp(-2.0 * x)) - kLn2;
        data[2 * i + 1] = std::tanh(x);
    }
}

const Shaper::FastCurveTable& Shaper::fastCurveTable() {
    static const FastCurveTable table;  // thread-safe one-time initialisation
    return table;
}

Shaper::Shaper() : stages_(new Stages()) {}

Shaper::~Shaper() = default;

void Shaper::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    Stages& s = *stages_;
    for (auto& st : s.up8) st.design(kHbFc, kHbBeta);
    for (auto& st : s.down8) st.design(kHbFc, kHbBeta);
    for (auto& st : s.upEco) st.design(kHbFc, kHbBeta);
    for (auto& st : s.downEco) st.design(kHbFc, kHbBeta);
    for (auto& st : s.upSo) st.design(kHbFc, kHbBeta);
    for (auto& st : s.downSo) st.design(kHbFc, kHbBeta);
    s.ecoChain.design(s.upEco, s.downEco);
    (void)fastCurveTable();
    foldGain_ = 3.0 * std::atan(double(drive_) / 42.0);
    reset();
}

void Shaper::reset() {
    first_ = {};
    eco_ = {};
    second_ = {};
    std::fill(std::begin(ecoDelay_), std::end(ecoDelay_), 0.0);
    ecoDelayPos_ = 0;
    corrA1_ = corrA2_ = 0.0;
    std::fill(std::begin(soDelay_), std::end(soDelay_), 0.0);
    soDelayPos_ = 0;
    apIn_ = apOut_ = 0.0;
    lastWet_ = 0.0;
    crossfade_ = 0;
    Stages& s = *stages_;
    for (auto& st : s.up8) st.reset();
    for (auto& st : s.down8) st.reset();
    for (auto& st : s.upEco) st.reset();
    for (auto& st : s.downEco) st.reset();
    s.ecoChain.reset();
    for (auto& st : s.upSo) st.reset();
    for (auto& st : s.downSo) st.reset();
    std::fill(std::begin(dryRing_), std::end(dryRing_), 0.0f);
    dryPos_ = 0;
    stateCurve_ = curve_;
}

void Shaper::clearEcoPath() {
    eco_ = {};
    std::fill(std::begin(ecoDelay_), std::end(ecoDelay_), lastWet_);
    ecoDelayPos_ = 0;
    for (auto& st : stages_->upEco) st.reset();
    for (auto& st : stages_->downEco) st.reset();
    stages_->ecoChain.reset();
}

void Shaper::clearHighPath() {
    first_ = {};
    second_ = {};
    corrA1_ = corrA2_ = 0.0;
    std::fill(std::begin(soDelay_), std::end(soDelay_), lastWet_);
    soDelayPos_ = 0;
    apIn_ = apOut_ = 0.0;
    for (auto& st : stages_->up8) st.reset();
    for (auto& st : stages_->down8) st.reset();
    for (auto& st : stages_->upSo) st.reset();
    for (auto& st : stages_->downSo) st.reset();
}

void Shaper::setQuality(RenderQuality q) {
    const std::uint8_t v = std::min<std::uint8_t>(std::uint8_t(q), 4);
    if (v == quality_) return;
    const bool pathChange = isHigh(v) != isHigh(quality_);
    prevQuality_ = quality_;
    quality_ = v;
    crossfade_ = pathChange ? kCrossfadeSamples : 0;
    if (!pathChange) return;
    first_.valid = false;
    if (isHigh(v))
        clearHighPath();
    else
        clearEcoPath();
}

void Shaper::setCurve(Curve c) {
    const auto i = std::int32_t(c);
    curve_ = (i >= 0 && i <= 3) ? c : Curve::Tube;
}

void Shaper::setDrive(float d) {
    drive_ = clampSetting(d, 1.0f, 100.0f);
    foldGain_ = 3.0 * std::atan(double(drive_) / 42.0);
}

void Shaper::setMix(float m) { mix_ = clampSetting(m, 0.0f, 1.0f); }

int Shaper::dryDelay(std::uint8_t quality, Curve c) {
    // Economical path: two 31-tap pairs at 2x and 4x (21.75 samples, the decimators keeping the later
    // phase), half a 4x sample of anti-aliasing and the four-sample delay: 25.875.
    if (!isHigh(quality)) return 26;
    switch (c) {
        case Curve::Tape:
            return 25;  // three pairs up to 8x and half an 8x sample: 25.4375
        case Curve::Fold:
            return 0;  // first order at the base rate: half a sample
        default:
            return 26;  // 4x pairs, one 4x sample each for ADAA2 and correction, 3 + 0.5: 25.75
    }
}

template <typename C>
double Shaper::runEco(double x) {
    Stages& s = *stages_;
    const double gain = kFoldGain<C> ? foldGain_ : double(drive_);
    double v;
#if VN_AVX_LANES
    if (ecoLanes_)
        v = ecoLanes<C>(s.ecoChain, eco_, float(x), gain);
    else
#endif
    {
        float b[4], y[4];
        upFour(s.upEco, float(x), b);
        // The four antiderivatives first, side by side: each is a library call the quotients would
        // otherwise take one after another (one a tiny step leaves unread).
        double u[4], F[4];
        for (int k = 0; k < 4; ++k) u[k] = gain * double(b[k]);
        for (int k = 0; k < 4; ++k) F[k] = C::F1(u[k]);
        if (!quotientsAtOnce(eco_, u, F, y)) quotientsOneByOne<C>(eco_, u, F, y);
        v = downFour(s.downEco, y);
    }
    const double out = ecoDelay_[ecoDelayPos_];
    ecoDelay_[ecoDelayPos_] = guardState(v);
    ecoDelayPos_ = (ecoDelayPos_ + 1) & 3;
    return out;
}

template <typename C>
double Shaper::runSecondOrder(double x) {
    Stages& s = *stages_;
    float b[4], y[4];
    upFour(s.upSo, float(x), b);
    for (int k = 0; k < 4; ++k) {
        const double v = adaa2<C>(second_, double(drive_) * double(b[k]));
        // Correction filter -0.09, 1.18, -0.09 (taps sum to 1) lifts the top the second order dulls.
        y[k] = float(-0.09 * v + 1.18 * corrA1_ - 0.09 * corrA2_);
        corrA2_ = corrA1_;
        corrA1_ = guardState(v);
    }
    const double v = downFour(s.downSo, y);
    const double d = soDelay_[soDelayPos_];
    soDelay_[soDelayPos_] = guardState(v);
    soDelayPos_ = soDelayPos_ == 2 ? 0 : soDelayPos_ + 1;
    // Allpass (1/3 + z^-1) / (1 + z^-1 / 3): half a sample at low frequencies.
    const double out = d / 3.0 + apIn_ - apOut_ / 3.0;
    apIn_ = d;
    apOut_ = guardState(out);
    return out;
}

double Shaper::runCurve(double x) {
    Stages& s = *stages_;
    const double* table = fastCurveTable().data.get();
    float b[4], c[8];
    upFour(s.up8, float(x), b);
    for (int k = 0; k < 4; ++k) s.up8[2].process(b[k], c + 2 * k);
    const double drive = double(drive_);
    for (float& v : c)
        v = float(adaa1Step(
            first_, drive * double(v), [table](double u) { return curveFFast(table, u); }, Tape::f));
    for (int k = 0; k < 4; ++k) b[k] = s.down8[2].process(c[2 * k], c[2 * k + 1]);
    return downFour(s.down8, b);
}

double Shaper::adaa(double x) { return adaa1Step(first_, foldGain_ * x, Fold::F1, Fold::f); }

double Shaper::runPath(std::uint8_t quality, double x) {
    const bool high = isHigh(quality);
    switch (curve_) {
        case Curve::Tape:
            return high ? runCurve(x) : runEco<Tape>(x);
        case Curve::Diode:
            return high ? runSecondOrder<Diode>(x) : runEco<Diode>(x);
        case Curve::Fold:
            return high ? adaa(x) : runEco<Fold>(x);
        default:
            return high ? runSecondOrder<Tube>(x) : runEco<Tube>(x);
    }
}

void Shaper::tickActive(const float* in, float* out) {
    if (curve_ != stateCurve_) {
        // The kept antiderivatives belong to the old curve; mixing them with the new one's would
        // turn the difference quotients into spikes.
        first_.valid = false;
        eco_.valid = false;
        second_.started = false;
        stateCurve_ = curve_;
    }
    const double x = double(in[0]);
    dryRing_[dryPos_] = guardState(in[0]);

    double v = runPath(quality_, x);
    double dry = dryAt(dryDelay(quality_, curve_));
    if (crossfade_ > 0) {
        const double w = 1.0 - double(crossfade_) / double(kCrossfadeSamples);
        const double old = runPath(prevQuality_, x);
        v = old + (v - old) * w;
        const double oldDry = dryAt(dryDelay(prevQuality_, curve_));
        dry = oldDry + (dry - oldDry) * w;
        --crossfade_;
    }
    dryPos_ = (dryPos_ + 1) & (kDryRing - 1);
    lastWet_ = guardState(v);
    if (mix_ < 1.0f) v = dry + (v - dry) * double(mix_);
    out[0] = float(v);
}

}  // namespace vn
