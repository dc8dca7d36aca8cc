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

// One row of sixteen sums: adds t x to each, then takes the first out and moves the rest down,
// a fresh 0 at the end.
struct Row {
    F8 lo, hi;
    VN_AVX2 [[gnu::always_inline]] void add(const float* taps, F8 x) {
        lo += load8(taps) * x;
        hi += load8(taps + 8) * x;
    }
    VN_AVX2 [[gnu::always_inline]] float take() {
        const float out = lo[0];
        const I8 next = {1, 2, 3, 4, 5, 6, 7, 8};
        lo = __builtin_shuffle(lo, hi, next);
        hi = __builtin_shuffle(hi, F8{}, next);
        return out;
    }
};

VN_AVX2 [[gnu::always_inline]] inline Row loadRow(const float* p) { return {load8(p), load8(p + 8)}; }
VN_AVX2 [[gnu::always_inline]] inline void storeRow(float* p, const Row& r) {
    store8(p, r.lo);
    store8(p + 8, r.hi);
}
VN_AVX2 [[gnu::always_inline]] inline F8 splat8(float x) { return F8{x, x, x, x, x, x, x, x}; }

// An interpolator's step: the guarded input into both phases' sums, their finished outputs out.
VN_AVX2 [[gnu::always_inline]] inline void interpolate(Row& even, Row& odd, const float (&taps)[2][16], float g,
                                                            float* out) {
    const F8 x = splat8(g);
    even.add(taps[0], x);
    odd.add(taps[1], x);
    out[0] = even.take();
    out[1] = odd.take();
}

}  // namespace chain_lanes

// upFour's outputs from the running sums.
VN_AVX2 [[gnu::always_inline]] inline void upFourLanes(ChainLanes& c, float x, float (&out)[4]) {
    using namespace chain_lanes;
    Row e0 = loadRow(c.up[0][0]), o0 = loadRow(c.up[0][1]);
    float mid[2];
    interpolate(e0, o0, c.upTaps[0], guardState(x), mid);
    storeRow(c.up[0][0], e0);
    storeRow(c.up[0][1], o0);
    Row e1 = loadRow(c.up[1][0]), o1 = loadRow(c.up[1][1]);
    interpolate(e1, o1, c.upTaps[1], guardState(mid[0]), out);
    interpolate(e1, o1, c.upTaps[1], guardState(mid[1]), out + 2);
    storeRow(c.up[1][0], e1);
    storeRow(c.up[1][1], o1);
}

// downFour's output from the running sums.
VN_AVX2 [[gnu::always_inline]] inline float downFourLanes(ChainLanes& c, const float (&y)[4]) {
    using namespace chain_lanes;
    Row d1 = loadRow(c.down[1]);
    float u[2];
    for (int k = 0; k < 2; ++k) {
        d1.add(c.downTaps[1][0], splat8(guardState(y[2 * k])));
        d1.add(c.downTaps[1][1], splat8(guardState(y[2 * k + 1])));
        u[k] = guardState(d1.take());
    }
    storeRow(c.down[1], d1);
    Row d0 = loadRow(c.down[0]);
    d0.add(c.downTaps[0][0], splat8(u[0]));
    d0.add(c.downTaps[0][1], splat8(u[1]));
    const float r = d0.take();
    storeRow(c.down[0], d0);
    return r;
}

#endif

}  // namespace vn::shaper_detail
