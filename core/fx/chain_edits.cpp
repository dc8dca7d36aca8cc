// The edit fade's bookkeeping: which slots a block's edits switch, which must move, when the new
// place is taken, and each slot's weight per sample. A reorder alone is a crossfade between the two
// orders on copies of the moved effects (chain_reorder.h); where no copy can be taken, or switches
// or buses change with it, a move is made of the two switch fades around it: out at the old place,
// in at the new one, while every slot that keeps its place sounds on.

#include <algorithm>

#include "fx/chain.h"

namespace vn {

namespace {

constexpr unsigned bit(int id) { return 1u << id; }

// The slots whose right channel is brought up to its left one by running beside it.
constexpr unsigned kWarmedSlots = bit(FxChain::kCab) | bit(FxChain::kComp) | bit(FxChain::kWah) | bit(FxChain::kFat);

// The ids of a walk order that pass the filter, in walk order; returns how many.
template <class Keep>
int subsequence(const int* order, Keep keep, int* out) {
    int n = 0;
    for (int p = 0; p < FxChain::kSlotCount; ++p)
        if (keep(order[p])) out[n++] = order[p];
    return n;
}

// The ids of the longest subsequence two orders of the same slots share: those can stay where they
// are while the others move. Of equally long ones, the one that keeps the later slots of b.
unsigned commonOrder(const int* a, int na, const int* b, int nb) {
    constexpr int kMax = FxChain::kSlotCount + 1;
    std::uint8_t len[kMax][kMax] = {};
    for (int i = na - 1; i >= 0; --i)
        for (int j = nb - 1; j >= 0; --j)
            len[i][j] = a[i] == b[j] ? static_cast<std::uint8_t>(len[i + 1][j + 1] + 1)
                                     : std::max(len[i + 1][j], len[i][j + 1]);
    unsigned kept = 0;
    for (int i = 0, j = 0; i < na && j < nb;) {
        if (a[i] == b[j]) {
            kept |= bit(a[i]);
            ++i;
            ++j;
        } else if (len[i + 1][j] >= len[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return kept;
}

}  // namespace

bool FxChain::slotOn(int id) const {
    switch (id) {
        case kStomp: return stomp_.bypass_ == 0;
        case kAmp: return amp_.bypass_ == 0;
        case kCab: return cab_.bypass_ == 0;
        case kComp: return comp_.bypassed_ == 0;
        case kEq: return eq_.bypassed_ == 0;
        case kWah: return wah_.bypass_ == 0;
        case kFat: return fat_.bypass_ == 0;
        case kEnsembleSlot: return false;  // retired: passes whatever its flag says
        case kTape: return tape_.bypass_ == 0;
        case kPlate: return plate_.bypassed_ == 0;
        default: return modulation_.bypassed_ == 0;
    }
}

std::array<std::uint8_t*, 3> FxChain::switchBytes(int id) {
    switch (id) {
        case kStomp: return {&stomp_.bypass_, &stompRight_.bypass_, nullptr};
        case kAmp: return {&amp_.bypass_, &ampRight_.bypass_, nullptr};
        case kCab: return {&cab_.bypass_, &cabRight_.bypass_, nullptr};
        case kComp: return {&comp_.bypassed_, nullptr, nullptr};
        case kEq: return {&eq_.bypassed_, &eqRight_.bypassed_, nullptr};
        case kWah: return {&wah_.bypass_, nullptr, nullptr};
        case kFat: return {&fat_.bypass_, nullptr, nullptr};
        case kEnsembleSlot: return {nullptr, nullptr, nullptr};
        case kTape: return {&tape_.bypass_, nullptr, nullptr};
        case kPlate: return {&plate_.bypassed_, nullptr, nullptr};
        default:
            // In ENSEMBLE mode the ensemble sounds in this slot under the same switch.
            return {&modulation_.bypassed_, nullptr,
                    modulation_.mode_ == Modulation::kEnsemble ? &ensemble_.bypassed_ : nullptr};
    }
}

unsigned FxChain::switchMask() const {
    unsigned mask = 0;
    for (int id = 0; id < kSlotCount; ++id)
        if (slotOn(id)) mask |= bit(id);
    return mask;
}

void FxChain::followEdits() {
    // Only a new edit is weighed: the fade's course follows from when each edit arrived, not from
    // how the blocks after it are cut.
    const unsigned on = switchMask();
    const bool edited = on != seenOn_ || order_ != seenOrder_ || slotBus_ != seenBus_;
    const bool unheard = asleep_ || (!masterOn_ && rampPos_ == 0);
    // A reorder crossfade runs to its end first; what arrives meanwhile is taken up then.
    if (reorder_.running() && !unheard) return;
    const bool switchesKept = on == seenOn_;
    seenOn_ = on;
    seenOrder_ = order_;
    seenBus_ = slotBus_;
    if (unheard) {
        // Taken once: a second snap with nothing edited since would change nothing.
        if (edited || !snapped_) snapEdits();
        snapped_ = true;
        return;
    }
    snapped_ = false;
    if (!edited) return;
    if (startReorder(switchesKept)) return;
    if (!fading_) twinsBehind_ = 0;  // learnt afresh from the fade's first sample
    if (fadeOrder_ == order_ && fadeBus_ == slotBus_) {
        // Nothing to move, or an edit taken back before its move.
        movedSlots_ = warmSlots_ = 0;
        installIn_ = 0;
    } else {
        movedSlots_ = movedSlots();
        // A right channel that starts in the middle of a sound continues from its left one: the
        // pedal, amplifier and equaliser take their left object's state and the cabinet its
        // convolution's on the first sample they walk on a pair (continueTwin); the others, and
        // the cabinet's stages after its convolution, run their pair form for the fade's length
        // first. One sample in the old place at least shows which slots walk on a mono bus.
        const unsigned paired = newlyPaired();
        const unsigned warm = paired & ~movedSlots_ & kWarmedSlots;
        std::int32_t wait = (warm & ~warmSlots_) != 0 ? rampLength_ : paired != 0 ? 1 : 0;
        for (int id = 0; id < kSlotCount; ++id)
            if ((movedSlots_ & bit(id)) != 0) wait = std::max(wait, fadePos_[static_cast<std::size_t>(id)]);
        warmSlots_ = warm;
        installIn_ = std::max(installIn_, wait);
        if (installIn_ == 0) installEdits();
    }
    aimFades();
}

bool FxChain::editsWaiting() const {
    return switchMask() != seenOn_ || order_ != seenOrder_ || slotBus_ != seenBus_;
}

bool FxChain::startReorder(bool switchesKept) {
    if (fading_ || !switchesKept || slotBus_ != fadeBus_ || order_ == fadeOrder_) return false;
    // A right channel that starts in the middle of a sound continues from its left one. The
    // compressor, wah and fat pair forms, and a cabinet's stages after its convolution, have no
    // such copy: they warm up through the edit fade.
    const unsigned paired = newlyPaired();
    constexpr unsigned kWarmedPairs = bit(kComp) | bit(kWah) | bit(kFat);
    if ((paired & kWarmedPairs) != 0 || ((paired & bit(kCab)) != 0 && cab_.extrasOn_ != 0)) return false;
    if (!reorder_.start(*this, fadeOrder_, order_, rampLength_ / 2, 2 * rampLength_)) return false;
    if ((paired & bit(kCab)) != 0 && !cabRight_.followConvolution(cab_)) {
        reorder_.stop();
        return false;
    }
    for (const int id : {kStomp, kAmp, kEq})
        if ((paired & bit(id)) != 0) continueTwin(id);
    // The new order is walked at once, every slot heard in full: the copies carry the old one.
    fadeOrder_ = order_;
    movedSlots_ = warmSlots_ = 0;
    installIn_ = 0;
    collapsing_ = 0;
    collapseLeft_ = 0;
    twinsBehind_ = 0;
    aimFades();
    fading_ = true;
    return true;
}

// The mono-family slots that sound and walk on a mono bus now, on a pair at the new place.
unsigned FxChain::newlyPaired() const {
    unsigned mask = pairedSlots(order_.data(), slotBus_.data()) & ~pairedSlots(fadeOrder_.data(), fadeBus_.data());
    for (int id = 0; id < kMonoSlots; ++id)
        if ((mask & bit(id)) != 0 && !sounding(id)) mask &= ~bit(id);
    return mask;
}

// Plain values, so the copies allocate nothing; the cabinet's history goes into the memory its
// prepare sized.
void FxChain::continueTwin(int id) {
    switch (id) {
        case kStomp: stompRight_ = stomp_; return;
        case kAmp: ampRight_ = amp_; return;
        case kCab: cabRight_.followConvolution(cab_); return;
        case kEq: eqRight_ = eq_; return;
        default: return;  // warmed instead
    }
}

// Nothing of the walk is heard: the walks take the edits as they are.
void FxChain::snapEdits() {
    reorder_.stop();
    twinsBehind_ = 0;
    installEdits();
    collapsing_ = 0;
    collapseLeft_ = 0;
    fadePos_ = fadeTarget_;
    fading_ = false;
}

// The mono-family slots that sound and keep their place, walked on a pair until now and on a mono
// bus in the new walk. Their right channel has its own sound: jumping onto the left one would click,
// so it runs on beside the left (a collapse) until it has crossed onto it. A cabinet whose room
// makes the bus a pair in the new walk starts its own right channel there.
unsigned FxChain::collapsingSlots() const {
    unsigned mask = pairedSlots(fadeOrder_.data(), fadeBus_.data()) & ~pairedSlots(order_.data(), slotBus_.data());
    mask &= ~movedSlots_;
    if (cabRoomOn()) mask &= ~bit(kCab);
    for (int id = 0; id < kMonoSlots; ++id)
        if ((mask & bit(id)) != 0 && !sounding(id)) mask &= ~bit(id);
    return mask;
}

void FxChain::installEdits() {
    // Twins that sat out the fade's last sample and walk on a pair from the next one: the fade may
    // end here, so they take up from their left objects now.
    const unsigned starting = twinsBehind_ & pairedSlots(order_.data(), slotBus_.data());
    twinsBehind_ &= ~starting;
    for (int id = 0; id < kMonoSlots; ++id)
        if ((starting & bit(id)) != 0) continueTwin(id);
    // A collapse still running goes on for the slots that stay on a mono bus.
    const unsigned fresh = collapsingSlots();
    collapsing_ = fresh | (collapseLeft_ > 0 ? collapsing_ & ~pairedSlots(order_.data(), slotBus_.data()) : 0);
    if (fresh != 0) collapseLeft_ = rampLength_;
    if (collapsing_ == 0) collapseLeft_ = 0;
    fadeOrder_ = order_;
    fadeBus_ = slotBus_;
    fadeUsesBusB_ = std::any_of(fadeBus_.begin(), fadeBus_.end(), [](std::uint8_t b) { return b != 0; });
    movedSlots_ = warmSlots_ = 0;
    installIn_ = 0;
    aimFades();
}

void FxChain::aimFades() {
    bool moving = installIn_ > 0 || collapseLeft_ > 0;
    for (int id = 0; id < kSlotCount; ++id) {
        const auto k = static_cast<std::size_t>(id);
        fadeTarget_[k] = slotOn(id) && (movedSlots_ & bit(id)) == 0 ? rampLength_ : 0;
        if (fadePos_[k] == 0 && fadeTarget_[k] > 0) startFromSilence(id);
        moving = moving || fadePos_[k] != fadeTarget_[k];
    }
    fading_ = moving;
}

// A slot that was silent starts to sound (switched on, moved to its new place, or set while
// nothing of the walk is heard): what it defers from its switch-off to then restarts now, while
// its weight is 0.
void FxChain::startFromSilence(int id) {
    if (id == kTape) tape_.startFromSilence();
}

void FxChain::advanceFades() {
    bool moving = false;
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        std::int32_t& pos = fadePos_[k];
        if (pos < fadeTarget_[k])
            ++pos;
        else if (pos > fadeTarget_[k])
            --pos;
        moving = moving || pos != fadeTarget_[k];
    }
    if (collapseLeft_ > 0 && --collapseLeft_ == 0) collapsing_ = 0;
    if (reorder_.running() && !reorder_.advance()) {
        // The new order plays alone; edits that waited for the crossfade are taken up now.
        fading_ = moving;
        if (editsWaiting()) followEdits();
        return;
    }
    if (installIn_ > 0 && --installIn_ == 0) {
        installEdits();  // aims the moved slots at their switches again
        return;
    }
    fading_ = moving || installIn_ > 0 || collapseLeft_ > 0 || reorder_.running();
}

// The sounding slots that must move: those that change bus, and per bus those outside the longest
// run of slots the old and the new order share. Slots that are off and silent have no place to
// keep.
unsigned FxChain::movedSlots() const {
    unsigned moved = 0;
    for (int id = 0; id < kSlotCount; ++id) {
        const auto k = static_cast<std::size_t>(id);
        if (sounding(id) && fadeBus_[k] != slotBus_[k]) moved |= bit(id);
    }
    for (std::uint8_t b = 0; b < 2; ++b) {
        auto stays = [&](int id) {
            const auto k = static_cast<std::size_t>(id);
            return sounding(id) && fadeBus_[k] == b && slotBus_[k] == b;
        };
        int before[kSlotCount], after[kSlotCount];
        const int n = subsequence(fadeOrder_.data(), stays, before);
        subsequence(order_.data(), stays, after);
        const unsigned kept = commonOrder(before, n, after, n);
        for (int i = 0; i < n; ++i)
            if ((kept & bit(before[i])) == 0) moved |= bit(before[i]);
    }
    return moved;
}

// The mono-family slots that walk on a pair in this order: those after their bus's first stereo
// slot, or after a cabinet that widens it with its room.
unsigned FxChain::pairedSlots(const int* order, const std::uint8_t* bus) const {
    bool pair[2] = {false, false};
    unsigned mask = 0;
    for (int p = 0; p < kSlotCount; ++p) {
        const int id = order[p];
        bool& onPair = pair[bus[static_cast<std::size_t>(id)] != 0 ? 1 : 0];
        if (id >= kMonoSlots) {
            onPair = true;
            continue;
        }
        if (onPair) mask |= bit(id);
        if (id == kCab && cabRoomOn()) onPair = true;
    }
    return mask;
}

}  // namespace vn
