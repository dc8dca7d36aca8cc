// SCREAM, an op-amp overdrive with a diode pair and a capacitor in its feedback, solved per
// sub-sample by Newton's method; and RAT, a gain stage with a slew-limited single-pole op-amp, a
// soft diode clip and a one-pole filter. Both run at 16x.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "state_guard.h"
#include "stomp.h"

namespace vn {

namespace {

constexpr double kScreamDiodeIs = 2.3688e-5;              // the pair's current scale, A
constexpr double kScreamDiodeNVt = 0.0453;                // V
constexpr double kScreamDiodeSlope = 5.229139072847682e-4;  // kScreamDiodeIs / kScreamDiodeNVt
constexpr double kScreamInvNVt = 1.0 / kScreamDiodeNVt;
constexpr double kScreamInvIs = 1.0 / kScreamDiodeIs;
constexpr double kScreamTablePosition = stomp_detail::kTableSteps / kScreamDiodeNVt;  // table steps per volt
constexpr double kScreamRail = 3.0;
constexpr double kScreamNewtonTolerance = 0.000244;
constexpr int kNewtonIterations = 8;
constexpr double kRatClipFraction = 0.7071067811865476;
// tanh's series 1 - u^2 / 3 + 2 u^4 / 15 - 17 u^6 / 315 + 62 u^8 / 2835 in powers of (u kTableSteps)^2.
constexpr double kRatTanhSeries[4] = {0.3333333333333333 / 1048576.0, 0.13333333333333333 / 1099511627776.0,
                                      0.05396825396825397 / 1152921504606846976.0,
                                      0.021869488536155203 / 1208925819614629174706176.0};
// Steps allowed from the extrapolated start before the solve starts again from the last solution.
constexpr int kPredictedSteps = 2;

// Whether guardState keeps each value as it is, tested on the bits: a magnitude's bits shifted past
// the sign lie in one range that leaves out zero, tiny and non-finite values.
template <class... T>
[[gnu::always_inline]] inline bool guardKeepsBits(T... v) {
    constexpr std::uint64_t kLow = std::bit_cast<std::uint64_t>(1e-30) << 1;
    constexpr std::uint64_t kSpan = (std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max()) << 1) - kLow;
    return (((std::bit_cast<std::uint64_t>(double(v)) << 1) - kLow <= kSpan) & ...);
}

// guardKeepsBits for four values, two to a vector: fewer instructions than testing them one
// by one, on the sub-sample loop's busiest path.
[[gnu::always_inline]] inline bool guardKeeps4(double a, double b, double c, double d) {
#if defined(__SSE2__)
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d lo = _mm_set1_pd(1e-30), hi = _mm_set1_pd(std::numeric_limits<double>::max());
    const __m128d ab = _mm_and_pd(_mm_unpacklo_pd(_mm_set_sd(a), _mm_set_sd(b)), absMask);
    const __m128d cd = _mm_and_pd(_mm_unpacklo_pd(_mm_set_sd(c), _mm_set_sd(d)), absMask);
    // Ordered comparisons: a NaN fails both.
    const __m128d okAb = _mm_and_pd(_mm_cmpge_pd(ab, lo), _mm_cmple_pd(ab, hi));
    const __m128d okCd = _mm_and_pd(_mm_cmpge_pd(cd, lo), _mm_cmple_pd(cd, hi));
    return _mm_movemask_pd(_mm_and_pd(okAb, okCd)) == 3;
#else
    return guardKeepsBits(a, b, c, d);
#endif
}

// Whether a table position's whole part lies where the tanh and ln cosh tables interpolate
// (0.0625 <= |u| < 20); a position too large for an int converts to INT_MIN and falls outside.
[[gnu::always_inline]] inline bool inSatTable(int i) {
    return unsigned(i) - 64u < unsigned(20 * stomp_detail::kTableSteps - 64);
}

// adaaScaledTanhKept with x / L taken as x times 1 / L, and the table's range tested on the
// position's whole part.
[[gnu::always_inline]] inline double railMean(double x, double xPrev, double level, double inv, double perStep,
                                              double square, double& logCoshPrev) {
    const double fPrev = logCoshPrev;
    const double p = std::fabs(x) * perStep;
    const int i = int(p);
    const double f = inSatTable(i) ? Stomp::kLogCoshCubicTable.e[std::size_t(i)].at(p - i) : Stomp::tableLogCosh(x * inv);
    logCoshPrev = f;
    const double d = x - xPrev;
    if (std::fabs(d) > 1e-6) return std::clamp((f - fPrev) * (square / d), -level, level);
    return level * Stomp::tableTanh(0.5 * (x + xPrev) * inv);
}

// SCREAM's output rail.
[[gnu::always_inline]] inline double screamRail(double y, double yPrev, double& logCoshPrev) {
    return railMean(y, yPrev, kScreamRail, 1.0 / kScreamRail, stomp_detail::kTableSteps / kScreamRail,
                    kScreamRail * kScreamRail, logCoshPrev);
}

// The diode table's columns for SCREAM's Newton step at every whole table position j from -20479 to
// 20479: sinh, signed, and cosh, scaled so that the step comes out in table positions times two,
// each with its step towards the next row away from 0. The interpolation at a signed position then
// needs no sign handling and waits on one multiplication and one addition. Kept as separate
// columns indexed by j itself so that the load's address is the converted position with no
// arithmetic on it: the solve's chain runs through that conversion and load.
constexpr double kScreamStepScale = 2.0 * kScreamTablePosition;  // table positions per volt of step, times two
constexpr int kScreamRows = stomp_detail::kSatEntries - 2;       // rows on each side of 0
struct ScreamDiodeTable {
    using Column = std::array<double, 2 * kScreamRows + 1>;
    Column sinh, dSinh, cosh, dCosh;
    ScreamDiodeTable() {
        const auto& d = Stomp::kDiodeTable.e;
        constexpr double kCoshScale = kScreamInvNVt / kScreamStepScale;
        for (int j = 0; j <= kScreamRows; ++j) {
            const auto& e0 = d[std::size_t(j)];
            const auto& e1 = d[std::size_t(j) + 1];
            const double c0 = e0.cosh * kCoshScale, dc = (e1.cosh - e0.cosh) * kCoshScale;
            const auto put = [&](int r, double sign) {
                sinh[std::size_t(r)] = sign * e0.sinh;
                dSinh[std::size_t(r)] = e1.sinh - e0.sinh;
                cosh[std::size_t(r)] = c0;
                dCosh[std::size_t(r)] = sign * dc;
            };
            put(kScreamRows + j, 1.0);
            put(kScreamRows - j, -1.0);
        }
    }
};
const ScreamDiodeTable kScreamDiodeTable;

// Newton's method on the diode voltage v: (g v + i_D(v) - c) = 0 from the given start, whose
// signed table position is p, at most maxSteps steps; true once a step falls below the tolerance.
// The residual is taken in units of the diode's current scale (sinh joins the linear part
// unscaled; gOverIs is g / Is), the step in table positions times two. iD is the diode current of
// the last evaluation; pNext becomes the table position of the next start 2 v - vLast, v being the
// solution, formed from the last step so that it waits on the step's division by one subtraction.
[[gnu::always_inline]] inline bool screamNewton(double& v, double p, double& iD, double gOverIs, double cOverIs,
                                                int maxSteps, double vLast, double& pNext) {
    constexpr double kDenScale = 1.0 / kScreamStepScale;
    for (int it = 0; it < maxSteps; ++it) {
        if (it > 0) p = v * kScreamTablePosition;
        const double a = gOverIs * v - cOverIs;
        double sinhU, num, den;
        // 64 bits wide so that it indexes the columns as it is; a position too large converts to
        // INT64_MIN and falls outside the table.
        const std::int64_t j = std::int64_t(p);
        // The table's range first (0.0625 <= |v| / nVt < 20): the solve spends nearly all its steps there.
        if (std::uint64_t(j) + std::uint64_t(kScreamRows) < std::uint64_t(2 * kScreamRows + 1) &&
            std::uint64_t(j) + 63u > 126u) [[likely]] {
            const auto& tb = kScreamDiodeTable;
            const double eSinh = tb.sinh.data()[kScreamRows + j], eDSinh = tb.dSinh.data()[kScreamRows + j];
            const double eCosh = tb.cosh.data()[kScreamRows + j], eDCosh = tb.dCosh.data()[kScreamRows + j];
            const double t = p - std::trunc(p);
            sinhU = eSinh + t * eDSinh;
            num = (a + eSinh) + t * eDSinh;
            den = (gOverIs * kDenScale + eCosh) + t * eDCosh;
        } else {
            const auto sc = Stomp::tableSinhCosh(v * kScreamInvNVt);
            sinhU = sc.sinh;
            num = a + sc.sinh;
            den = (gOverIs + kScreamInvNVt * sc.cosh) * kDenScale;
        }
        iD = kScreamDiodeIs * sinhU;
        const double step = num / den;
        pNext = (kScreamStepScale * v - kScreamTablePosition * vLast) - step;
        v -= step * kDenScale;
        if (std::fabs(step) < kScreamNewtonTolerance * kScreamStepScale) return true;
    }
    return false;
}

// The signed table position of the start 2 v - vPrev.
inline double screamStartPosition(double v, double vPrev) {
    return kScreamStepScale * v - kScreamTablePosition * vPrev;
}

}  // namespace

