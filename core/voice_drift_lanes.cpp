// The drift walks of two voices stepped together: the shared and cutoff walks' counted steps of a
// pair of voices in four AVX2 lanes (the 64-bit hash and the one-pole as step() takes them, lane by
// lane), and the voice manager's pass that pairs the voices after a block.

#include "cpu_features.h"
#include "voice_manager.h"

namespace vn {

namespace {

#if VN_AVX_LANES
typedef unsigned long long U4 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));
typedef int I4 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));

[[gnu::target("avx2")]] void stepFourLanes(DriftWalk* const (&w)[4], std::uint32_t n) {
    U4 seedHigh, counter;
    V4 x, keep, gStep;
    for (int l = 0; l < 4; ++l) {
        seedHigh[l] = static_cast<unsigned long long>(w[l]->seed) << 32;
        counter[l] = w[l]->counter;
        x[l] = w[l]->x;
        keep[l] = w[l]->keep;
        gStep[l] = w[l]->gStep;
    }
    const U4 low32 = U4{} + 0xFFFFFFFFull;
    const V4 lo = V4{} - 1.0, hi = V4{} + 1.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // mix64((seed << 32) | counter), the counter wrapping in its 32 bits.
        U4 z = seedHigh | counter;
        counter = (counter + 1) & low32;
        z ^= z >> 30;
        z *= 0xbf58476d1ce4e5b9ull;
        z ^= z >> 27;
        z *= 0x94d049bb133111ebull;
        z ^= z >> 31;
        // (z >> 32) ^ 2^31 as a signed 32-bit integer: the low half of each lane.
        const I8 halves = reinterpret_cast<I8>((z >> 32) ^ 0x80000000ull);
        const I4 centred = __builtin_shufflevector(halves, halves, 0, 2, 4, 6);
        V4 v = keep * x + __builtin_convertvector(centred, V4) * gStep;
        v = v < lo ? lo : v;  // std::max(v, -1.0)
        x = hi < v ? hi : v;  // std::min(v, 1.0)
    }
    for (int l = 0; l < 4; ++l) {
        w[l]->x = x[l];
        w[l]->counter = static_cast<std::uint32_t>(counter[l]);
    }
}
#endif

}  // namespace

void DriftWalk::stepFour(DriftWalk* const (&w)[4], std::uint32_t n) {
#if VN_AVX_LANES
    if (cpu::kHasAvx2) {
        stepFourLanes(w, n);
        return;
    }
#endif
    stepBoth(*w[0], *w[1], n);
    stepBoth(*w[2], *w[3], n);
}

void VoiceManager::settleDriftWalks() {
    // Voices that counted as many steps (every voice that ticked the whole block) go in pairs.
    Voice* held = nullptr;
    for (const std::uint32_t idx : activeList_) {
        Voice& v = *voices_[idx];
        if (v.deferredWalkSteps_ == 0) continue;
        if (held == nullptr) {
            held = &v;
        } else if (held->deferredWalkSteps_ == v.deferredWalkSteps_) {
            Voice::settleDriftWalks(*held, v);
            held = nullptr;
        } else {
            held->settleDriftWalks();
            held = &v;
        }
    }
    if (held != nullptr) held->settleDriftWalks();
}

}  // namespace vn
