// The application pass's sections for the effects chain's frame and its studio slots: bus bytes and
// master switch, wah, saturation, compressor, the walk order, the bus heads and the output trim.
// Every value goes through the effect's own setter, which clamps it and does the costly follow-up
// only when the setting changed.

#include <utility>

#include "apply_conversions.h"
#include "engine.h"

namespace vn {

using apply_detail::flag;
using apply_detail::limit;
using apply_detail::roundClamped;
using apply_detail::roundHalf;

void Engine::applyFxBuses() {
    FxChain& fx = voices_.fx_;
    // The ensemble (slot 7) runs in the modulation slot's place and has no bus of its own.
    const std::pair<int, std::int32_t> buses[] = {
        {FxChain::kStomp, p_.stompFxBus}, {FxChain::kAmp, p_.ampFxBus},     {FxChain::kCab, p_.cabFxBus},
        {FxChain::kComp, p_.compFxBus},   {FxChain::kEq, p_.eqFxBus},       {FxChain::kWah, p_.wahFxBus},
        {FxChain::kFat, p_.fatFxBus},     {FxChain::kTape, p_.tapeFxBus},   {FxChain::kPlate, p_.plateFxBus},
        {FxChain::kModulationSlot, p_.modfxFxBus}};
    for (const auto& [id, param] : buses)
        fx.slotBus_[static_cast<std::size_t>(id)] = roundHalf(pv(param)) == 1 ? 1 : 0;
    fx.masterOn_ = flag(pv(p_.fxOn));
}

void Engine::applyWahParams() {
    Wah& w = voices_.fx_.wah_;
    w.bypass_ = flag(pv(p_.wahOn)) ? 0 : 1;
    // Mode, pedal and sensitivity each re-derive the treadle from the follower's present level.
    w.setMode(roundHalf(pv(p_.wahMode)));
    w.setPedal(pv(p_.wahPedal));
    w.setInput(pv(p_.wahInput));
    w.setSensitivity(pv(p_.wahSens));
    // The follower's coefficients are taken at the rate the follower runs at.
    w.setAttack(pv(p_.wahAttack));
    w.setRelease(pv(p_.wahRelease));
    w.setMix(pv(p_.wahMix));
    w.setLevel(pv(p_.wahLevel));
    w.setResponse(roundClamped(pv(p_.wahResponse), Wah::kLowpass, Wah::kHighpass));
    w.setResonance(pv(p_.wahReso));
    w.setSweepLowOct(pv(p_.wahSweepLow));
    w.setSweepHighOct(pv(p_.wahSweepHigh));
    w.setModel(static_cast<Wah::Model>(roundHalf(pv(p_.wahModel))));
}

void Engine::applyFatParams() {
    Fat& f = voices_.fx_.fat_;
    f.bypass_ = flag(pv(p_.fatOn)) ? 0 : 1;
    f.setMode(roundClamped(pv(p_.fatMode), Fat::kTape, Fat::kSquash));
    f.setDrive(pv(p_.fatDrive));
    f.setColor(pv(p_.fatColor));
    f.setShape(pv(p_.fatShape));
    f.setDensity(pv(p_.fatDensity));
    f.setTransient(pv(p_.fatTransient));
    f.setBody(pv(p_.fatBody));
    f.setMix(pv(p_.fatMix));
    f.setOutput(pv(p_.fatOut));
    f.setAutoGain(flag(pv(p_.fatAuto)));
}

void Engine::applyCompParams() {
    Comp& c = voices_.fx_.comp_;
    c.bypassed_ = flag(pv(p_.compOn)) ? 0 : 1;
    // The model keeps the low 16 bits of its rounded value; the setter maps 3 and above to VCA.
    c.setModel(static_cast<int>(static_cast<std::uint32_t>(roundHalf(pv(p_.compModel))) & 0xffffu));
    c.setThreshold(pv(p_.compThresh));
    c.setRatio(pv(p_.compRatio));
    c.setAttack(pv(p_.compAttack));
    c.setRelease(pv(p_.compRelease));
    c.setMakeup(pv(p_.compMakeup));
    c.setMix(pv(p_.compMix));
    c.setMultiband(flag(pv(p_.compMultiband)));
    c.setDepth(pv(p_.compMbDepth));
    c.setBandTrim(0, pv(p_.compMbLow));
    c.setBandTrim(1, pv(p_.compMbMid));
    c.setBandTrim(2, pv(p_.compMbHigh));
    c.setSat(pv(p_.compSat));
    c.setAutoMakeup(flag(pv(p_.compAutoMakeup)));
}

void Engine::applyChainOrder() {
    constexpr int n = FxChain::kSlotCount;
    const std::int32_t params[n] = {p_.stompPos, p_.ampPos, p_.cabPos,  p_.compPos,  p_.eqPos,  p_.wahPos,
                                    p_.fatPos,   p_.ensPos, p_.tapePos, p_.platePos, p_.modfxPos};
    float pos[n];
    int order[n];
    for (int id = 0; id < n; ++id) {
        pos[id] = pv(params[id]);
        order[id] = id;
    }
    // Insertion sort by position: an id moves left only past strictly greater positions, so equal
    // positions keep ascending ids.
    for (int i = 1; i < n; ++i) {
        const int id = order[i];
        int j = i;
        for (; j > 0 && pos[order[j - 1]] > pos[id]; --j) order[j] = order[j - 1];
        order[j] = id;
    }
    voices_.fx_.setOrder(order, n);
}

void Engine::applyBusHeadParams() {
    FxChain& fx = voices_.fx_;
    const float warmth = limit(pv(p_.characterWarmth), 0.0f, 1.0f);
    const float width = limit(pv(p_.characterWidth), 0.0f, 1.0f);
    for (Character* head : {&fx.headA_, &fx.headB_}) {
        head->setAir(pv(p_.characterAir));
        // The warmth stages are redesigned only on a change.
        if (apply_detail::store(head->warmth_, warmth)) head->updateWarmth();
        head->width_ = width;
    }
    fx.fxOut_ = limit(pv(p_.fxOut), 0.0f, 4.0f);
}

}  // namespace vn