inline Stomp::ScreamRun Stomp::screamRun() const {
    const Scream& s = scream_;
    ScreamRun run;
    run.hpA = s.hpA;
    run.hpB = s.hpB;
    run.gOverIs = (s.gd + screamGc_) * kScreamInvIs;
    run.gd = s.gd;
    run.twoGc = 2.0 * screamGc_;
    run.hp = s.hp;
    run.v = s.v;
    run.vPrev = s.vPrev;
    run.p = screamStartPosition(s.v, s.vPrev);
    run.capH = s.capH;
    run.railPrev = s.railPrev;
    run.railLogCosh = s.railLogCosh;
    run.clips = 0;
    return run;
}

inline void Stomp::screamKeep(const ScreamRun& run) {
    Scream& s = scream_;
    s.hp = run.hp;
    s.v = run.v;
    s.vPrev = run.vPrev;
    s.capH = run.capH;
    s.railPrev = run.railPrev;
    s.railLogCosh = run.railLogCosh;
    clipCount_ += run.clips;
}

double Stomp::screamerStep(double x, ScreamRun& s) {
    const double lp = s.hpA * x + s.hpB * s.hp;
    const double hp = 2.0 * lp - s.hp;
    const double xh = x - lp;

    // Newton starts from the straight line through the last two solutions (its table position
    // formed beside it, one operation sooner); where that does not settle within a few steps (the
    // diodes turning hard on or off) it starts again from the last.
    double v = 2.0 * s.v - s.vPrev;
    double iD = 0.0;
    const double cOverIs = (s.capH + xh) * kScreamInvIs;
    double pNext = 0.0;
    if (!screamNewton(v, s.p, iD, s.gOverIs, cOverIs, kPredictedSteps, s.v, pNext)) [[unlikely]] {
        v = s.v;
        screamNewton(v, v * kScreamTablePosition, iD, s.gOverIs, cOverIs, kNewtonIterations, s.v, pNext);
    }
    s.vPrev = s.v;
    s.clips += std::fabs(iD) > s.gd * std::fabs(v);
    const double capH = s.twoGc * v - s.capH;
    const double y = x + v;
    if (guardKeeps4(hp, v, capH, y)) [[likely]] {
        s.hp = hp;
        s.v = v;
        s.p = pNext;
        s.capH = capH;
        const double out = screamRail(y, s.railPrev, s.railLogCosh);
        s.railPrev = y;
        return out;
    }
    // Kept out of line (not a select on the chain): taken on silence and on faults only.
    asm volatile("");
    s.hp = guardState(hp);
    v = guardState(v);
    s.v = v;
    s.p = screamStartPosition(v, s.vPrev);
    s.capH = guardState(s.twoGc * v - s.capH);
    const double yKept = x + v;
    const double out = screamRail(yKept, s.railPrev, s.railLogCosh);
    s.railPrev = guardState(yKept);
    if (s.railPrev != yKept) s.railLogCosh = tableLogCosh(s.railPrev * (1.0 / kScreamRail));
    return out;
}

