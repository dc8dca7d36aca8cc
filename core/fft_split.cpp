#include "fft_split.h"

#include <complex>
#include <cstring>
#include <numbers>

namespace vn {

namespace {

using D = DoubleLane;

// The plain product, as vn::fft forms it.
inline std::complex<double> mul(std::complex<double> a, std::complex<double> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

template <int N>
const SplitFft<N>& SplitFft<N>::plan(bool wideLanes) {
    static const SplitFft narrow(false);
    static const SplitFft wide(cpu::kHasAvx);
    return wideLanes ? wide : narrow;
}

template <int N>
const SplitFft<N>& SplitFft<N>::plan() {
    return plan(true);
}

template <int N>
SplitFft<N>::SplitFft(bool wideLanes) : wide_(wideLanes) {
    for (int i = 0; i < N; ++i) {
        int r = 0;
        for (int bit = 1, top = N >> 1; bit < N; bit <<= 1, top >>= 1)
            if ((i & bit) != 0) r |= top;
        reversed_[static_cast<std::size_t>(i)] = r;
    }
    // Each group of vn::fft starts at w = 1 and multiplies by w_len after every butterfly: the
    // table holds those very products.
    for (int len = 4; len <= N; len <<= 1) {
        const std::complex<double> wLen = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        std::complex<double> w(1.0, 0.0);
        for (int j = 0, at = twiddleOffset(len); j < len / 2; ++j, ++at) {
            twRe_[static_cast<std::size_t>(at / 2)][at % 2] = w.real();
            twIm_[static_cast<std::size_t>(at / 2)][at % 2] = w.imag();
            w = mul(w, wLen);
        }
    }
}

#if VN_AVX_LANES
namespace {

// The stages of length 4 up to n/2 in AVX registers from length 8 on: four values of j at a time.
__attribute__((target("avx"))) void middleStagesAvx(double* re, double* im, const double* twRe, const double* twIm,
                                                    int n) {
    using Q = double __attribute__((vector_size(32)));
    using P = double __attribute__((vector_size(16)));
    for (int start = 0; start < n; start += 4) {
        P ur, ui, vr, vi, wr, wi;
        __builtin_memcpy(&ur, re + start, sizeof ur);
        __builtin_memcpy(&ui, im + start, sizeof ui);
        __builtin_memcpy(&vr, re + start + 2, sizeof vr);
        __builtin_memcpy(&vi, im + start + 2, sizeof vi);
        __builtin_memcpy(&wr, twRe, sizeof wr);
        __builtin_memcpy(&wi, twIm, sizeof wi);
        const P tr = vr * wr - vi * wi, ti = vr * wi + vi * wr;
        const P sr = ur + tr, si = ui + ti, dr = ur - tr, di = ui - ti;
        __builtin_memcpy(re + start, &sr, sizeof sr);
        __builtin_memcpy(im + start, &si, sizeof si);
        __builtin_memcpy(re + start + 2, &dr, sizeof dr);
        __builtin_memcpy(im + start + 2, &di, sizeof di);
    }
    for (int len = 8; len <= n / 2; len <<= 1) {
        const int half = len / 2;
        const double* twr = twRe + (half - 2);
        const double* twi = twIm + (half - 2);
        for (int start = 0; start < n; start += len) {
            double* ar = re + start;
            double* ai = im + start;
            double* br = ar + half;
            double* bi = ai + half;
            for (int j = 0; j < half; j += 4) {
                Q ur, ui, vr, vi, wr, wi;
                __builtin_memcpy(&ur, ar + j, sizeof ur);
                __builtin_memcpy(&ui, ai + j, sizeof ui);
                __builtin_memcpy(&vr, br + j, sizeof vr);
                __builtin_memcpy(&vi, bi + j, sizeof vi);
                __builtin_memcpy(&wr, twr + j, sizeof wr);
                __builtin_memcpy(&wi, twi + j, sizeof wi);
                const Q tr = vr * wr - vi * wi, ti = vr * wi + vi * wr;
                const Q sr = ur + tr, si = ui + ti, dr = ur - tr, di = ui - ti;
                __builtin_memcpy(ar + j, &sr, sizeof sr);
                __builtin_memcpy(ai + j, &si, sizeof si);
                __builtin_memcpy(br + j, &dr, sizeof dr);
                __builtin_memcpy(bi + j, &di, sizeof di);
            }
        }
    }
}

}  // namespace
#endif

// u = v_j, t = v_(j + len/2) w; v_j = u + t, v_(j + len/2) = u - t; two values of j per lane.
template <int N>
void SplitFft<N>::middleStages(D* re, D* im) const {
#if VN_AVX_LANES
    if (wide_) {
        middleStagesAvx(reinterpret_cast<double*>(re), reinterpret_cast<double*>(im),
                        reinterpret_cast<const double*>(twRe_.data()), reinterpret_cast<const double*>(twIm_.data()), N);
        return;
    }
#endif
    for (int len = 4; len <= N / 2; len <<= 1) {
        const int halfLanes = len / 4;
        const D* twr = twRe_.data() + twiddleOffset(len) / 2;
        const D* twi = twIm_.data() + twiddleOffset(len) / 2;
        for (int start = 0; start < kLanes; start += 2 * halfLanes) {
            D* ar = re + start;
            D* ai = im + start;
            D* br = ar + halfLanes;
            D* bi = ai + halfLanes;
            for (int q = 0; q < halfLanes; ++q) {
                const D ur = ar[q], ui = ai[q], vr = br[q], vi = bi[q], wr = twr[q], wi = twi[q];
                const D tr = vr * wr - vi * wi, ti = vr * wi + vi * wr;
                ar[q] = ur + tr;
                ai[q] = ui + ti;
                br[q] = ur - tr;
                bi[q] = ui - ti;
            }
        }
    }
}

template <int N>
void SplitFft<N>::forwardPadded(const float* x, D* re, D* im, Work& w) const {
    // After the bit reversal an even index holds a sample (x, 0) and the odd one after it a zero of
    // the padding; the stage of length 2 (twiddle 1) leaves x + 0 and x - 0 in the pair.
    for (int g = 0; g < kLanes; ++g) {
        const double v = static_cast<double>(x[reversed_[static_cast<std::size_t>(2 * g)]]);
        w.re[static_cast<std::size_t>(g)] = D{v + 0.0, v - 0.0};
        w.im[static_cast<std::size_t>(g)] = D{0.0, 0.0};
    }
    middleStages(w.re.data(), w.im.data());
    // The last stage straight into the bins 0..N/2 (the upper half's other bins are not needed).
    constexpr int kQuarter = N / 4;
    const D* twr = twRe_.data() + twiddleOffset(N) / 2;
    const D* twi = twIm_.data() + twiddleOffset(N) / 2;
    double topRe = 0.0, topIm = 0.0;
    for (int q = 0; q < kQuarter; ++q) {
        const auto a = static_cast<std::size_t>(q), b = static_cast<std::size_t>(q + kQuarter);
        const D ur = w.re[a], ui = w.im[a], vr = w.re[b], vi = w.im[b], wr = twr[q], wi = twi[q];
        const D tr = vr * wr - vi * wi, ti = vr * wi + vi * wr;
        re[q] = ur + tr;
        im[q] = ui + ti;
        if (q == 0) {
            topRe = ur[0] - tr[0];
            topIm = ui[0] - ti[0];
        }
    }
    re[kQuarter] = D{topRe, 0.0};
    im[kQuarter] = D{topIm, 0.0};
    for (int q = kQuarter + 1; q < kBinLanes; ++q) re[q] = im[q] = D{0.0, 0.0};
}

template <int N>
void SplitFft<N>::inverseReal(const D* re, const D* im, float* out, double scale, Work& w) const {
    constexpr int kHalf = N / 2;
    constexpr int kQuarter = N / 4;
    // Value k of an array of lanes.
    const auto at = [](const D* v, int k) {
        double x;
        std::memcpy(&x, reinterpret_cast<const unsigned char*>(v) + sizeof(double) * static_cast<unsigned>(k), sizeof x);
        return x;
    };
    // conj X in bit-reversed order, with the stage of length 2 on the way in. Index 2g holds
    // conj X_k for k = rev(2g) < N/2, index 2g + 1 the mirror conj conj X_(N/2 - k) = X_(N/2 - k),
    // or conj X_(N/2) when k is 0; their butterfly has the twiddle 1. Two pairs at a time.
    for (int g = 0; g < kLanes; g += 2) {
        const int k0 = reversed_[static_cast<std::size_t>(2 * g)], k1 = reversed_[static_cast<std::size_t>(2 * g + 2)];
        const D ur = D{at(re, k0), at(re, k1)}, ui = -D{at(im, k0), at(im, k1)};
        const D vr = D{at(re, kHalf - k0), at(re, kHalf - k1)};
        D vi = D{at(im, kHalf - k0), at(im, kHalf - k1)};
        if (k0 == 0) vi[0] = -vi[0];
        const D tr = vr * 1.0 - vi * 0.0, ti = vr * 0.0 + vi * 1.0;
        const D sr = ur + tr, si = ui + ti, dr = ur - tr, di = ui - ti;
        const auto a = static_cast<std::size_t>(g), b = static_cast<std::size_t>(g + 1);
        w.re[a] = D{sr[0], dr[0]};
        w.re[b] = D{sr[1], dr[1]};
        w.im[a] = D{si[0], di[0]};
        w.im[b] = D{si[1], di[1]};
    }
    middleStages(w.re.data(), w.im.data());
    // The last stage: real parts only (conjugating them back changes nothing).
    const D* twr = twRe_.data() + twiddleOffset(N) / 2;
    const D* twi = twIm_.data() + twiddleOffset(N) / 2;
    const D s = D{scale, scale};
    for (int q = 0; q < kQuarter; ++q) {
        const auto a = static_cast<std::size_t>(q), b = static_cast<std::size_t>(q + kQuarter);
        const D ur = w.re[a], vr = w.re[b], vi = w.im[b], wr = twr[q], wi = twi[q];
        const D tr = vr * wr - vi * wi;
        const D lo = (ur + tr) * s, hi = (ur - tr) * s;
        out[2 * q] = static_cast<float>(lo[0]);
        out[2 * q + 1] = static_cast<float>(lo[1]);
        out[kHalf + 2 * q] = static_cast<float>(hi[0]);
        out[kHalf + 2 * q + 1] = static_cast<float>(hi[1]);
    }
}

template class SplitFft<256>;

}  // namespace vn
