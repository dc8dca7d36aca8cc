#pragma once
// The bus heads' parameters and the chain's output trim, in the order the application pass writes
// them at the end of its effect sections. Both heads take every value. The warmth redesigns a
// head's saturation stages only on a change; its block-rate destination also moves the warmth of
// every voice's mixer, which the engine passes on from the value the row wrote (the pass sets the
// mixers with the voices' own settings).

#include <optional>

#include "fx/binding.h"
#include "fx/chain.h"

namespace vn::fx_binding {

// What the rows reach: the chain with its two heads; and the warmth the row last wrote, as it came,
// for the engine to pass on to the voices' mixers.
struct BusHeads {
    FxChain& chain;
    std::optional<float> warmth = std::nullopt;
};

namespace bus_head_setters {
inline void air(BusHeads& b, float v) {
    for (Character* h : {&b.chain.headA_, &b.chain.headB_}) h->setAir(v);
}

// The heads take the warmth limited to 0..1; the voices' mixers take it as it is and clamp it.
inline void warmth(BusHeads& b, float v) {
    const float w = apply_detail::limit(v, 0.0f, 1.0f);
    Character& a = b.chain.headA_;
    if (apply_detail::store(a.warmth_, w)) a.updateWarmth();
    if (apply_detail::store(b.chain.headB_.warmth_, w)) b.chain.headB_.takeWarmth(a);  // bus B's head is bus A's
    b.warmth = v;
}

inline void width(BusHeads& b, float v) {
    for (Character* h : {&b.chain.headA_, &b.chain.headB_}) h->width_ = v;
}

inline void output(BusHeads& b, float v) { b.chain.fxOut_ = v; }
}  // namespace bus_head_setters

inline constexpr auto kBusHeadBindings = [] {
    using namespace bus_head_setters;
    return table<BusHeads>(Reach::One, {
        {&ParamIndex::characterAir, air, add(D::CharacterAir)},
        {&ParamIndex::characterWarmth, warmth, add(D::CharacterWarmth)},
        {&ParamIndex::characterWidth, width, add(D::CharacterWidth), Range{0.0f, 1.0f}},
        {&ParamIndex::fxOut, output, add(D::FxOut), Range{0.0f, 4.0f}},
    });
}();

}  // namespace vn::fx_binding