double Stomp::screamerCore(double x) {
    ScreamRun run = screamRun();
    const double out = screamerStep(x, run);
    screamKeep(run);
    return out;
}

template <int L>
void Stomp::tickScreamerLanes(Stomp* const (&p)[L], const double (&x)[L], double (&y)[L]) {
    ScreamRun run[L];
    Upsampler<63, 4>* up[L];
    Downsampler<63, 4>* down[L];
    for (int l = 0; l < L; ++l) {
        Stomp& st = *p[l];
        const int v = st.clampedVariant();
        st.scream_.gd = 1.0 / std::max(0.02, st.drive * stomp_detail::kScreamerComponents[std::size_t(v)].driveScale);
        st.scream_.hpA = st.screamHpCoeff_[v];
        st.scream_.hpB = 1.0 - st.scream_.hpA;
        st.coreCount_ += 16;
        run[l] = st.screamRun();
        up[l] = &st.scream_.up;
        down[l] = &st.scream_.down;
    }
    // The core inlined into the loop: its call cost as much as a third of its work.
    double w[L];
    runOversampledLanes(
        x, up, down,
        [&run](const double (&s)[L], double (&o)[L]) __attribute__((always_inline)) {
            for (int l = 0; l < L; ++l) o[l] = screamerStep(s[l], run[l]);
        },
        w);
    for (int l = 0; l < L; ++l) {
        Stomp& st = *p[l];
        st.screamKeep(run[l]);
        // Tone: a blend from the lowpassed output to its treble-boosted form.
        const int v = st.clampedVariant();
        const double b = st.screamToneCoeff_[v];
        Scream& sc = st.scream_;
        const double lp = b * w[l] + (1.0 - b) * sc.toneS;
        sc.toneS = guardState(2.0 * lp - sc.toneS);
        const double boost = 1.0 + stomp_detail::kScreamerComponents[std::size_t(v)].trebleBoost;
        const double toned = lp + st.tone * boost * (w[l] - lp);
        y[l] = pushRing(sc.ring, sc.ringPos, removeDc(toned, st.outputCouplingCoeff_, sc.dcOut));
    }
}

