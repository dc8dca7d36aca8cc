// The pedal per circuit, one chain-rate sample at a time: SCREAM, RAT, KLON and FACE run 16 core calls
// through four half-band stages each way, MUFF and OPMUFF 4 through two; the stereo twins together
// per circuit; and those cascades alone.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fx_bench_loop.h"
#include "stomp.h"

namespace {

constexpr int kBlock = 512;

// A pedal on `circuit`, driven at 20, prepared at 48 kHz and engaged.
std::unique_ptr<vn::Stomp> makePedal(std::int64_t circuit) {
    auto p = std::make_unique<vn::Stomp>();
    p->setCircuit(static_cast<float>(circuit));
    p->setDrive(20.0f);
    vn::Context ctx;
    ctx.rate = 48000.0;
    p->prepare(ctx);
    p->bypass_ = 0;
    return p;
}

// Every circuit as range(0).
void everyCircuit(benchmark::internal::Benchmark* b) {
    for (int c : {vn::Stomp::kScream, vn::Stomp::kMuff, vn::Stomp::kRat, vn::Stomp::kOpMuff, vn::Stomp::kKlon,
                  vn::Stomp::kFace})
        b->Arg(c);
}

// range(0): the circuit index.
void BM_StompCircuit(benchmark::State& state) {
    auto p = makePedal(state.range(0));
    std::vector<float> x(kBlock);
    for (int i = 0; i < kBlock; ++i) x[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.031f * static_cast<float>(i));
    for (auto _ : state) {
        float acc = 0.0f;
        for (float v : x) acc += p->process(v);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_StompCircuit)->Apply(everyCircuit);

// range(0): the circuit index. The twins as the chain runs them on a stereo bus, the right one on
// -0.5 times the left one's signal.
void BM_StompPair(benchmark::State& state) {
    auto left = makePedal(state.range(0)), right = makePedal(state.range(0));
    vn::bench::runFxBlocks(
        state, true, [](float v) { return v; },
        [&](float& l, float& r) { vn::Stomp::processPair(*left, *right, l, r); });
}
BENCHMARK(BM_StompPair)->Apply(everyCircuit);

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
