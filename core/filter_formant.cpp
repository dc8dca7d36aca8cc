#include "filter_formant.h"

#include <bit>
#include <cmath>
#include <limits>

#include "avx_lanes.h"
#include "fast_math.h"
#include "float_lanes.h"

namespace vn {

namespace {
constexpr double kPi = 3.14159265358979323846;

// guardState in each lane: a magnitude from 1e-30 up to the largest finite double is kept, anything
// else (NaN included, whose comparisons fail) becomes +0.
lanes::Double2 guardLanes(lanes::Double2 v) {
    using Mask = long long __attribute__((vector_size(16)));
    const lanes::Double2 a = lanes::Double2(Mask(v) & Mask{0x7fffffffffffffffLL, 0x7fffffffffffffffLL});
    const lanes::Double2 low = {1e-30, 1e-30}, high = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    return lanes::Double2((a >= low) & (a <= high) & Mask(v));
}
constexpr double kCentreHz = 1200.0;               // the cutoff at which the table is untransposed
constexpr double kMinScale = 0.12909944487358055;  // sqrt(20 / 1200)
constexpr double kNarrowingPerResonance = 1.75;    // bandwidth / (1 + 1.75 r): 1/8 at r = 4

// The logarithms of the table, taken once when the program loads: a moving vowel interpolates
// between them on every sample.
struct TableLogs {
    double v[Formant::kVowels][3 * Formant::kBands];
};
const TableLogs kTableLogs = [] {
    TableLogs l{};
    for (int i = 0; i < Formant::kVowels; ++i)
        for (int j = 0; j < 3 * Formant::kBands; ++j) l.v[i][j] = std::log(Formant::kTable[i][j]);
    return l;
}();
// One TPT band-pass step of band j: its states move on; its band-pass output, before the band's gain.
inline double bandStep(double x, double* s1, double* s2, const double* a1, const double* a2, const double* a3,
                       int j) {
    const double w = x - s2[j];
    const double b1 = a1[j] * s1[j] + a2[j] * w;
    const double b2 = s2[j] + a2[j] * s1[j] + a3[j] * w;
    s1[j] = guardState(2.0 * b1 - s1[j]);
    s2[j] = guardState(2.0 * b2 - s2[j]);
    return b1;
}

#if VN_AVX_LANES
// Every band's coefficients, each lane taking the scalar form's operations in its order: the four
// lower bands in one AVX register, the fifth's sine and cosine side by side in an SSE2 pair and its
// damping and prewarp ratio in one division. The arrays read may have just been stored value by
// value, so they are gathered (a wide load over fresh narrow stores waits for the cache). Returns how
// many bands it wrote from the first: 5, or 4 where only the fifth leaves the polynomial's range, or
// 0 where a lower one does (the scalar forms then take the library's tan).
VN_AVX2 int bandsInLanes(const double* freqs, const double* bandwidths, const double* gains, double scale,
                         double narrow, double fMax, double rate, double* a1, double* a2, double* a3,
                         double* bandGain) {
    using lanes::pick;
    using lanes::splat;
    using lanes::V4;
    const V4 lowF = splat(20.0), top = splat(fMax), lowB = splat(0.05), lowK = splat(1e-6), highK = splat(2.0);
    V4 f = lanes::gather(freqs) * splat(scale);
    f = pick(f < lowF, lowF, pick(f <= top, f, top));
    // x / 1 is x: no resonance leaves the bandwidths as transposed.
    V4 b = lanes::gather(bandwidths) * splat(scale);
    if (narrow != 1.0) b = b / splat(narrow);
    b = pick(b < lowB, lowB, b);
    V4 k = b / f;  // damping 1 / Q
    k = pick(k < lowK, lowK, pick(k <= highK, k, highK));
    const V4 u = f / splat(rate);
    const lanes::M4 inRange = (u >= splat(0.0)) & (u <= splat(0.46));
    if (!(inRange[0] && inRange[1] && inRange[2] && inRange[3])) return 0;

    constexpr int e = Formant::kBands - 1;
    double fe = freqs[e] * scale;
    fe = fe < 20.0 ? 20.0 : (fe <= fMax ? fe : fMax);
    double be = bandwidths[e] * scale;
    if (narrow != 1.0) be = be / narrow;
    if (be < 0.05) be = 0.05;
    const lanes::Double2 ku = lanes::Double2{be, fe} / lanes::Double2{fe, rate};
    double ke = ku[0];
    ke = ke < 1e-6 ? 1e-6 : (ke <= 2.0 ? ke : 2.0);
    const double ue = ku[1];
    const bool fifth = ue >= 0.0 && ue <= 0.46;

    V4 sn, cs;
    fast_math::sin2PiFoldedOf(splat(0.5) * u, sn);
    fast_math::sin2PiFoldedOf(splat(0.25) - splat(0.5) * u, cs);
    lanes::Double2 sce;
    fast_math::sin2PiFoldedOf(lanes::Double2{0.5 * ue, 0.25 - 0.5 * ue}, sce);
    const V4 g = sn / cs;
    const V4 c1 = splat(1.0) / (splat(1.0) + g * (g + k));
    const V4 c2 = g * c1;
    const V4 c3 = g * c2;
    const V4 gk = lanes::gather(gains) * k;
    __builtin_memcpy(a1, &c1, sizeof c1);
    __builtin_memcpy(a2, &c2, sizeof c2);
    __builtin_memcpy(a3, &c3, sizeof c3);
    __builtin_memcpy(bandGain, &gk, sizeof gk);
    if (!fifth) return e;
    const double ge = sce[0] / sce[1];
    a1[e] = 1.0 / (1.0 + ge * (ge + ke));
    a2[e] = ge * a1[e];
    a3[e] = ge * a2[e];
    bandGain[e] = gains[e] * ke;
    return Formant::kBands;
}

// tick's five band-passes with the four lower in one AVX register; the outputs summed in band order.
VN_AVX2 double bandsStep(double x, double* s1, double* s2, const double* a1, const double* a2, const double* a3,
                         const double* bandGain) {
    using lanes::V4;
    V4 l1, l2, c1, c2, c3, gk;
    __builtin_memcpy(&l1, s1, sizeof l1);
    __builtin_memcpy(&l2, s2, sizeof l2);
    __builtin_memcpy(&c1, a1, sizeof c1);
    __builtin_memcpy(&c2, a2, sizeof c2);
    __builtin_memcpy(&c3, a3, sizeof c3);
    __builtin_memcpy(&gk, bandGain, sizeof gk);
    const V4 w = lanes::splat(x) - l2;
    const V4 b1 = c1 * l1 + c2 * w;
    const V4 b2 = l2 + c2 * l1 + c3 * w;
    const V4 n1 = lanes::guardOf(lanes::splat(2.0) * b1 - l1);
    const V4 n2 = lanes::guardOf(lanes::splat(2.0) * b2 - l2);
    __builtin_memcpy(s1, &n1, sizeof n1);
    __builtin_memcpy(s2, &n2, sizeof n2);
    const V4 out = b1 * gk;
    double sum = 0.0;
    sum += out[0];
    sum += out[1];
    sum += out[2];
    sum += out[3];
    constexpr int e = Formant::kBands - 1;
    sum += bandStep(x, s1, s2, a1, a2, a3, e) * bandGain[e];
    return sum;
}
#endif
}  // namespace

void Formant::resolveVowelInto(float vowel, double* freqs, double* bandwidths, double* gains) {
    const double p = 4.0 * double(clampSetting(vowel, 0.0f, 1.0f));
    int i = int(p);
    i = i > kVowels - 2 ? kVowels - 2 : i;
    double t = p - double(i);
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double* r0 = kTable[i];
    const double* r1 = kTable[i + 1];
    const double* l0 = kTableLogs.v[i];
    const double* l1 = kTableLogs.v[i + 1];
    for (int j = 0; j < kBands; ++j) {
        double f, b, db;
        if (t <= 0.0) {
            f = r0[j], db = r0[kBands + j], b = r0[2 * kBands + j];
        } else if (t >= 1.0) {
            f = r1[j], db = r1[kBands + j], b = r1[2 * kBands + j];
        } else {
            f = std::exp((1.0 - t) * l0[j] + t * l1[j]);
            b = std::exp((1.0 - t) * l0[2 * kBands + j] + t * l1[2 * kBands + j]);
            db = (1.0 - t) * r0[kBands + j] + t * r1[kBands + j];
        }
        freqs[j] = f;
        bandwidths[j] = b;
        // 0 dB at both ends (every vowel's first band) interpolates to +0 exactly: unity.
        gains[j] = r0[kBands + j] == 0.0 && r1[kBands + j] == 0.0 ? 1.0 : std::pow(10.0, db / 20.0);
    }
}

void Formant::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    vowelDirty_ = true;
    interp_.design(0.2375, 9.0);
    decim_.design(0.2375, 9.0);
    reset();
}

