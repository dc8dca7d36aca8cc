// The voice's per-sample modules: mixer with warmth, saturation stage, ring modulator, noise,
// and a compiled graph run with its recompile.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "graph.h"
#include "mixer.h"
#include "noise.h"
#include "ring_mod.h"
#include "sat_stage.h"
#include "small_nodes.h"
#include "vca.h"

namespace {

// At 96 kHz a block of 512 samples lasts about 5.3 ms. One benchmark iteration is one whole block,
// so SetItemsProcessed() multiplies the iterations by kBlock to report samples per second.
constexpr int kBlock = 512;
constexpr double kRate = 96000.0;

// A fixed-seed block of input, the same for every run.
std::array<float, kBlock> testBlock() {
    std::array<float, kBlock> x{};
    // A step of 0.037 rad gives a sine of about 565 Hz at 96 kHz, roughly three periods per block.
    // Its peak of 1.2 lies beyond full scale, so the modules are also driven above 1.0.
    for (int i = 0; i < kBlock; ++i) x[static_cast<std::size_t>(i)] = 1.2f * static_cast<float>(std::sin(0.037 * i));
    return x;
}

void BM_MixerTick(benchmark::State& state) {
    // The argument is a percentage because benchmark arguments are integers: 50 becomes a warmth
    // of 0.5.
    const float warmth = static_cast<float>(state.range(0)) / 100.0f;
    vn::Mixer m;
    m.prepare(vn::Context{kRate, 2, 2});
    for (float& g : m.gain_) g = 0.25f;
    m.setWarmth(warmth);
    const auto x = testBlock();
    float out = 0.0f;
    for (auto _ : state) {
        for (float v : x) {
            const float in[8] = {v, -v, 0.5f * v, v, 0.1f, 0.0f, 0.0f, 0.0f};
            m.tick(in, &out);
        }
        // Only the last sample of the block is kept alive here; without a use of `out` the
        // compiler could drop work whose result nobody reads.
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MixerTick)->Arg(0)->Arg(50)->Arg(100);

void BM_SatStage(benchmark::State& state) {
    vn::SatStage s;
    s.sampleRate_ = kRate;
    s.stages_ = static_cast<std::int32_t>(state.range(0));
    s.design(0.19, 9.0);
    s.knee_ = 1.1f;
    s.bias_ = 0.2f;
    s.emphDb_ = 6.0f;
    s.lpHz_ = 12000.0f;
    s.lpTrack_ = 0.3f;
    s.ceiling_ = 0.8f;
    // The settings above are plain field writes, so the coefficients are updated after the last of
    // them, and the state is reset before the first timed sample.
    s.updateCoeffs();
    s.reset();
    const auto x = testBlock();
    float out = 0.0f;
    for (auto _ : state) {
        for (float v : x) out = s.process(v);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_SatStage)->DenseRange(0, 2);

void BM_RingMod(benchmark::State& state) {
    vn::RingModT<2, true> r;
    r.prepare(vn::Context{kRate, 2, 2});
    r.setMode(static_cast<float>(state.range(0)));
    r.setMix(1.0f);
    const auto x = testBlock();
    float out = 0.0f;
    for (auto _ : state) {
        for (float v : x) {
            const float in[2] = {v, 0.7f};
            r.tick(in, &out);
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_RingMod)->Arg(0)->Arg(1);

void BM_Noise(benchmark::State& state) {
    vn::Noise n;
    n.type_ = static_cast<std::uint32_t>(state.range(0));
    n.level_ = 1.0f;
    n.prepare(vn::Context{kRate, 2, 2});
    float out = 0.0f;
    for (auto _ : state) {
        // The input pointer is null, so Noise::tick() must not read its inputs for any of the
        // types 0 to 3.
        for (int i = 0; i < kBlock; ++i) n.tick(nullptr, &out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Noise)->DenseRange(0, 3);

// Noise -> tap -> mixer -> VCA, with two value sources and a hop: a few nodes of a voice.
struct SmallVoiceGraph {
    // The graph is given the addresses of these members. They are declared before it and so
    // destroyed after it, and a copied struct would hold a graph that was set up with the first
    // object's nodes.
    vn::Noise noise;
    vn::Tap tap;
    vn::DriftSource osc, env;
    vn::Mixer mixer;
    vn::Vca vca;
    vn::FeedbackHop hop;
    vn::Graph graph;
    vn::CompiledGraph compiled;

    SmallVoiceGraph() {
        // The declarators run from left to right, so the nodes are added in this order, with the
        // tap second. BM_GraphRecompile addresses a node by the bare number 1, so reordering this
        // list can change which node it switches.
        const int nNoise = graph.addNode(&noise), nTap = graph.addNode(&tap), nOsc = graph.addNode(&osc),
                  nMixer = graph.addNode(&mixer), nEnv = graph.addNode(&env), nVca = graph.addNode(&vca),
                  nHop = graph.addNode(&hop);
        graph.connect(nNoise, 0, nTap, 0);
        graph.connect(nOsc, 0, nMixer, 0);
        graph.connect(nTap, 0, nMixer, 4);
        // The hop closes a loop from the VCA back into the mixer. The VCA is named as its source
        // below, not through connect().
        graph.connect(nHop, 0, nMixer, 5);
        graph.connect(nMixer, 0, nVca, 0);
        graph.connect(nEnv, 0, nVca, 1);
        graph.setOutput(nVca);
        graph.setHopRoot(0, nVca);
        hop.source_ = nVca;
        const vn::Context ctx{kRate, 2, 2};
        noise.prepare(ctx);
        mixer.prepare(ctx);
        noise.level_ = 0.1f;
        for (float& g : mixer.gain_) g = 0.5f;
        env.value_ = 0.8f;
        // Reserving and the first compile happen in the constructor, outside the timed loops, so
        // BM_GraphRecompile measures recompiles into an object that is already filled.
        graph.reserveFor(compiled);
        graph.recompileInto(compiled);
    }
};

void BM_CompiledGraphRun(benchmark::State& state) {
    SmallVoiceGraph v;
    const auto x = testBlock();
    for (auto _ : state) {
        for (float s : x) {
            // The order matters: the source value is set before the run that reads it, and the hop
            // is fed after the run, so the VCA's output reaches the mixer one sample later.
            v.osc.value_ = s;
            v.compiled.run();
            v.compiled.feedHops(&v.hop, 1);
        }
        benchmark::DoNotOptimize(v.compiled.mainOut());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_CompiledGraphRun);

void BM_GraphRecompile(benchmark::State& state) {
    SmallVoiceGraph v;
    bool pass = false;
    for (auto _ : state) {
        // The setting alternates between -1 and 0, starting with -1, so each recompile after the
        // first sees a different setting from the one before.
        v.graph.setPassThrough(1, pass ? 0 : -1);
        pass = !pass;
        v.graph.recompileInto(v.compiled);
        benchmark::DoNotOptimize(v.compiled.steps.data());
    }
}
BENCHMARK(BM_GraphRecompile);

}  // namespace
