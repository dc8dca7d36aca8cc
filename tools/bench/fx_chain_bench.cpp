// The effects chain: the walks with every slot passing (the frame's own cost: heads, dispatch,
// boundary metering, the meter clock and window publication), the walks during an edit's fade and
// a reorder's crossfade, asleep, and the bus head's air, warmth and width on their own; the reader's frame with its
// spectrum.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "fx/chain.h"
#include "fx/character.h"

namespace {

constexpr int kBlock = 512;

std::vector<float> testSignal() {
    std::vector<float> x(kBlock);
    for (int i = 0; i < kBlock; ++i) x[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.031f * static_cast<float>(i));
    return x;
}

std::unique_ptr<vn::FxChain> awakeChain() {
    auto c = std::make_unique<vn::FxChain>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    c->prepare(ctx);
    c->setIdlePermitted(false);
    return c;
}

// One sample through walk 0 process, 1 mono in stereo out, 2 stereo, 3 two buses mono, 4 two
// buses stereo; returns the sum of the outputs.
float walkOnce(vn::FxChain& c, int walk, float v) {
    float l = 0.0f, r = 0.0f;
    switch (walk) {
        case 0: l = c.process(v); break;
        case 1: c.processStereo(v, l, r); break;
        case 2: c.processStereo(v, -v, l, r); break;
        case 3: l = c.processBusesMono(v, -v); break;
        default: c.processBusesStereo(v, -v, true, v, 0.0f, false, l, r); break;
    }
    return l + r;
}

// range(0): the walk, as walkOnce numbers them.
void BM_ChainWalk(benchmark::State& state) {
    const auto c = awakeChain();
    const std::vector<float> x = testSignal();
    const int walk = static_cast<int>(state.range(0));
    for (auto _ : state) {
        float acc = 0.0f;
        for (float v : x) acc += walkOnce(*c, walk, v);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ChainWalk)->DenseRange(0, 4);

// The walks while an edit fades, the equaliser and the compressor on (flat, resting): range(0) the
// walk as in BM_ChainWalk; range(1) 0 the equaliser switched off and on again block by block, 1
// the two swapped block by block (each block a fade out, the move and a fade in), so that every
// sample is in a fade; 2 no edit, the same chain outside a fade.
void BM_ChainWalkFading(benchmark::State& state) {
    const auto c = awakeChain();
    c->eq_.bypassed_ = c->eqRight_.bypassed_ = 0;
    c->comp_.bypassed_ = 0;
    c->setIdlePermitted(false);
    const std::vector<float> x = testSignal();
    const int walk = static_cast<int>(state.range(0));
    const int edit = static_cast<int>(state.range(1));
    std::array<int, vn::FxChain::kSlotCount> order = c->order_;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (edit == 1) {
            std::swap(order[4], order[5]);  // the compressor and the equaliser
            c->setOrder(order.data(), vn::FxChain::kSlotCount);
        } else if (edit == 0) {
            c->eq_.bypassed_ = c->eqRight_.bypassed_ = flip ? 1 : 0;
        }
        c->setIdlePermitted(false);
        float acc = 0.0f;
        for (float v : x) acc += walkOnce(*c, walk, v);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ChainWalkFading)->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {0, 1, 2}});

// A reorder while the pedal, amplifier, cabinet and reverb sound: range(0) the walk as in
// BM_ChainWalk; range(1) 0 the reverb moved to the front and back block by block (a block is
// shorter than the crossfade, so every sample runs both orders, and each crossfade starts by
// copying the effects it moves), 1 the same chain without edits.
void BM_ChainReorder(benchmark::State& state) {
    const auto c = awakeChain();
    c->stomp_.bypass_ = c->stompRight_.bypass_ = 0;
    c->amp_.bypass_ = c->ampRight_.bypass_ = 0;
    c->cab_.bypass_ = c->cabRight_.bypass_ = 0;
    c->plate_.bypassed_ = 0;
    c->setIdlePermitted(false);
    const std::vector<float> x = testSignal();
    const int walk = static_cast<int>(state.range(0));
    const bool edit = state.range(1) == 0;
    const std::array<int, vn::FxChain::kSlotCount> plain = c->order_;
    std::array<int, vn::FxChain::kSlotCount> front{};
    front[0] = vn::FxChain::kPlate;
    for (int p = 0, q = 1; p < vn::FxChain::kSlotCount; ++p)
        if (plain[static_cast<std::size_t>(p)] != vn::FxChain::kPlate) front[static_cast<std::size_t>(q++)] = plain[static_cast<std::size_t>(p)];
    bool flip = false;
    for (auto _ : state) {
        if (edit) {
            flip = !flip;
            c->setOrder((flip ? front : plain).data(), vn::FxChain::kSlotCount);
        }
        c->setIdlePermitted(false);
        float acc = 0.0f;
        for (float v : x) acc += walkOnce(*c, walk, v);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ChainReorder)->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {0, 1}});

// A sleeping chain: the ramp, the input test, the rest test, the silent steps and the meter clock.
void BM_ChainAsleep(benchmark::State& state) {
    const auto c = awakeChain();
    c->setIdlePermitted(true);
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            float l, r;
            c->processStereo(0.0f, 0.0f, l, r);
            acc += l;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ChainAsleep);

// range(0): 1 air, 2 warmth, 3 both; a stereo pair through processPair.
void BM_CharacterHead(benchmark::State& state) {
    auto h = std::make_unique<vn::Character>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    h->prepare(ctx);
    if ((state.range(0) & 1) != 0) h->setAir(0.7f);
    if ((state.range(0) & 2) != 0) {
        h->warmth_ = 0.7f;
        h->updateWarmth();
    }
    const std::vector<float> x = testSignal();
    for (auto _ : state) {
        float acc = 0.0f;
        for (float v : x) {
            float l = v, r = -v;
            h->processPair(l, r);
            acc += l + r;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_CharacterHead)->DenseRange(1, 3);

void BM_CharacterWidth(benchmark::State& state) {
    auto h = std::make_unique<vn::Character>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    h->prepare(ctx);
    h->width_ = 1.0f;
    const std::vector<float> x = testSignal();
    for (auto _ : state) {
        float acc = 0.0f;
        for (float v : x) {
            float l = v, r = 0.5f * v;
            h->processWidth(l, r);
            acc += l - r;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_CharacterWidth);

// The reader's side: one snapshot copied and expanded into the frame, spectrum included.
void BM_MeterFrame(benchmark::State& state) {
    const auto c = awakeChain();
    c->eq_.bypassed_ = 0;
    const std::vector<float> x = testSignal();
    for (int k = 0; k < 4; ++k)
        for (float v : x) c->process(v);
    auto snapshot = std::make_unique<vn::FxMeters::Snapshot>();
    std::vector<float> frame(vn::FxMeters::kFrameSize);
    for (auto _ : state) {
        c->meters_.read(*snapshot);
        vn::FxMeters::writeFrame(*snapshot, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_MeterFrame);

}  // namespace
