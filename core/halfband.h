#pragma once
// Polyphase half-band stages for 2x oversampling: one input to two outputs, two inputs to one.
// Histories are stored twice, M (or N) apart, so every output is one straight dot product. The
// designed taps are built once per process for each tap count and design, and every stage
// designed alike reads the same copy: the 64 voices carry only their histories.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "kaiser.h"
#include "state_guard.h"

namespace vn {

// The taps of one design, in the forms the two stages read.
template <int N>
struct HalfbandTaps {
    static constexpr int M = (N + 1) / 2;
    float even[M];  // 2h[0], 2h[2], ..., 2h[N-1]
    float odd[M];   // 0, 2h[N-2], 2h[N-4], ..., 2h[1]
    float h[N];     // h itself, for decimation
};

namespace halfband_shared {

// What a stage reads before its design: all zeros, so an undesigned stage is silent.
template <int N>
inline constexpr HalfbandTaps<N> kZeroTaps{};

template <int N>
struct Entry {
    double fc;
    double beta;
    HalfbandTaps<N> taps;
    const Entry* next;
};

// The taps designHb<N>(fc, beta) gives, built on the first request and never freed. A repeated
// request (a voice re-prepared on the audio thread) walks the published list without a lock and
// allocates nothing; only a design never made before builds, under the lock.
template <int N>
const HalfbandTaps<N>& taps(double fc, double beta) {
    static std::atomic<const Entry<N>*> head{nullptr};
    static std::mutex buildMutex;
    const auto find = [&]() -> const Entry<N>* {
        for (const Entry<N>* e = head.load(std::memory_order_acquire); e != nullptr; e = e->next)
            if (e->fc == fc && e->beta == beta) return e;
        return nullptr;
    };
    if (const Entry<N>* e = find()) return e->taps;
    const std::lock_guard<std::mutex> lock(buildMutex);
    if (const Entry<N>* e = find()) return e->taps;
    auto* e = new Entry<N>{fc, beta, {}, head.load(std::memory_order_relaxed)};
    const std::array<float, N> h = designHb<N>(fc, beta);
    constexpr int M = HalfbandTaps<N>::M;
    for (int k = 0; k < M; ++k) e->taps.even[k] = 2.0f * h[std::size_t(2 * k)];
    e->taps.odd[0] = 0.0f;
    for (int k = 1; k < M; ++k) e->taps.odd[k] = 2.0f * h[std::size_t(N - 2 * k)];
    for (int k = 0; k < N; ++k) e->taps.h[k] = h[std::size_t(k)];
    head.store(e, std::memory_order_release);
    return e->taps;
}

}  // namespace halfband_shared

// Zero-stuffs to twice the rate and filters with 2h (unit DC gain); group delay (N - 1) / 2
// high-rate samples. out[0] is aligned with the input, out[1] follows it.
template <int N>
struct InterpStage {
    static_assert(N % 2 == 1, "odd tap count");
    static constexpr int M = (N + 1) / 2;

    float hist_[2 * M];  // the last M inputs, twice
    std::int32_t pos_;   // write position, 0..M-1
    const HalfbandTaps<N>* taps_ = &halfband_shared::kZeroTaps<N>;

    // Sets the taps only; the owner's reset clears the history.
    void design(double fc, double beta) { taps_ = &halfband_shared::taps<N>(fc, beta); }

    void reset() {
        for (float& v : hist_) v = 0.0f;
        pos_ = 0;
    }

    void process(float x, float* out) {
        // Guarded like every other kept state: a non-finite sample must not ring for M samples.
        const float g = guardState(x);
        hist_[pos_] = g;
        hist_[pos_ + M] = g;
        if (++pos_ == M) pos_ = 0;
        const float* h = hist_ + pos_;  // oldest .. newest
        const float* even = taps_->even;
        const float* odd = taps_->odd;
        float a = 0.0f, b = 0.0f;
        for (int k = 0; k < M; ++k) {
            a += even[k] * h[k];
            b += odd[k] * h[k];
        }
        out[0] = a;
        out[1] = b;
    }

    // process() in two parts, the same sums in the same order: the parts over the M - 1 inputs the
    // next sample keeps are known once this sample's input is in, so a caller can form them then.
    // The input just stored is read alone: a wide read over a fresh narrow store waits for it.
    void olderSums(float* older) const {
        const float* h = hist_ + pos_ + 1;  // the next sample's oldest .. the one before its input
        const float* even = taps_->even;
        const float* odd = taps_->odd;
        float a = 0.0f, b = 0.0f;
        for (int k = 0; k < M - 2; ++k) {
            a += even[k] * h[k];
            b += odd[k] * h[k];
        }
        const float newest = h[M - 2];
        older[0] = a + even[M - 2] * newest;
        older[1] = b + odd[M - 2] * newest;
    }
    void finish(const float* older, float x, float* out) {
        const float g = guardState(x);
        hist_[pos_] = g;
        hist_[pos_ + M] = g;
        if (++pos_ == M) pos_ = 0;
        out[0] = older[0] + taps_->even[M - 1] * g;
        out[1] = older[1] + taps_->odd[M - 1] * g;
    }
};

// Filters with h at the high rate and keeps every second sample (the one of input b).
template <int N>
struct DecimStage {
    static_assert(N % 2 == 1, "odd tap count");

    float hist_[2 * N];  // the last N inputs, twice
    std::int32_t pos_;   // write position, 0..N-1
    const HalfbandTaps<N>* taps_ = &halfband_shared::kZeroTaps<N>;

    void design(double fc, double beta) { taps_ = &halfband_shared::taps<N>(fc, beta); }

    void reset() {
        for (float& v : hist_) v = 0.0f;
        pos_ = 0;
    }

    float process(float a, float b) { return finish(olderSum(), a, b); }

    // process() in two parts, the same sum in the same order: the part over the N - 2 older inputs
    // waits on neither new one, so a caller can form it before working them out.
    float olderSum() const {
        const float* h = hist_ + pos_ + 2;  // oldest .. the one before a
        const float* taps = taps_->h;
        float y = 0.0f;
        for (int k = 0; k < N - 2; ++k) y += taps[k] * h[k];
        return y;
    }
    // olderSum() straight after finish(), the same sum: the two inputs it just stored are read
    // alone, as a wide read over fresh narrow stores waits for them.
    float olderSumAfterFinish() const {
        const float* h = hist_ + pos_ + 2;
        const float* taps = taps_->h;
        float y = 0.0f;
        for (int k = 0; k < N - 4; ++k) y += taps[k] * h[k];
        const float a = h[N - 4], b = h[N - 3];
        y += taps[N - 4] * a;
        y += taps[N - 3] * b;
        return y;
    }
    float finish(float older, float a, float b) {
        push(a);
        push(b);
        const float* h = hist_ + pos_;  // oldest .. b
        const float* taps = taps_->h;
        return (older + taps[N - 2] * h[N - 2]) + taps[N - 1] * h[N - 1];
    }

private:
    void push(float x) {
        const float g = guardState(x);
        hist_[pos_] = g;
        hist_[pos_ + N] = g;
        if (++pos_ == N) pos_ = 0;
    }
};

}  // namespace vn
