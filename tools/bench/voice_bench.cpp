// The assembled voice: one compiled run of its full graph, an audio-jack recompile, the source
// refresh with route sums, the pitch update and the drift walks.

#include <benchmark/benchmark.h>

#include <memory>

#include "mod_matrix.h"
#include "voice.h"

namespace {

constexpr int kBlock = 512;

std::unique_ptr<vn::Voice> preparedVoice() {
    auto v = std::make_unique<vn::Voice>();
    v->prepare(vn::Context{96000.0, 2, 2});
    v->setPitch(57, 0.0);
    v->osc_[1].hz_ = 221.0;
    v->mixer_.gain_[0] = 0.5f;
    v->mixer_.gain_[1] = 0.5f;
    v->env1_.gate(false);
    v->env2_.gate(false);
    return v;
}

// Every node of the constructor's patch, 34 steps per sample.
void BM_VoiceGraphRun(benchmark::State& state) {
    auto v = preparedVoice();
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) v->compiled_.run();
        benchmark::DoNotOptimize(v->compiled_.mainOut());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_VoiceGraphRun);

// One audio-jack change: rewire, sync and output edges, filter routing and recompile.
void BM_VoiceAudioJackRecompile(benchmark::State& state) {
    auto v = preparedVoice();
    v->cableFeedback_ = 1;
    std::int32_t value = -1;
    for (auto _ : state) {
        value = value == -1 ? 5 : -1;  // FILT 2 into filter1_in through a hop, and back
        v->audioJack_[1] = value;
        v->patchesDirty_ = 1;
        benchmark::DoNotOptimize(v->applyAudioPatches());
    }
}
BENCHMARK(BM_VoiceAudioJackRecompile);

// The per-sample source refresh with state.range(0) per-voice routes (every source live).
void BM_VoiceModulation(benchmark::State& state) {
    auto v = preparedVoice();
    vn::ModMatrix m;
    for (int r = 0; r < state.range(0); ++r)
        m.place(static_cast<std::uint16_t>(r % 32), static_cast<std::uint16_t>(r % 42), 0.5f);
    v->matrix_ = &m;
    v->refreshRouteSourceMask();
    v->sourcesLive_ = 1;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) v->updateModulation();
        benchmark::DoNotOptimize(v->modDest_[0]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_VoiceModulation)->Arg(0)->Arg(8)->Arg(64);

// The pitch of four oscillators and three unified LFO rates.
void BM_VoiceUpdatePitch(benchmark::State& state) {
    auto v = preparedVoice();
    for (int k = 0; k < 3; ++k) v->lfoTuneUnified_[k] = 1;
    for (int k = 0; k < 4; ++k) v->oscTuneUnified_[k] = 1;
    double drift = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            drift = drift > 10.0 ? 0.0 : drift + 0.01;
            v->oscDriftCents_[0] = drift;
            v->updatePitch();
        }
        benchmark::DoNotOptimize(v->osc_[0].hz_);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_VoiceUpdatePitch);

// Drift walks at Drift 0 (the shared walk only) and at full Drift with the three LFO walks.
void BM_VoiceDriftWalks(benchmark::State& state) {
    auto v = preparedVoice();
    v->drift_ = static_cast<float>(state.range(0));
    v->filterDrift_ = 1.0f;
    for (auto& on : v->lfoDriftOn_) on = 1;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            v->stepDriftWalks();
            v->updateCutoffDrift();
        }
        benchmark::DoNotOptimize(v->driftCents_);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_VoiceDriftWalks)->Arg(0)->Arg(50);

}  // namespace