void Formant::reset() {
    interp_.reset();
    decim_.reset();
    interp_.olderSums(interpOlder_);
    decimOlder_ = decim_.olderSum();
    for (int j = 0; j < kBands; ++j) s1_[j] = s2_[j] = 0.0;
    saturation_.reset();
    lastOutput_ = 0.0f;
    coefficientsDirty_ = true;
}

void Formant::setCutoff(double hz) {
    cutoff_ = clampSetting(hz, 20.0, 20000.0);
    coefficientsDirty_ = true;
}

void Formant::setResonance(float r) {
    resonance_ = clampSetting(r, 0.0f, 4.0f);
    coefficientsDirty_ = true;
}

void Formant::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void Formant::updateCoeffs(double octaves) {
    const CoefficientInputs inputs{vowel_, resonance_, cutoff_, octaves, sampleRate_};
    // A live route rewrites the vowel (and raises the flags) on every sample, mostly with the value
    // already in place; and the side channel's copy runs on the main channel's very inputs.
    if (inputs == computedFor_) {
        vowelDirty_ = false;
        return;
    }
    if (lead_ != nullptr && inputs == lead_->computedFor_) {
        for (int j = 0; j < kBands; ++j) {
            freqs_[j] = lead_->freqs_[j], bandwidths_[j] = lead_->bandwidths_[j], gains_[j] = lead_->gains_[j];
            a1_[j] = lead_->a1_[j], a2_[j] = lead_->a2_[j], a3_[j] = lead_->a3_[j];
            bandGain_[j] = lead_->bandGain_[j];
        }
        resolvedVowel_ = lead_->resolvedVowel_;
        scale_ = lead_->scale_;
        computedFor_ = inputs;
        vowelDirty_ = false;
        return;
    }
    if (vowelDirty_) {
        if (!(vowel_ == resolvedVowel_)) {
            if (memo_ != nullptr) {
                const std::uint32_t bits = std::bit_cast<std::uint32_t>(vowel_);
                static_assert(VowelMemo::kEntries == 512, "the set is the hash's top eight bits");
                VowelMemo::Entry* set = memo_->entries + 2 * ((bits * 0x9E3779B1u) >> 24);
                VowelMemo::Entry* found = nullptr;
                if (set[0].valid != 0 && set[0].key == bits)
                    found = &set[0];
                else if (set[1].valid != 0 && set[1].key == bits)
                    found = &set[1];
                if (found == nullptr) {  // the older entry moves to the second way
                    set[1] = set[0];
                    found = &set[0];
                    resolveVowelInto(vowel_, found->freqs, found->bandwidths, found->gains);
                    found->key = bits;
                    found->valid = 1;
                }
                const VowelMemo::Entry& e = *found;
                for (int j = 0; j < kBands; ++j)
                    freqs_[j] = e.freqs[j], bandwidths_[j] = e.bandwidths[j], gains_[j] = e.gains[j];
            } else {
                resolveVowelInto(vowel_, freqs_, bandwidths_, gains_);
            }
            resolvedVowel_ = vowel_;
        }
        vowelDirty_ = false;
    }
    // The transposition moves with the cutoff and its offset only, not with the vowel.
    if (!(cutoff_ == computedFor_.cutoff && octaves == computedFor_.octaves)) {
        const double fc = cutoff_ * std::exp2(octaves);
        scale_ = !(fc >= 20.0) ? kMinScale : std::sqrt(std::fmin(fc, 20000.0) / kCentreHz);
    }
    const double scale = scale_;
    const double narrow = 1.0 + kNarrowingPerResonance * double(clampSetting(resonance_, 0.0f, 4.0f));
    const double fMax = 0.45 * sampleRate_;
    // Trapezoidal SVF: band-pass peak 1 / k at f, so k x gain peaks at the table gain. The bands in
    // AVX2 lanes, or two at a time in SSE2 lanes and the last alone: each lane rounds as the scalar
    // form does.
    int j = 0;
#if VN_AVX_LANES
    if (!fast_math::kExact && cpu::kHasAvx2)
        j = bandsInLanes(freqs_, bandwidths_, gains_, scale, narrow, fMax, sampleRate_, a1_, a2_, a3_, bandGain_);
#endif
    if (!fast_math::kExact && j == 0) {
        using lanes::Double2;
        using Mask = long long __attribute__((vector_size(16)));
        const auto pick = [](Mask m, Double2 a, Double2 b) { return Double2((m & Mask(a)) | (~m & Mask(b))); };
        const Double2 sc = {scale, scale}, nar = {narrow, narrow}, top = {fMax, fMax}, rate = {sampleRate_, sampleRate_};
        const Double2 lowF = {20.0, 20.0}, lowB = {0.05, 0.05}, lowK = {1e-6, 1e-6}, highK = {2.0, 2.0};
        const Double2 one = {1.0, 1.0}, half = {0.5, 0.5}, quarter = {0.25, 0.25}, edge = {0.46, 0.46};
        for (; j + 1 < kBands; j += 2) {
            Double2 f = lanes::load2(freqs_ + j) * sc;
            f = pick(f < lowF, lowF, pick(f <= top, f, top));
            Double2 b = lanes::load2(bandwidths_ + j) * sc / nar;
            b = pick(b < lowB, lowB, b);
            Double2 k = b / f;  // damping 1 / Q
            k = pick(k < lowK, lowK, pick(k <= highK, k, highK));
            const Double2 u = f / rate;
            const Mask inRange = (u >= Double2{0.0, 0.0}) & (u <= edge);
            if (!(inRange[0] && inRange[1])) break;  // the library's tan, below
            Double2 sn, cs;
            fast_math::sin2PiFoldedOf(half * u, sn);
            fast_math::sin2PiFoldedOf(quarter - half * u, cs);
            const Double2 g = sn / cs;
            const Double2 a1 = one / (one + g * (g + k));
            const Double2 a2 = g * a1;
            lanes::store2(a1_ + j, a1);
            lanes::store2(a2_ + j, a2);
            lanes::store2(a3_ + j, g * a2);
            lanes::store2(bandGain_ + j, lanes::load2(gains_ + j) * k);
        }
    }
    for (; j < kBands; ++j) {
        double f = freqs_[j] * scale;
        // fmin's result for a bound that is never NaN, without its call.
        f = f < 20.0 ? 20.0 : (f <= fMax ? f : fMax);
        double b = bandwidths_[j] * scale / narrow;
        if (b < 0.05) b = 0.05;
        double k = b / f;  // damping 1 / Q
        k = k < 1e-6 ? 1e-6 : (k <= 2.0 ? k : 2.0);
        const double g = fast_math::kExact ? std::tan(kPi * f / sampleRate_) : fast_math::tanPi(f / sampleRate_);
        a1_[j] = 1.0 / (1.0 + g * (g + k));
        a2_[j] = g * a1_[j];
        a3_[j] = g * a2_[j];
        bandGain_[j] = gains_[j] * k;
    }
    // The vowel the arrays hold may differ from vowel_ only when the vowel was written without its
    // flag, which no writer does; the inputs are recorded as they were used.
    computedFor_ = {resolvedVowel_, resonance_, cutoff_, octaves, sampleRate_};
}

