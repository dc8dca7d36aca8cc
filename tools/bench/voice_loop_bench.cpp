// The voice loop: the 243-tap decimator and interpolator on their own, and whole blocks with 1, 8
// and 64 sounding voices, mono and stereo, at factor 2.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kaiser_fir.h"
#include "voice_manager.h"

namespace {

constexpr int kBlock = 512;

vn::KaiserFir designedFir() {
    vn::KaiserFir f;
    f.design(vn::KaiserFir::kCutoff, vn::KaiserFir::kBeta);
    return f;
}

// One output sample per pair of oversampled samples: one 243-tap convolution.
void BM_KaiserFirDecimate(benchmark::State& state) {
    vn::KaiserFir f = designedFir();
    std::vector<float> x(2 * kBlock);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01f * static_cast<float>(i));
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) acc += f.decimate(x[2 * static_cast<std::size_t>(i)], x[2 * static_cast<std::size_t>(i) + 1]);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_KaiserFirDecimate);

// One host-rate sample in, two out: two convolutions.
void BM_KaiserFirInterpolate(benchmark::State& state) {
    vn::KaiserFir f = designedFir();
    for (auto _ : state) {
        float a = 0.0f, b = 0.0f, acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            f.interpolate(std::sin(0.01f * static_cast<float>(i)), a, b);
            acc += a + b;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_KaiserFirInterpolate);

// A pool at 48 kHz (factor 2) with the first `voices` voices holding a note (oscillator 1 through
// output 1, the default envelopes).
std::unique_ptr<vn::VoiceManager> playingPool(int voices) {
    auto vm = std::make_unique<vn::VoiceManager>();
    vm->prepare(48000.0);
    for (int i = 0; i < voices; ++i) {
        vn::Voice& v = vm->voice(i);
        v.oscLevelBase_[0] = 1.0f;
        v.mixer_.gain_[0] = 1.0f;
        v.setOutLevel(0, 1.0f);
        v.noteOn(40 + i, 1.0f, 0.0, static_cast<std::uint64_t>(i + 1));
    }
    return vm;
}

// range(0): sounding voices; range(1): 1 for a stereo block (spread voices), 0 for mono.
void BM_VoiceLoopBlock(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    const bool stereo = state.range(1) != 0;
    auto vm = playingPool(voices);
    if (stereo) vm->voiceSpread_ = 0.5f;
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        vm->renderImpl<2>(nullptr, left.data(), stereo ? right.data() : nullptr, kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_VoiceLoopBlock)->ArgsProduct({{1, 8, 64}, {0, 1}});

// Eight sounding voices with both filters in PARALLEL, LADDER then SVF; range(0): 1 for the grouped
// filter lanes (filter 1's and filter 2's calls each stepped four voices at a time), 0 for one voice
// at a time.
void BM_VoiceLoopFilter2Groups(benchmark::State& state) {
    auto vm = playingPool(8);
    vm->groupedFilterLanes_ = state.range(0) != 0 && vm->groupedFilterLanes_;
    for (int i = 0; i < 8; ++i) {
        vn::Voice& v = vm->voice(i);
        v.filterRouting_ = 2;
        v.applyFilterRouting();
        v.filter2_.bank_.setModel(vn::FilterBank::Model::SvfOta);
        v.filter2_.bank_.setCutoff(700.0);
        v.filter2_.bank_.setResonance(2.0f);
    }
    std::vector<float> left(kBlock);
    for (auto _ : state) {
        vm->renderImpl<2>(nullptr, left.data(), nullptr, kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_VoiceLoopFilter2Groups)->Arg(0)->Arg(1);

// The block-rate averages over 64 sounding voices with eight block-rate routes.
void BM_GlobalModulation(benchmark::State& state) {
    auto vm = playingPool(64);
    for (std::uint16_t k = 0; k < 8; ++k) vm->modMatrix().place(k, static_cast<std::uint16_t>(76 + k), 0.5f);
    for (auto _ : state) {
        vm->updateGlobalModulation();
        benchmark::DoNotOptimize(vm->globalModulation_.data());
    }
}
BENCHMARK(BM_GlobalModulation);

}  // namespace
