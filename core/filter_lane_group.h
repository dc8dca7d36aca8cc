#pragma once
// The group tick the lane models share: up to kLanes filters of one model, each of another voice,
// stepped together, their sample's solves side by side in four AVX2 double lanes. Each lane's
// operations are its own tick's, so every filter ends as its own tick() would leave it, bit for bit.
//
// A model brings its class with the lanes' rows (LaneInputs, whose rows() lists every row, and
// LaneResults), its vector solve (solveLanes, beside its equation in the model's *_lanes.cpp) and a
// `Lanes` type with its tick's two halves around the solve (in the model's own source):
//   Filter                     the model's class
//   joins(f)                   whether this sample's step of f is the one the lanes solve; f ticks
//                              alone otherwise
//   copyIn(f, in, li, q)       lane q's inputs from f and its input block (in[0] the sample, in[1]
//                              the cutoff offset in octaves), moving f's state as its tick does up
//                              to the solve
//   copyOut(f, in, li, r, q)   f's step completed from lane q's results (or alone, where the lane
//                              gave up); returns the output
// One Lanes object serves one group tick: it may keep what a lane's copy-out takes from its copy-in.

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "avx_lanes.h"
#include "cpu_features.h"
#include "fast_math.h"

namespace vn::lane_group {

inline constexpr int kLanes = 4;  // the doubles of an AVX2 register

// A row of lane values, or a row per stage, from lane `live` on as lane 0: lanes past the group
// repeat a real one, so they solve numbers and leave their results unread.
template <typename T>
    requires(!std::is_array_v<T>)
void repeatFirst(T (&row)[kLanes], int live) {
    for (int q = live; q < kLanes; ++q) row[q] = row[0];
}
template <typename T, std::size_t kStages>
void repeatFirst(T (&rows)[kStages][kLanes], int live) {
    for (auto& row : rows) repeatFirst(row, live);
}

// The bytes of the rows rows() lists: all of LaneInputs when no row is left out.
template <typename... Row>
constexpr std::size_t bytesOf(const std::tuple<Row&...>*) {
    return (sizeof(Row) + ... + 0);
}

#if VN_AVX_LANES

template <typename Lanes, typename Filter = typename Lanes::Filter>
void tickInLanes(Filter* const* filters, const float* const* in, float* const* out, int n) {
    using Inputs = typename Filter::LaneInputs;
    static_assert(bytesOf(static_cast<decltype(std::declval<Inputs&>().rows())*>(nullptr)) == sizeof(Inputs),
                  "LaneInputs::rows() lists every row");
    Lanes lanes;
    Inputs li;
    int member[kLanes];
    int live = 0;
    for (int i = 0; i < n; ++i) {
        Filter& f = *filters[i];
        if (live == kLanes || !Lanes::joins(f)) {
            f.tick(in[i], out[i]);
            continue;
        }
        lanes.copyIn(f, in[i], li, live);
        member[live++] = i;
    }
    if (live == 0) return;
    if (live < kLanes) std::apply([live](auto&... row) { (repeatFirst(row, live), ...); }, li.rows());
    typename Filter::LaneResults r;
    Filter::solveLanes(li, live, r);
    for (int q = 0; q < live; ++q) {
        const int i = member[q];
        Filter& f = *filters[i];
        const float y = lanes.copyOut(f, in[i], li, r, q);
        f.lastOutput_ = y;
        out[i][0] = y;
    }
}

#endif

// The ticks of n filters of one model, each with its own input block: with `lanes`, where the
// processor has AVX2 (and not in the exact-math build), up to kLanes of them through the lanes and
// the rest alone; otherwise each alone. [audio thread]
template <typename Lanes, typename Filter = typename Lanes::Filter>
void tick(Filter* const* filters, const float* const* in, float* const* out, int n, bool lanes) {
#if VN_AVX_LANES
    if (lanes && !fast_math::kExact && n >= 2 && cpu::kHasAvx2) return tickInLanes<Lanes>(filters, in, out, n);
#endif
    (void)lanes;
    for (int i = 0; i < n; ++i) filters[i]->tick(in[i], out[i]);
}

}  // namespace vn::lane_group