void Formant::tick(const float* in, float* out) {
    const double octaves = double(in[1]);
    if (coefficientsDirty_ || octaves != cachedOffset_) {
        updateCoeffs(octaves);
        cachedOffset_ = octaves;
        coefficientsDirty_ = false;
    }

    // tanh at twice the rate, each sample anti-aliased against its predecessor.
    float up[2];
    interp_.finish(interpOlder_, drive_ * in[0], up);
    saturation_.refreshDue();
    const double y0 = saturateStep(up[0]);
    const double y1 = saturateStep(up[1]);
    const double x = decim_.finish(decimOlder_, float(y0), float(y1));
    interp_.olderSums(interpOlder_);
    decimOlder_ = decim_.olderSumAfterFinish();

    // Five TPT state-variable band-passes in parallel:
    // v3 = x - s2, v1 = a1 s1 + a2 v3, v2 = s2 + a2 s1 + a3 v3, s1 = 2 v1 - s1, s2 = 2 v2 - s2.
    // Four bands in AVX2 lanes or two at a time in SSE2 lanes, the last alone; the outputs summed in
    // band order.
#if VN_AVX_LANES
    if (cpu::kHasAvx2) {
        lastOutput_ = float(bandsStep(x, s1_, s2_, a1_, a2_, a3_, bandGain_));
        out[0] = lastOutput_;
        return;
    }
#endif
    double sum = 0.0;
    const lanes::Double2 xx = {x, x}, two = {2.0, 2.0};
    for (int j = 0; j + 1 < kBands; j += 2) {
        const lanes::Double2 s1 = lanes::load2(s1_ + j), s2 = lanes::load2(s2_ + j), a2 = lanes::load2(a2_ + j);
        const lanes::Double2 w = xx - s2;
        const lanes::Double2 b1 = lanes::load2(a1_ + j) * s1 + a2 * w;
        const lanes::Double2 b2 = s2 + a2 * s1 + lanes::load2(a3_ + j) * w;
        lanes::store2(s1_ + j, guardLanes(two * b1 - s1));
        lanes::store2(s2_ + j, guardLanes(two * b2 - s2));
        const lanes::Double2 out = b1 * lanes::load2(bandGain_ + j);
        sum += out[0];
        sum += out[1];
    }
    sum += bandStep(x, s1_, s2_, a1_, a2_, a3_, kBands - 1) * bandGain_[kBands - 1];
    lastOutput_ = float(sum);
    out[0] = lastOutput_;
}

}  // namespace vn
