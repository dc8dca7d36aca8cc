// The tape delay per mode (0 TAPE, 1 DIGITAL, 2 REVERSE, 3 MULTI at eight taps), mono and pair,
// plain and with the diffuser and the ducker running; a bare ring read as the baseline.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fx/tape_delay.h"

namespace {

constexpr int kBlock = 512;

std::vector<float> testSignal() {
    std::vector<float> x(kBlock);
    for (int i = 0; i < kBlock; ++i) x[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.031f * static_cast<float>(i));
    return x;
}

// range(0): mode; range(1): 0 mono, 1 pair; range(2): 1 with diffuser and ducker.
void BM_TapeDelay(benchmark::State& state) {
    auto d = std::make_unique<vn::TapeDelay>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    d->prepare(ctx);
    d->setOn(1.0f);
    d->setMode(static_cast<float>(state.range(0)));
    d->setSpeed(state.range(0) == vn::TapeDelay::kReverse ? 15.0f : 7.5f);
    d->setWow(state.range(0) == vn::TapeDelay::kMulti ? 1.0f : 0.35f);
    d->setFeedback(0.6f);
    if (state.range(2) != 0) {
        d->setDiffusion(0.6f);
        d->setDuck(0.5f);
    }
    const bool pair = state.range(1) != 0;
    const std::vector<float> x = testSignal();
    for (auto _ : state) {
        float acc = 0.0f;
        for (float v : x) {
            if (pair) {
                float l = v, r = -v;
                d->processStereo(l, r);
                acc += l + r;
            } else {
                acc += d->process(v);
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_TapeDelay)->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}});

// Baseline: a fixed-delay ring with one write and one read per sample.
void BM_RingBaseline(benchmark::State& state) {
    std::vector<float> ring(72256, 0.0f);
    std::size_t w = 0;
    const std::vector<float> x = testSignal();
    for (auto _ : state) {
        float acc = 0.0f;
        for (float v : x) {
            const std::size_t r = w >= 16800 ? w - 16800 : w + ring.size() - 16800;
            acc += ring[r];
            ring[w] = v + 0.5f * ring[r];
            if (++w == ring.size()) w = 0;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_RingBaseline);

}  // namespace
