#pragma once
// The group tick the lane models share: up to kLanes filters of one model, each of another voice,
// stepped together, their sample's solves side by side in four AVX2 double lanes. Each lane's
// operations are its own tick's, so every filter ends as its own tick() would leave it, bit for bit.
//
// A model joins by deriving from Member<itself> and brings its class with the lanes' rows
// (LaneInputs, whose rows() lists every row, and LaneResults), its vector solve (solveLanes, beside
// its equation in the model's *_lanes.cpp) and a public `Lanes` type, defined in the model's own
// source with its tick's two halves around the solve:
//   Filter                     the model's class
//   joins(f)                   whether this sample's step of f is the one the lanes solve; f ticks
//                              alone otherwise
//   copyIn(f, in, li, q)       lane q's inputs from f and its input block (in[0] the sample, in[1]
//                              the cutoff offset in octaves), moving f's state as its tick does up
//                              to the solve
//   copyOut(f, in, li, r, q)   f's step completed from lane q's results (or alone, where the lane
//                              gave up), its last output kept as its tick keeps it; returns the output
// One Lanes object serves one group tick: it may keep what a lane's copy-out takes from its copy-in.
// The model's source then instantiates its group tick where Lanes is known:
//   template struct lane_group::Member<Model>;
// (filter_lane_group_tick.h has the tick itself).

#include <type_traits>

#include "avx_lanes.h"
#include "cpu_features.h"
#include "fast_math.h"

namespace vn::lane_group {

inline constexpr int kLanes = 4;  // the doubles of an AVX2 register

// The base of a model that joins the lane groups (F the model).
template <typename F>
struct Member {
    static constexpr int kLanes = lane_group::kLanes;

    // Whether this filter, as set now, takes the lanes' routine at all: a model some of whose settings
    // would step alone in every sample says which with a joinsGroups() of its own, as the voice loop
    // groups only the filters that take it (a group of filters that all step alone costs more than
    // the one-voice loop).
    static constexpr bool joinsGroups() { return true; }

    // The ticks of n filters of the model, each of another voice and with its own input block (in[i][0]
    // the sample, in[i][1] the cutoff offset in octaves): the same results, bit for bit, as n tick()
    // calls. With `lanes`, up to kLanes of them whose step the lanes take (Lanes::joins) solve side by
    // side in vector lanes where the processor has AVX2 (and not in the exact-math build); the others
    // step alone. [audio thread]
    static void tickGroup(F* const* filters, const float* const* in, float* const* out, int n, bool lanes);
};

// Whether model F joins the lane groups.
template <typename F>
inline constexpr bool kJoins = std::is_base_of_v<Member<F>, F>;

}  // namespace vn::lane_group