double Stomp::tickScreamer(double xin) {
    Stomp* const p[1] = {this};
    const double x[1] = {xin};
    double y[1];
    tickScreamerLanes(p, x, y);
    return y[0];
}

void Stomp::tickScreamerPair(Stomp* const (&p)[2], const double (&x)[2], double (&y)[2]) {
    tickScreamerLanes(p, x, y);
}

Stomp::RatRun Stomp::ratRun(double k, const stomp_detail::RatComponents& row, std::size_t variant) const {
    const Rat& r = rat_;
    RatRun run;
    const double a = ratPoleCoeff_[variant], b = 1.0 - a;
    run.step = ratSlewStep_[variant];
    const double perVolt = stomp_detail::kTableSteps * ratSlewInv_[variant];
    run.kx = perVolt * a;
    run.ky = perVolt * (b - a);
    run.ks = perVolt * b;
    run.kq = perVolt;
    run.kt = run.ky * run.step;
    run.k = k;
    run.kb = 1.0 - k;
    run.clipLevel = row.clipLevel;
    run.clipAt = kRatClipFraction * row.clipLevel;
    run.clipInv = 1.0 / row.clipLevel;
    run.clipPerStep = stomp_detail::kTableSteps * run.clipInv;
    run.clipSquare = row.clipLevel * row.clipLevel;
    run.opS = r.opS;
    run.opY = r.opY;
    run.clipLogCosh = r.clipLogCosh;
    run.filt = r.filt;
    run.rest = run.ks * r.opS - run.kq * r.opY;
    run.slew = 0.0;
    run.clips = 0;
    return run;
}

