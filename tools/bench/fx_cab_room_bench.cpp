// The cabinet's room per sample: the fixed reflections (shape 0), the morph at rest between two
// rooms and the morph while the shape moves across a segment boundary, mono and with the twin's
// room beside it; and the sleeping chain's drift step.

#include <benchmark/benchmark.h>

#include <memory>

#include "cab_bench_rig.h"
#include "fx/cab.h"
#include "fx_bench_loop.h"

namespace {

using Cab = vn::CabT<128>;
using vn::bench::kFxBlock;

std::unique_ptr<Cab> roomCab(int channel, float shape) {
    auto cab = vn::bench::engagedCab();
    cab->setAirChannel(channel);
    cab->setRoomAmount(1.0f);
    cab->setRoomShape(shape);
    return cab;
}

// range(0): 0 shape 0, 1 shape 0.6 at rest, 2 shape swinging across 0.5; range(1): 0 mono, 1 pair.
void BM_CabRoom(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const float shape = kind == 0 ? 0.0f : 0.6f;
    auto left = roomCab(0, shape);
    auto right = roomCab(1, shape);
    int clock = 0;
    const auto swing = [&] {
        if (kind == 2 && ++clock % 256 == 0) {
            const float s = (clock / 256) % 2 != 0 ? 0.45f : 0.55f;
            left->setRoomShape(s);
            right->setRoomShape(s);
        }
    };
    vn::bench::runFxBlocks(
        state, state.range(1) != 0,
        [&](float x) {
            swing();
            return left->process(x);
        },
        [&](float& l, float& r) {
            swing();
            l = left->process(l);
            r = right->process(r);
        });
}
BENCHMARK(BM_CabRoom)->ArgsProduct({{0, 1, 2}, {0, 1}});

void BM_CabRoomDriftSilent(benchmark::State& state) {
    auto cab = roomCab(0, 0.0f);
    for (auto _ : state) {
        for (int i = 0; i < kFxBlock; ++i) cab->advanceRoomDriftSilent();
        benchmark::DoNotOptimize(cab->roomDrift_[0].offset);
    }
    state.SetItemsProcessed(state.iterations() * kFxBlock);
}
BENCHMARK(BM_CabRoomDriftSilent);

}  // namespace
