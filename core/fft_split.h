#pragma once
// vn::fft's transform for one fixed size N, for the cabinet's convolution: the same bit-reversal
// and radix-2 butterflies, the twiddle factors tabled once by the same recurrence vn::fft runs in
// every group, the data in split arrays (real parts, imaginary parts) so that each SSE2 register
// carries two butterflies, or each AVX register four where the processor has AVX (chosen at run
// time; the same operations in the same order, so both give the same bits). The results are
// vn::fft's bit for bit, which keeps the cabinet's output unchanged to the last bit.

#include <array>

#include "cpu_features.h"

namespace vn {

using DoubleLane = double __attribute__((vector_size(16)));

template <int N>
class SplitFft {
public:
    static_assert(N >= 8 && (N & (N - 1)) == 0, "a power of two of at least 8");
    static constexpr int kLanes = N / 2;             // lanes of N values
    static constexpr int kBinLanes = N / 4 + 2;      // lanes of bins 0..N/2, padded to whole AVX registers

    // The caller's buffers for one transform at a time.
    struct Work {
        std::array<DoubleLane, kLanes> re{}, im{};
    };

    // The tables, built once per process on the first call, with the widest lanes the processor
    // has, or with SSE2 lanes when wideLanes is false. [any thread; the first call may block while
    // another thread builds them]
    static const SplitFft& plan();
    static const SplitFft& plan(bool wideLanes);
    bool wideLanes() const { return wide_; }

    // Bins 0..N/2 of vn::fft of the N/2 samples x followed by N/2 zeros (imaginary parts 0), into
    // re and im (kBinLanes lanes each; the padding after bin N/2 is 0). [any thread] No
    // allocation.
    void forwardPadded(const float* x, DoubleLane* re, DoubleLane* im, Work& w) const;

    // out[k] = (float)(Re(y_k) scale), y = conj(vn::fft(conj(X))) for the spectrum X whose bins
    // 0..N/2 are in re and im and whose bins above N/2 mirror them (X_(N-k) = conj X_k): the
    // inverse transform times N scale. [any thread] No allocation.
    void inverseReal(const DoubleLane* re, const DoubleLane* im, float* out, double scale, Work& w) const;

private:
    explicit SplitFft(bool wideLanes);
    // The stages of length 4 up to N/2, in place.
    void middleStages(DoubleLane* re, DoubleLane* im) const;
    // The twiddle factors of the stage of length len (len >= 4) start at value len/2 - 2.
    static constexpr int twiddleOffset(int len) { return len / 2 - 2; }

    std::array<DoubleLane, N / 2> twRe_{}, twIm_{};  // N - 2 values, stage after stage
    std::array<int, N> reversed_{};                  // the bit-reversed index of each index
    bool wide_ = false;
};

extern template class SplitFft<256>;

}  // namespace vn
