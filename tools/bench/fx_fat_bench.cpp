// The saturation: each mode with its processors around the stage at their defaults, mono and as a
// pair, and SQUASH without oversampling (ECO).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "fx/fat.h"

namespace {

constexpr int kBlock = 512;

std::unique_ptr<vn::Fat> engaged(int mode, bool oversampling) {
    auto f = std::make_unique<vn::Fat>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    f->prepare(ctx);
    f->bypass_ = 0;
    f->setMode(mode);
    f->setColor(0.3f);
    f->setTransient(0.5f);
    f->setOversampling(oversampling);
    return f;
}

// range(0): mode 0 TAPE .. 3 SQUASH, 4 SQUASH in ECO; range(1): 1 a pair.
void BM_Fat(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const auto f = engaged(mode > 3 ? 3 : mode, mode <= 3);
    const bool pair = state.range(1) != 0;
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            float l = 0.5f * std::sin(0.031f * static_cast<float>(i));
            if (pair) {
                float r = -l;
                f->processPair(l, r);
                acc += r;
            } else {
                l = f->process(l);
            }
            acc += l;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Fat)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}});

}  // namespace
