// The assembled voice: one compiled run of its full graph, an audio-jack recompile, the source
// refresh with route sums, the pitch update and the drift walks; the whole voice sample on a held
// note, a note-on and a dormancy refresh.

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

// A voice on a held note at 96 kHz as the default parameters leave it: oscillator 1 (SAW) at full
// level, resonance 0.6, 2 octaves of Env 2 on the cutoff, output 1 at 1. range(0) = 1 runs the
// dormancy refresh first, so the silent oscillators, the noise and filter slot 2 sleep.
std::unique_ptr<vn::Voice> heldNoteVoice(bool dormancy) {
    auto v = std::make_unique<vn::Voice>();
    v->prepare(vn::Context{96000.0, 1, 2});
    v->oscLevelBase_[0] = 1.0f;
    v->mixer_.gain_[0] = 1.0f;
    v->filter1_.bank_.setCutoff(1200.0);
    v->filter1_.bank_.setResonance(0.6f);
    v->resoBase_[0] = v->resoBase_[1] = 0.6f;
    v->envToCutoffBase_[0] = v->envToCutoffBase_[1] = 2.0f;
    v->envDepth1_.depth_ = v->envDepth2_.depth_ = 2.0f;
    v->velEnvLevel_[0] = 1.0f;
    v->setOutLevel(0, 1.0f);
    if (dormancy) v->refreshGraphDormancy();
    v->noteOn(57, 0.8f, 0.0, 1);
    return v;
}

void BM_VoiceTickHeldNote(benchmark::State& state) {
    auto v = heldNoteVoice(state.range(0) != 0);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kBlock; ++i) sum += v->tick();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_VoiceTickHeldNote)->Arg(0)->Arg(1);

// The same note with four per-voice routes (cutoff, width, resonance, LFO 2 rate) and Drift.
void BM_VoiceTickModulated(benchmark::State& state) {
    auto v = heldNoteVoice(true);
    vn::ModMatrix m;
    m.place(0, 0, 1.0f);    // LFO 1 -> Cutoff
    m.place(2, 1, 0.2f);    // Env 2 -> Osc 1 PW
    m.place(20, 15, 1.0f);  // LFO 2 -> Reso
    m.place(3, 61, 1.0f);   // Velocity -> LFO 2 rate
    v->matrix_ = &m;
    v->resetModDestinations();
    v->drift_ = 10.0f;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kBlock; ++i) sum += v->tick();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_VoiceTickModulated);

// A note-on: every node reset (both banks of both filter slots), pitch, phases and envelopes.
void BM_VoiceNoteOn(benchmark::State& state) {
    auto v = heldNoteVoice(true);
    std::uint64_t id = 1;
    for (auto _ : state) {
        v->noteOn(57, 0.8f, 0.0, ++id);
        benchmark::DoNotOptimize(v->osc_[0].hz_);
    }
}
BENCHMARK(BM_VoiceNoteOn);

// The dormancy refresh as the voice manager calls it once per block: nothing changed.
void BM_VoiceDormancyRefresh(benchmark::State& state) {
    auto v = heldNoteVoice(true);
    v->refreshGraphDormancy();
    for (auto _ : state) benchmark::DoNotOptimize(v->refreshGraphDormancy());
}
BENCHMARK(BM_VoiceDormancyRefresh);

}  // namespace
