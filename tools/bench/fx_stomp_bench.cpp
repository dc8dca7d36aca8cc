// The pedal per circuit, one chain-rate sample at a time: SCREAM, RAT, KLON and FACE run 16 core calls
// through four half-band stages each way, MUFF and OPMUFF 4 through two; the stereo twins together
// per circuit; and those cascades alone.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "fx_bench_loop.h"
#include "stomp.h"

namespace {

constexpr int kBlock = 512;

// range(0): the circuit index.
void BM_StompCircuit(benchmark::State& state) {
    auto p = std::make_unique<vn::Stomp>();
    p->setCircuit(static_cast<float>(state.range(0)));
    p->setDrive(20.0f);
    vn::Context ctx;
    ctx.rate = 48000.0;
    p->prepare(ctx);
    p->bypass_ = 0;
    std::vector<float> x(kBlock);
    for (int i = 0; i < kBlock; ++i) x[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.031f * static_cast<float>(i));
    for (auto _ : state) {
        float acc = 0.0f;
        for (float v : x) acc += p->process(v);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_StompCircuit)->Arg(vn::Stomp::kScream)
    ->Arg(vn::Stomp::kMuff)
    ->Arg(vn::Stomp::kRat)
    ->Arg(vn::Stomp::kOpMuff)
    ->Arg(vn::Stomp::kKlon)
    ->Arg(vn::Stomp::kFace);

// range(0): the circuit index. The twins as the chain runs them on a stereo bus, the right one on
// -0.5 times the left one's signal.
void BM_StompPair(benchmark::State& state) {
    vn::Context ctx;
    ctx.rate = 48000.0;
    auto make = [&] {
        auto p = std::make_unique<vn::Stomp>();
        p->setCircuit(static_cast<float>(state.range(0)));
        p->setDrive(20.0f);
        p->prepare(ctx);
        p->bypass_ = 0;
        return p;
    };
    auto left = make(), right = make();
    vn::bench::runFxBlocks(
        state, true, [](float v) { return v; },
        [&](float& l, float& r) { vn::Stomp::processPair(*left, *right, l, r); });
}
BENCHMARK(BM_StompPair)->Arg(vn::Stomp::kScream)
    ->Arg(vn::Stomp::kMuff)
    ->Arg(vn::Stomp::kRat)
    ->Arg(vn::Stomp::kOpMuff)
    ->Arg(vn::Stomp::kKlon)
    ->Arg(vn::Stomp::kFace);

// The half-band cascade alone, through a core that returns its input. Template arguments: the
// prototype's taps and the stages each way.
template <int N, int S>
void BM_StompCascade(benchmark::State& state) {
    auto c = std::make_unique<std::pair<vn::Stomp::Upsampler<N, S>, vn::Stomp::Downsampler<N, S>>>();
    c->first.reset();
    c->second.reset();
    std::vector<double> x(kBlock);
    for (int i = 0; i < kBlock; ++i) x[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.031 * i);
    for (auto _ : state) {
        double acc = 0.0;
        for (double v : x) acc += vn::Stomp::runOversampled(v, c->first, c->second, [](double u) { return u; });
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_StompCascade<63, 4>);
BENCHMARK(BM_StompCascade<65, 4>);
BENCHMARK(BM_StompCascade<95, 2>);

}  // namespace