void Stomp::ratKeep(const RatRun& run) {
    Rat& r = rat_;
    r.opS = run.opS;
    r.opY = run.opY;
    r.clipPrev = run.opY;  // the clip's input is the op-amp's output
    r.clipLogCosh = run.clipLogCosh;
    r.filt = run.filt;
    clipCount_ += run.clips;
}

double Stomp::ratStep(double x, RatRun& r) {
    // The op-amp: its pole's output lp, followed by y at most step per sub-sample through
    // tanh((lp - yOld) / step), whose argument u is taken here in table steps.
    const double u = (r.rest + r.kx * x) + r.slew;
    const double au = std::fabs(u);
    // tanh |u| = m f: the factor m is ready early, so the chain runs through f alone.
    double m = 1.0, f = 1.0;
    const int i = int(au);
    if (inSatTable(i)) [[likely]] {
        f = kTanhCubicTable.e[std::size_t(i)].at(au - i);
    } else if (au < 0.0625 * stomp_detail::kTableSteps) {
        // The series at |u| / kTableSteps, its powers taken of |u| itself (the factors of
        // kTableSteps are exact powers of two in the coefficients), in two short chains.
        const double z = au * au;
        const double z2 = z * z;
        const double lo = 1.0 - kRatTanhSeries[0] * z;
        const double hi = (kRatTanhSeries[1] - kRatTanhSeries[2] * z) + kRatTanhSeries[3] * z2;
        m = au * (1.0 / stomp_detail::kTableSteps);
        f = lo + z2 * hi;
    }
    const bool negative = u < 0.0;
    const double y = ((negative ? -r.step : r.step) * m) * f + r.opY;
    const double sNew = 2.0 * y - r.opS;
    // The next argument: its part from the states before this step, and this step's tanh.
    r.rest = r.ky * r.opY - r.ks * r.opS;
    r.slew = ((negative ? -r.kt : r.kt) * m) * f;

    const double c = railMean(y, r.opY, r.clipLevel, r.clipInv, r.clipPerStep, r.clipSquare, r.clipLogCosh);
    r.clips += std::fabs(c) >= r.clipAt;
    const double o = r.k * c + r.kb * r.filt;
    const double filt = 2.0 * o - r.filt;
    if (guardKeepsBits(y, sNew, filt)) [[likely]] {
        r.opS = sNew;
        r.opY = y;
        r.filt = filt;
    } else {
        // Kept out of line (not a select on the chain): taken on silence and on faults only.
        asm volatile("");
        r.opS = guardState(sNew);
        r.opY = guardState(y);
        if (r.opY != y) r.clipLogCosh = tableLogCosh(r.opY * r.clipInv);
        r.filt = guardState(filt);
        r.rest = r.ks * r.opS - r.kq * r.opY;
        r.slew = 0.0;
    }
    return o;
}

double Stomp::ratCore(double x, double k, const stomp_detail::RatComponents& row, std::size_t variant) {
    RatRun run = ratRun(k, row, variant);
    const double o = ratStep(x, run);
    ratKeep(run);
    ++coreCount_;
    return o;
}

double Stomp::tickRat(double xin) {
    const int v = clampedVariant();
    const auto& row = stomp_detail::kRatComponents[std::size_t(v)];
    if (tone != rat_.cachedTone || v != rat_.cachedVariant) {
        rat_.cachedTone = tone;
        rat_.cachedVariant = v;
        const double fc = row.cornerAtTone0Hz * std::pow(row.cornerAtTone1Hz / row.cornerAtTone0Hz, tone);
        rat_.k = onePoleCoeff(std::max(fc, 5.0), 16.0 * sampleRate_);
    }
    RatRun run = ratRun(rat_.k, row, std::size_t(v));
    const auto core = [&run](double s) __attribute__((always_inline)) { return ratStep(s, run); };
    const double y = runOversampled(xin * drive * row.driveScale, rat_.up, rat_.down, core);
    ratKeep(run);
    coreCount_ += 16;
    return pushRing(rat_.ring, rat_.ringPos, y);
}

}  // namespace vn
