// The modes that sound one note position: MONO retriggers at every note, LEGATO glides over a held
// note without retriggering, DUO plays the lowest held key with the highest as its second note.
// The stack still applies: the position sounds on perNote voices.

#include <algorithm>

#include "voice_alloc_detail.h"
#include "voice_manager.h"

namespace vn {

using alloc_detail::removeAll;

void VoiceManager::dropDuoNote(Voice& v) {
    v.duoActive_ = 0;
    v.duoGlide_.clear();
    v.duoNote_ = -1;
    v.duoFrac_ = 0.0;
    v.duoBaseHz_ = v.baseHz_;
    v.duoKeyPos_ = v.keyPos_;
    v.updatePitch();
}

std::int32_t VoiceManager::priorityKey(std::uint16_t priority) const {
    if (heldKeys_.empty()) return -1;
    if (priority == kLow) return *std::min_element(heldKeys_.begin(), heldKeys_.end());  // the first of equal ones
    if (priority == kHigh) return *std::max_element(heldKeys_.begin(), heldKeys_.end());
    return heldKeys_.back();
}

void VoiceManager::monoNoteOn(int note, float velocity) {
    const bool wasHeld = !heldKeys_.empty();
    removeAll(heldKeys_, note);
    heldKeys_.push_back(note);

    const std::uint16_t mode = effectiveMode();
    if (mode == kDuo) {
        monoAssign(priorityKey(kLow), velocity, !wasHeld, wasHeld, false);
        return;
    }

    const std::int32_t target = priorityKey(notePriority_);
    const bool retrigger = mode == kMono || !wasHeld;
    if (target == note) {
        monoAssign(target, velocity, retrigger, wasHeld, false);
        return;
    }
    // The sounding note keeps priority; the new key is only remembered. With nothing gated (the
    // phrase was sustained by the pedal or has ended) the winning key sounds with this velocity.
    if (countGated() > 0) return;
    monoAssign(target, velocity, retrigger, wasHeld, false);
}

void VoiceManager::monoNoteOff(int note) {
    removeAll(heldKeys_, note);

    if (heldKeys_.empty()) {
        if (sustain_ != 0) return;  // the pedal sustains the voices
        for (auto& v : voices_)
            if (isGated(*v)) v->noteOff();
        lastMonoNote_ = -1;
        return;
    }

    const std::uint16_t mode = effectiveMode();
    std::int32_t target = 0;
    if (mode == kDuo) {
        target = priorityKey(kLow);
    } else {
        target = priorityKey(notePriority_);
        if (target == lastMonoNote_) return;  // the released key was not the sounding one
    }

    // Fall back to the remaining key with the channel and velocity it arrived with.
    const bool stored = target >= 0 && target < 128;
    const std::int32_t savedChannel = currentChannel_;
    currentChannel_ = -1;
    if (mpeActive_ != 0 && stored) {
        const std::uint8_t ch = noteChannel_[static_cast<std::size_t>(target)];
        currentChannel_ = ch == 0xFF ? -1 : ch;
    }
    const float velocity = stored ? noteVelocity_[static_cast<std::size_t>(target)] : 1.0f;
    monoAssign(target, velocity, mode == kMono, true, mode == kMono);
    currentChannel_ = savedChannel;
}

void VoiceManager::monoAssign(int note, float velocity, bool retrigger, bool legato, bool fromRelease) {
    const bool duo = effectiveMode() == kDuo;
    const std::int32_t high = (duo && !heldKeys_.empty()) ? priorityKey(kHigh) : note;
    const std::int32_t per = perNote();
    const float level = std::clamp(velocity, 0.0f, 1.0f);

    const auto retriggerVoice = [&](Voice& v, bool hard) {
        v.velocity_ = level;
        v.applyVelocity(level);
        v.gateEnvsOn(hard);
        v.ramp1_.trigger();  // the retrigger mark: ramp 1 restarts with the envelopes
    };

    if (countGated() > 0) {
        // The voices of the phrase move to the note in place.
        std::int32_t j = 0;
        for (auto& vp : voices_) {
            Voice& v = *vp;
            if (!isGated(v)) continue;
            const double detune = stackDetune(j, per);
            ++j;
            v.captureGlide(v.glide_, v.baseHz_, note, detune, legato);
            v.setPitch(note, detune);
            tagVoice(v, 0.0f);
            if (duo)
                v.setDuoHighNote(high, detune, legato);
            else
                dropDuoNote(v);
            if (retrigger) retriggerVoice(v, fromRelease);
        }
        lastMonoNote_ = note;
        return;
    }

    // A new phrase: perNote voices start the note.
    const auto oldestReleasing = [&]() -> Voice* {
        Voice* oldest = nullptr;
        for (auto& vp : voices_) {
            Voice& v = *vp;
            if (isBusy(v) && !isGated(v) && (oldest == nullptr || v.noteId_ < oldest->noteId_)) oldest = &v;
        }
        return oldest;
    };
    const auto firstIdle = [&]() -> Voice* {
        for (auto& v : voices_)
            if (!isBusy(*v)) return v.get();
        return nullptr;
    };

    for (std::int32_t i = 0; i < per; ++i) {
        // The phrase's own previous voices first, so a new phrase picks up where the last one ends.
        Voice* v = duo ? selectExcessReleasingVoice() : oldestReleasing();
        if (v == nullptr) v = firstIdle();
        if (v == nullptr) v = selectExcessReleasingVoice();
        if (v == nullptr) v = selectVictimInClass(note, false, true);
        if (v == nullptr) v = selectVictimInClass(note, false, false);
        if (v == nullptr) break;

        const double detune = stackDetune(i, per);
        const bool phased = i > 0 && per > 1 && divide_ == 0 && customStackTune_ == 0;
        v->stackPhase_ = phased ? Voice::stackPhaseForSlot(i) : 0.0;
        startVoice(*v, note, velocity, detune);
        if (fromRelease) retriggerVoice(*v, true);
        tagVoice(*v, 0.0f);
        v->setStackIndex(i, per);
        if (duo)
            v->setDuoHighNote(high, detune, false);
        else
            dropDuoNote(*v);
    }
    lastMonoNote_ = note;
}

}  // namespace vn
