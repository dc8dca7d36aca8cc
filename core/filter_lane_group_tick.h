#pragma once
// The group tick of the lane models (filter_lane_group.h), for the models' own sources: each
// instantiates it where its Lanes are known.

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "avx_lanes.h"
#include "cpu_features.h"
#include "fast_math.h"
#include "filter_lane_group.h"

namespace vn::lane_group {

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
        out[i][0] = lanes.copyOut(f, in[i], li, r, q);
    }
}

#endif

template <typename F>
void Member<F>::tickGroup(F* const* filters, const float* const* in, float* const* out, int n, bool lanes) {
#if VN_AVX_LANES
    if (lanes && !fast_math::kExact && n >= 2 && cpu::kHasAvx2)
        return tickInLanes<typename F::Lanes>(filters, in, out, n);
#endif
    (void)lanes;
    for (int i = 0; i < n; ++i) filters[i]->tick(in[i], out[i]);
}

}  // namespace vn::lane_group
