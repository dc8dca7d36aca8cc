#pragma once
// The chain's own parameters: each slot's bus and position, the master switch and the cabinets'
// room width, which the chain spreads across the two cabinets' rooms.

#include "fx/binding.h"
#include "fx/chain.h"

namespace vn::fx_binding {

namespace chain_setters {
// Bus B when the value rounds to 1, else bus A.
template <FxChain::SlotId Slot>
void bus(FxChain& c, float v) {
    c.slotBus_[static_cast<std::size_t>(Slot)] = apply_detail::roundHalf(v) == 1 ? 1 : 0;
}
inline void master(FxChain& c, float v) { c.masterOn_ = apply_detail::flag(v); }
}  // namespace chain_setters

// The buses and then the master switch. The ensemble (slot 7) runs in the modulation slot's place
// and has no bus of its own.
inline constexpr auto kBusBindings = [] {
    using namespace chain_setters;
    using C = FxChain;
    return table<FxChain>(Reach::One, {
        {&ParamIndex::stompFxBus, bus<C::kStomp>, kNoDestination},
        {&ParamIndex::ampFxBus, bus<C::kAmp>, kNoDestination},
        {&ParamIndex::cabFxBus, bus<C::kCab>, kNoDestination},
        {&ParamIndex::compFxBus, bus<C::kComp>, kNoDestination},
        {&ParamIndex::eqFxBus, bus<C::kEq>, kNoDestination},
        {&ParamIndex::wahFxBus, bus<C::kWah>, kNoDestination},
        {&ParamIndex::fatFxBus, bus<C::kFat>, kNoDestination},
        {&ParamIndex::tapeFxBus, bus<C::kTape>, kNoDestination},
        {&ParamIndex::plateFxBus, bus<C::kPlate>, kNoDestination},
        {&ParamIndex::modfxFxBus, bus<C::kModulationSlot>, kNoDestination},
        {&ParamIndex::fxOn, master, kNoDestination},
    });
}();

// The setter clamps and glides the rotation only on a change.
inline constexpr auto kRoomWidthBindings = table<FxChain>(Reach::One, {
    {&ParamIndex::cabRoomWidth, value<&FxChain::setRoomWidth>, kNoDestination},
});

// The walk order comes from all eleven positions at once, sorted (the pass's chain order), so the
// positions are listed by slot id rather than bound one setter each.
struct SlotPosition {
    FxChain::SlotId slot;
    std::int32_t ParamIndex::*param;
};

inline constexpr SlotPosition kSlotPositions[] = {
    {FxChain::kStomp, &ParamIndex::stompPos}, {FxChain::kAmp, &ParamIndex::ampPos},
    {FxChain::kCab, &ParamIndex::cabPos},     {FxChain::kComp, &ParamIndex::compPos},
    {FxChain::kEq, &ParamIndex::eqPos},       {FxChain::kWah, &ParamIndex::wahPos},
    {FxChain::kFat, &ParamIndex::fatPos},     {FxChain::kEnsembleSlot, &ParamIndex::ensPos},
    {FxChain::kTape, &ParamIndex::tapePos},   {FxChain::kPlate, &ParamIndex::platePos},
    {FxChain::kModulationSlot, &ParamIndex::modfxPos},
};
static_assert(std::size(kSlotPositions) == FxChain::kSlotCount);

}  // namespace vn::fx_binding
