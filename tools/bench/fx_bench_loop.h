#pragma once
// The sample loop the effect benchmarks share: a 512-sample sine block (loud, then quiet, so
// followers and limiters move) through an effect's mono form or its pair form, per iteration.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace vn::bench {

inline constexpr int kFxBlock = 512;

// mono(float) returns the sample; pair(float& left, float& right) processes in place.
template <class Mono, class Pair>
void runFxBlocks(benchmark::State& state, bool usePair, Mono mono, Pair pair) {
    std::vector<float> x(kFxBlock);
    for (int i = 0; i < kFxBlock; ++i)
        x[static_cast<std::size_t>(i)] =
            0.5f * std::sin(0.031f * static_cast<float>(i)) * (i < kFxBlock / 2 ? 1.0f : 0.1f);
    for (auto _ : state) {
        float acc = 0.0f;
        for (float v : x) {
            if (usePair) {
                float l = v, r = -0.5f * v;
                pair(l, r);
                acc += l + r;
            } else {
                acc += mono(v);
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kFxBlock);
}

}  // namespace vn::bench
