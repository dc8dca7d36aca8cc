#pragma once
// The filter models whose filter-1 and filter-2 calls of several voices the grouped voice loop steps
// together (their tickGroup, the solves in vector lanes: filter_lane_group.h), in one list. A model joins the
// loop by its entry in GroupedModels: its class, its choice in the bank and where the bank keeps it.
// [audio thread]

#include <tuple>

#include "filter_bank.h"
#include "filter_lane_group.h"
#include "graph.h"
#include "voice.h"

namespace vn::voice_loop_detail {

// A grouped model F, chosen in the bank as kModel and kept at kSlot of its storage; with
// kUnityGainOnly, only at an output gain of 1.
template <typename F, FilterBank::Model kChoice, F FilterBank::ModelStorage::*kSlot, bool kUnityGainOnly = false>
struct Grouped {
    static_assert(lane_group::kJoins<F>, "a grouped model joins the lane groups");
    using Filter = F;
    static constexpr FilterBank::Model kModel = kChoice;

    // v's filter 1 where the graph runs filter 1's call and that call is this model's tick (one
    // channel) in a setting the lanes take, else null.
    static F* of(Voice& v) {
        if (!v.filter1Is(kModel) || (kUnityGainOnly && v.filter1OutputGain() != 1.0f)) return nullptr;
        F& f = (*v.filter1_.bank_.storage_).*kSlot;
        return f.joinsGroups() ? &f : nullptr;
    }
    // The same for filter 2.
    static F* ofFilter2(Voice& v) {
        if (!v.filter2Is(kModel) || (kUnityGainOnly && v.filter2OutputGain() != 1.0f)) return nullptr;
        F& f = (*v.filter2_.bank_.storage_).*kSlot;
        return f.joinsGroups() ? &f : nullptr;
    }
};

using Storage = FilterBank::ModelStorage;
using Model = FilterBank::Model;
// LADDER only at an output gain of 1 (at another it ticks alone).
using GroupedModels = std::tuple<Grouped<Ladder, Model::Ladder, &Storage::ladder, true>,
                                 Grouped<RolandOta, Model::RolandOta, &Storage::rolandOta>,
                                 Grouped<Ssm2040, Model::Ssm2040, &Storage::ssm2040>,
                                 Grouped<SteinerParker, Model::SteinerParker, &Storage::steinerParker>,
                                 Grouped<WaspFilter, Model::WaspFilter, &Storage::waspFilter>,
                                 Grouped<SallenKey, Model::SallenKey, &Storage::sallenKey>,
                                 Grouped<SvfOta, Model::SvfOta, &Storage::svfOta>>;

// One model's group of a sample's tick: the filter-1 calls of the voices whose filter it is, with
// the bank's output gain, which FilterBank::tickScaled applies after the model's tick.
template <typename M>
struct FilterGroup {
    using F = typename M::Filter;
    F* filters[F::kLanes];
    const float* in[F::kLanes];
    float* out[F::kLanes];
    float gain[F::kLanes];
    float pair[F::kLanes][2];  // filter 2's inputs as its model reads them
    int n;

    // Only the count: the rows fill as voices join, and a tuple's value-initialisation would clear
    // them every sample.
    FilterGroup() : n(0) {}

    // Takes v's filter-1 call (its inputs gathered) when its filter is this model's; false otherwise.
    bool add(Voice& v, const GraphCall& call) {
        F* f = M::of(v);
        if (f == nullptr) return false;
        for (std::int32_t q = 0; q < call.gatherCount; ++q) *call.gather[q].to = *call.gather[q].from;
        filters[n] = f;
        in[n] = call.in;
        out[n] = call.out;
        gain[n++] = v.filter1OutputGain();
        return true;
    }
    // The same for v's filter-2 call, whose model ticks the input its routing selects.
    bool addFilter2(Voice& v, const GraphCall& call) {
        F* f = M::ofFilter2(v);
        if (f == nullptr) return false;
        for (std::int32_t q = 0; q < call.gatherCount; ++q) *call.gather[q].to = *call.gather[q].from;
        pair[n][0] = call.in[v.filter2_.inputSel_ ? 1 : 0];
        pair[n][1] = call.in[2];
        filters[n] = f;
        in[n] = pair[n];
        out[n] = call.out;
        gain[n++] = v.filter2OutputGain();
        return true;
    }
    void tick() {
        if (n == 0) return;
        F::tickGroup(filters, in, out, n, true);
        for (int i = 0; i < n; ++i)
            if (gain[i] != 1.0f) out[i][0] *= gain[i];
    }
};

template <typename Models>
struct FilterGroupsOf;

// A group for every grouped model.
template <typename... M>
struct FilterGroupsOf<std::tuple<M...>> {
    std::tuple<FilterGroup<M>...> groups;

    // Takes v's filter-1 call into its model's group; false when no grouped model takes it.
    bool add(Voice& v, const GraphCall& call) {
        return std::apply([&](auto&... g) { return (g.add(v, call) || ...); }, groups);
    }
    // The same for v's filter-2 call.
    bool addFilter2(Voice& v, const GraphCall& call) {
        return std::apply([&](auto&... g) { return (g.addFilter2(v, call) || ...); }, groups);
    }
    void tick() {
        std::apply([](auto&... g) { (g.tick(), ...); }, groups);
    }

    // Whether two or more of the voices have one grouped model in one filter slot: only then do the
    // lanes pay for the grouped loop.
    template <typename Voices, typename Indices>
    static bool twoOfOneModel(const Voices& voices, const Indices& active) {
        // Filter 1's and filter 2's calls group apart.
        int count[2 * sizeof...(M)] = {};
        for (const auto idx : active) {
            Voice& v = *voices[idx];
            int j = 0;
            ((count[j++] += M::of(v) != nullptr ? 1 : 0), ...);
            ((count[j++] += M::ofFilter2(v) != nullptr ? 1 : 0), ...);
        }
        for (const int c : count)
            if (c > 1) return true;
        return false;
    }
};

using FilterGroups = FilterGroupsOf<GroupedModels>;

}  // namespace vn::voice_loop_detail
