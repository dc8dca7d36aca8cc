// The equaliser: one instance with 0 to 3 stages engaged (meters and ring always run).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "eq.h"

namespace {

constexpr int kBlock = 512;

// range(0): how many stages have a gain.
void BM_Eq(benchmark::State& state) {
    auto eq = std::make_unique<vn::Eq>();
    eq->prepare(vn::Context{48000.0});
    eq->bypassed_ = 0;
    const auto stages = state.range(0);
    if (stages >= 1) eq->setLow(120.0f, 6.0f);
    if (stages >= 2) eq->setMid(1000.0f, -4.0f, 1.5f);
    if (stages >= 3) eq->setHigh(6000.0f, 3.0f);
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) acc += eq->process(0.5f * std::sin(0.031f * static_cast<float>(i)));
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Eq)->DenseRange(0, 3);

}  // namespace
