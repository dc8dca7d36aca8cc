#pragma once
// The bus heads' parameters and the chain's output trim, in the order the application pass writes
// them at the end of its effect sections. Both heads take every value. The warmth redesigns a
// head's saturation stages only on a change; its block-rate destination also moves the warmth of
// every voice's mixer, which the pass sets with the voices' own settings.

#include "fx/binding.h"
#include "voice_manager.h"

namespace vn::fx_binding {

// What the rows reach: the chain with its two heads, and the voices that follow the modulated
// warmth (null in the pass).
struct BusHeads {
    FxChain& chain;
    VoiceManager* voices = nullptr;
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
    if (b.voices == nullptr) return;
    // The first voice works the stage out; the others take its settings.
    const Mixer* first = nullptr;
    b.voices->forEachVoice([v, &first](Voice& voice) {
        if (first == nullptr) {
            voice.mixer_.setWarmth(v);
            first = &voice.mixer_;
        } else {
            voice.mixer_.takeWarmth(*first);
        }
    });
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
