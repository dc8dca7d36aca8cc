#pragma once
// The shaper's 4x chain (upFour and downFour in shaper_stages.h: two 31-tap half-band stages up,
// two down) in transposed form in AVX2 registers. Instead of each output summing the window of
// inputs its stage holds, every input adds its product with each tap into the running sums of the
// sixteen outputs whose windows hold it; an output leaves when its window is complete. Each sum
// still takes its terms oldest first, starting from 0, so every output is the stage's own bit for
// bit; but an input costs a broadcast and four vector multiplies and adds, where the windows' dot
// products cost hundreds of instructions a sample. The running sums replace the stages'
// histories, so a shaper keeps one form or the other from its construction on.
//
// Threads: audio thread only (the sums belong to one shaper). Only for code entered when
// cpu::kHasAvx2 is set.

#include <cstring>

#include "avx_lanes.h"
#include "halfband.h"
#include "state_guard.h"

namespace vn::shaper_detail {

struct ChainLanes {
    static constexpr int kTaps = 31;
    static constexpr int kAhead = 16;  // outputs in progress per sum row
    // Running sums, index j the output j outputs ahead. The interpolators' rows per stage and
    // phase (even, odd); the decimators' per stage.
    alignas(32) float up[2][2][kAhead];
    alignas(32) float down[2][kAhead];
    // The tap each row's sums take from an input, by j: an interpolator's phase reads its taps in
    // reverse; a decimator's first input of a pair h[N - 2 - 2j] (none for j = 15), its second
    // h[N - 1 - 2j].
    alignas(32) float upTaps[2][2][kAhead];
    alignas(32) float downTaps[2][2][kAhead];

    // The stages' designs (up[0], up[1], down[0], down[1], as upFour and downFour take them).
    void design(const InterpStage<kTaps>* ups, const DecimStage<kTaps>* downs) {
        static_assert(InterpStage<kTaps>::M == kAhead);
        for (int s = 0; s < 2; ++s) {
            for (int j = 0; j < kAhead; ++j) {
                upTaps[s][0][j] = ups[s].taps_->even[kAhead - 1 - j];
                upTaps[s][1][j] = ups[s].taps_->odd[kAhead - 1 - j];
                downTaps[s][0][j] = j < kAhead - 1 ? downs[s].taps_->h[kTaps - 2 - 2 * j] : 0.0f;
                downTaps[s][1][j] = downs[s].taps_->h[kTaps - 1 - 2 * j];
            }
        }
    }
    // Every sum 0: the stages' state after their reset.
    void reset() {
        std::memset(up, 0, sizeof up);
        std::memset(down, 0, sizeof down);
    }
};

#if VN_AVX_LANES

namespace chain_lanes {

typedef float F8 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));

VN_AVX2 inline F8 load8(const float* p) {
    F8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
VN_AVX2 inline void store8(float* p, F8 v) { std::memcpy(p, &v, sizeof v); }

// One row of sixteen sums: adds t x to each; moves them down one output, a fresh 0 at the end.
struct Row {
    F8 lo, hi;
    VN_AVX2 [[gnu::always_inline]] void add(const float* taps, float x) {
        const F8 v = {x, x, x, x, x, x, x, x};
        lo += load8(taps) * v;
        hi += load8(taps + 8) * v;
    }
    VN_AVX2 [[gnu::always_inline]] void shift() {
        const I8 next = {1, 2, 3, 4, 5, 6, 7, 8};
        lo = __builtin_shuffle(lo, hi, next);
        hi = __builtin_shuffle(hi, F8{}, next);
    }
};

VN_AVX2 [[gnu::always_inline]] inline Row loadRow(const float* p) { return {load8(p), load8(p + 8)}; }
VN_AVX2 [[gnu::always_inline]] inline void storeRow(float* p, const Row& r) {
    store8(p, r.lo);
    store8(p + 8, r.hi);
}

// A row's sums after taking the inputs x[0..n) in turn, each followed by the move of its finished
// output out.
template <int n>
VN_AVX2 [[gnu::always_inline]] inline void stepRow(float* sums, const float* taps, const float* x) {
    Row r = loadRow(sums);
    for (int i = 0; i < n; ++i) {
        r.add(taps, x[i]);
        r.shift();
    }
    storeRow(sums, r);
}

}  // namespace chain_lanes

// upFour's outputs from the running sums. The finished outputs are also formed in scalars, by the
// operations their rows' first lanes take, so the chain's next stage and the curve need not wait
// for the vector adds and moves.
VN_AVX2 [[gnu::always_inline]] inline void upFourLanes(ChainLanes& c, float x, float (&out)[4]) {
    using chain_lanes::stepRow;
    const float g = guardState(x);
    float mid[2];
    for (int p = 0; p < 2; ++p) mid[p] = guardState(c.up[0][p][0] + c.upTaps[0][p][0] * g);
    for (int p = 0; p < 2; ++p) {
        const float* sums = c.up[1][p];
        const float* t = c.upTaps[1][p];
        out[p] = sums[0] + t[0] * mid[0];
        out[2 + p] = (sums[1] + t[1] * mid[0]) + t[0] * mid[1];
    }
    for (int p = 0; p < 2; ++p) {
        stepRow<1>(c.up[0][p], c.upTaps[0][p], &g);
        stepRow<2>(c.up[1][p], c.upTaps[1][p], mid);
    }
}

// downFour's output from the running sums, likewise.
VN_AVX2 [[gnu::always_inline]] inline float downFourLanes(ChainLanes& c, const float (&y)[4]) {
    using chain_lanes::stepRow;
    float g[4];
    for (int k = 0; k < 4; ++k) g[k] = guardState(y[k]);
    const float* d = c.down[1];
    const float* a = c.downTaps[1][0];  // first input of a pair
    const float* b = c.downTaps[1][1];  // second
    float u[2];
    u[0] = guardState((d[0] + a[0] * g[0]) + b[0] * g[1]);
    u[1] = guardState((((d[1] + a[1] * g[0]) + b[1] * g[1]) + a[0] * g[2]) + b[0] * g[3]);
    const float r = (c.down[0][0] + c.downTaps[0][0][0] * u[0]) + c.downTaps[0][1][0] * u[1];
    // down[1]'s row takes its inputs in pairs, the move after each pair.
    {
        chain_lanes::Row row = chain_lanes::loadRow(c.down[1]);
        for (int k = 0; k < 2; ++k) {
            row.add(a, g[2 * k]);
            row.add(b, g[2 * k + 1]);
            row.shift();
        }
        chain_lanes::storeRow(c.down[1], row);
    }
    chain_lanes::Row row = chain_lanes::loadRow(c.down[0]);
    row.add(c.downTaps[0][0], u[0]);
    row.add(c.downTaps[0][1], u[1]);
    row.shift();
    chain_lanes::storeRow(c.down[0], row);
    return r;
}

#endif

}  // namespace vn::shaper_detail
