// Note allocation: a poly note-on that must steal a whole note in a full pool (each steal policy,
// single voices and stacks of 8), a legato move in the mono modes and divide's re-balancing.

#include <benchmark/benchmark.h>

#include <memory>

#include "voice_manager.h"

namespace {

// A prepared pool at 48 kHz whose budget of gated voices is full and whose other voices release,
// so that every further note-on steals. No time passes: the envelopes stay where the notes left
// them.
std::unique_ptr<vn::VoiceManager> fullPool(int poly, int stack, int policy) {
    auto vm = std::make_unique<vn::VoiceManager>();
    vm->prepare(48000.0);
    vm->poly_ = poly;
    vm->stack_ = stack;
    vm->stealPolicy_ = policy;
    vm->releasePoly_ = 32;
    for (int k = 0; k < 96; ++k) {
        vm->noteOn(16 + k, 0.8f);
        if (k < 64) vm->noteOff(16 + k);
    }
    return vm;
}

int nextKey(int& k) {
    k = (k + 7) % 96;
    return 16 + k;
}

// Args: steal policy (0 OLD, 1 QUIET, 2 LO, 3 HI), stack.
void BM_PolyNoteOnSteal(benchmark::State& state) {
    auto vm = fullPool(32, static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
    int k = 0;
    for (auto _ : state) {
        vm->noteOn(nextKey(k), 0.8f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PolyNoteOnSteal)->ArgsProduct({{0, 1, 2, 3}, {1, 8}});

// A key pressed and released under a held phrase: the legato move and the fall-back.
void BM_LegatoNoteOnOff(benchmark::State& state) {
    auto vm = fullPool(32, 1, 0);
    vm->voiceMode_ = vn::VoiceManager::kLegato;
    vm->noteOn(60, 0.8f);
    int k = 0;
    for (auto _ : state) {
        const int key = nextKey(k);
        vm->noteOn(key, 0.8f);
        vm->noteOff(key);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LegatoNoteOnOff);

// Divide with poly 32 and four keys changing: each note-on and note-off re-balances the budget.
void BM_DivideNoteOnOff(benchmark::State& state) {
    auto vm = std::make_unique<vn::VoiceManager>();
    vm->prepare(48000.0);
    vm->poly_ = 32;
    vm->divide_ = 1;
    for (const int key : {48, 55, 60}) vm->noteOn(key, 0.8f);
    int k = 0;
    for (auto _ : state) {
        const int key = 62 + nextKey(k) % 12;
        vm->noteOn(key, 0.8f);
        vm->noteOff(key);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DivideNoteOnOff);

}  // namespace
