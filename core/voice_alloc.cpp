// Polyphonic allocation: note-on with its stack, note-off, the sustain pedal with re-pedal, the
// voice budget, and the choice of the voice to steal or to reuse.

#include <algorithm>

#include "voice_alloc_detail.h"
#include "voice_manager.h"

namespace vn {

using alloc_detail::contains;
using alloc_detail::removeAll;
using alloc_detail::removeFirst;

namespace {

// Upper bound for both budget() and perNote(), however large the poly setting or the voice pool
// is.
constexpr std::int32_t kMaxBudget = 32;
constexpr std::int32_t kKeyCount = 128;

// Guards the per-key arrays indexed in noteOn; a note outside 0..127 skips those writes but still
// goes on to allocation.
bool inKeyRange(int note) { return note >= 0 && note < kKeyCount; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Derived quantities and counts.
// ---------------------------------------------------------------------------------------------

std::int32_t VoiceManager::budget() const { return std::min({std::max(1, poly_), poolSize_, kMaxBudget}); }

// Voices one note may take: the stack size, cut to the voice budget. Poly 4 with a stack of 8
// gives 4, so a single note can't ask for more than the whole budget.
std::int32_t VoiceManager::perNote() const {
    return std::min({std::max(1, poly_), poolSize_, stack_, kMaxBudget});
}

// Releasing voices tolerated before the oldest is taken over, kept at least one below poly. Poly 8
// with releasePoly_ 3 gives 3; poly 1 gives 0, so then a single releasing voice already counts as
// excess.
std::int32_t VoiceManager::releaseLimit() const { return std::min(std::max(1, poly_) - 1, releasePoly_); }

// Duo falls back to poly while MPE is active. noteOn and noteOff both branch on this value rather
// than on voiceMode_, so use it for any new mode test.
std::uint16_t VoiceManager::effectiveMode() const {
    return (voiceMode_ == kDuo && mpeActive_ != 0) ? static_cast<std::uint16_t>(kPoly) : voiceMode_;
}

// Gated and busy are separate counts: a voice that is busy but not gated is in its release, so it
// weighs on countBusy() but not here.
std::int32_t VoiceManager::countGated() const {
    std::int32_t n = 0;
    for (const auto& v : voices_) n += isGated(*v) ? 1 : 0;
    return n;
}

std::int32_t VoiceManager::countBusy() const {
    std::int32_t n = 0;
    for (const auto& v : voices_) n += isBusy(*v) ? 1 : 0;
    return n;
}

bool VoiceManager::noteIsGated(int note) const {
    for (const auto& v : voices_)
        if (v->note_ == note && isGated(*v)) return true;
    return false;
}

// A releasing voice counts as not held even when its key is down again, since the key now belongs
// to newer voices. An idle voice is judged by its last note, so callers test busy or gated first.
bool VoiceManager::voiceKeyHeld(const Voice& v) const {
    if (isBusy(v) && !isGated(v)) return false;  // releasing
    return contains(heldKeys_, v.note_);
}

// Releases the note's whole stack, on whatever channel. The stealing loops read a return of 0 as
// no progress and stop.
std::int32_t VoiceManager::releaseNoteVoices(int note) {
    std::int32_t released = 0;
    for (auto& v : voices_) {
        if (v->note_ != note || !isGated(*v)) continue;
        v->noteOff();
        ++released;
    }
    return released;
}

// Releases the note and forgets it as pedal-sustained. noteOff adds a note to pedalNotes_ only if
// it is missing, so removing one entry is enough.
void VoiceManager::gateNoteVoices(int note) {
    releaseNoteVoices(note);
    removeFirst(pedalNotes_, note);
}

// Offset in semitones for one stack slot. With count 4, slots 0 to 3 get -0.05, -0.017, 0.017 and
// 0.05; a count below 2 returns early, which also avoids dividing by zero.
double VoiceManager::stackDetune(int slot, int count) const {
    // The mask wraps the slot over eight custom tunings, so slot 8 uses entry 0 again.
    if (customStackTune_ != 0) return stackTunes_[static_cast<std::size_t>(slot) & 7u];
    if (count < 2) return 0.0;
    // Evenly over 10 cents, centred on the note.
    return (static_cast<double>(std::min(slot, count - 1)) / (count - 1) - 0.5) * 0.1;
}

// Overwrites what the voice kept from its previous note; a channel outside 0..15 is stored as -1,
// meaning none.
void VoiceManager::tagVoice(Voice& v, float spread) const {
    v.mpeChannel_ = (currentChannel_ >= 0 && currentChannel_ < 16) ? currentChannel_ : -1;
    v.expressionFrozen_ = 0;
    v.alternate_ = alternate_;
    v.noteSpread_ = spread;
}

void VoiceManager::startVoice(Voice& v, int note, float velocity, double detune) {
    readyVoice(v);  // a voice a quality change left at the old factor
    // Each voice start takes its own rising id, even within one stack. Age comparisons when
    // stealing and the leader choice depend on this order.
    const std::uint64_t id = nextNoteId_++;
    if (isBusy(v))
        v.stealTo(note, velocity, detune, id);  // handed over without passing through idle
    else
        v.noteOn(note, velocity, detune, id);
}

// Runs before the note event changes any voice, so the leader comes from the voices gated until
// then and is null if there are none. Every voice is told, idle ones too, because the one about to
// start isn't chosen yet.
void VoiceManager::armEnvTriggerContext(bool startsFromSilence) {
    Voice* leader = nullptr;
    for (auto& v : voices_) {
        // The newest gated note leads; among equal identities the later voice.
        if (isGated(*v) && (leader == nullptr || v->noteId_ >= leader->noteId_)) leader = v.get();
    }
    for (auto& v : voices_) {
        v->envTriggerFresh_ = startsFromSilence ? 1 : 0;
        v->envLeader_ = leader;
    }
}

// ---------------------------------------------------------------------------------------------
// Stealing.
// ---------------------------------------------------------------------------------------------

Voice* VoiceManager::selectVictimInClass(int note, bool gatedOnly, bool protectHeld) {
    // Class filter: callers first ask with protectHeld set, which spares voices whose key is down,
    // and ask again without it only when that finds nothing.
    const auto passes = [&](const Voice& v) {
        if (!isBusy(v)) return false;
        if (gatedOnly && !isGated(v)) return false;
        return !(protectHeld && voiceKeyHeld(v));
    };

    // LO keeps the lowest gated note, HI the highest.
    bool haveProtected = false;
    std::int32_t protectedNote = 0;
    if (stealPolicy_ == kStealLow || stealPolicy_ == kStealHigh) {
        for (const auto& vp : voices_) {
            const Voice& v = *vp;
            // With protectHeld, held keys are already spared, so the protected note is sought
            // among the rest. Under LO, with 40 held and 50 and 60 on the pedal, 50 is protected
            // and 60 can go.
            if (!isGated(v) || (protectHeld && voiceKeyHeld(v))) continue;
            const bool better = stealPolicy_ == kStealLow ? v.note_ < protectedNote : v.note_ > protectedNote;
            // The first candidate is accepted whatever its pitch; the initial 0 in protectedNote
            // would otherwise beat every note under LO.
            if (!haveProtected || better) {
                protectedNote = v.note_;
                haveProtected = true;
            }
        }
    }

    Voice* choice = nullptr;
    float choiceLevel = 0.0f;
    for (auto& vp : voices_) {
        Voice& v = *vp;
        // The note being started doesn't steal from itself here. enforceVoiceBudget passes -1,
        // which matches no key.
        if (!passes(v) || v.note_ == note) continue;
        // Only gated voices of the protected note are spared; its release tails may still be
        // taken.
        if (haveProtected && v.note_ == protectedNote && isGated(v)) continue;
        const bool have = choice != nullptr;
        const std::uint64_t choiceId = have ? choice->noteId_ : 0;
        // Quiet goes by the current envelope level; the other policies, LO and HI included, take
        // the oldest remaining voice.
        if (stealPolicy_ == kStealQuiet) {
            const auto level = static_cast<float>(v.env1_.output());
            if (alloc_detail::quieterThan(level, v.noteId_, have, choiceLevel, choiceId)) {
                choice = &v;
                choiceLevel = level;
            }
        } else if (alloc_detail::olderThan(v.noteId_, have, choiceId)) {
            choice = &v;
        }
    }
    if (choice != nullptr) return choice;

    // Nothing else to take: the oldest voice that passes the class filters, whatever its note.
    for (auto& vp : voices_) {
        Voice& v = *vp;
        if (passes(v) && alloc_detail::olderThan(v.noteId_, choice != nullptr, choice != nullptr ? choice->noteId_ : 0))
            choice = &v;
    }
    return choice;
}

// Counts the releasing voices and finds the oldest in one pass. With a limit of 3, a fourth one
// makes it return the oldest; at 3 it returns null.
Voice* VoiceManager::selectExcessReleasingVoice() {
    std::int32_t releasing = 0;
    Voice* oldest = nullptr;
    for (auto& vp : voices_) {
        Voice& v = *vp;
        if (!isBusy(v) || isGated(v)) continue;
        ++releasing;
        if (alloc_detail::olderThan(v.noteId_, oldest != nullptr, oldest != nullptr ? oldest->noteId_ : 0))
            oldest = &v;
    }
    return releasing > releaseLimit() ? oldest : nullptr;
}

// Brings the gated count down to the budget by releasing whole notes, so their tails still sound.
// With stack 2, budget 4 and 6 gated voices, one note goes.
void VoiceManager::enforceVoiceBudget() {
    if (divide_ != 0) {
        reconcileDivide();
        return;
    }
    const std::int32_t b = budget();
    // Each pass releases at least one gated voice, so the pool size bounds the passes.
    for (std::int32_t pass = 0; pass <= poolCount() && countGated() > b; ++pass) {
        // Notes sustained only by the pedal go first, keys still held only after them.
        Voice* victim = selectVictimInClass(-1, true, true);
        if (victim == nullptr) victim = selectVictimInClass(-1, true, false);
        if (victim == nullptr || releaseNoteVoices(victim->note_) == 0) break;
    }
}

// ---------------------------------------------------------------------------------------------
// Note-on, note-off and the pedal.
// ---------------------------------------------------------------------------------------------

void VoiceManager::noteOn(int note, float velocity) {
    if (inKeyRange(note)) {
        const auto k = static_cast<std::size_t>(note);
        if (currentChannel_ < 0) noteChannel_[k] = 0xFF;
        noteVelocity_[k] = velocity;
    }

    // Successive notes alternate outward around the pan position: with poly 8, 0.25, -0.25, 0.5,
    // -0.5, 0.75, -0.75, 1, -1, then again.
    alternate_ = alternate_ < 0.0f ? 1.0f : -1.0f;
    const std::uint64_t count = noteOnCount_++;
    float spread = 0.0f;
    if (poly_ >= 2) {
        const auto m = static_cast<std::int32_t>(count % static_cast<std::uint64_t>(poly_));
        // With an odd poly the last step has no mirror image: poly 3 gives 0.5, -0.5, 1. Poly 1
        // skips this and stays centred.
        spread = static_cast<float>((m >> 1) + 1) / static_cast<float>((poly_ + 1) >> 1);
        if ((m & 1) != 0) spread = -spread;
    }

    // Must precede the changes to heldKeys_ below, while the list still lacks the new key. Silence
    // here means no key held; pedal or release voices may still be sounding.
    armEnvTriggerContext(heldKeys_.empty());

    if (effectiveMode() != kPoly) {
        monoNoteOn(note, velocity);
        return;
    }

    // A new phrase under a held pedal cuts what the pedal was sustaining.
    if (sustain_ != 0 && repedal_ != 0 && heldKeys_.empty()) {
        for (auto& v : voices_)
            if (isBusy(*v) && contains(pedalNotes_, v->note_)) v->damp();
        pedalNotes_.clear();
    }

    if (keepHeldList_ == 0) {
        // Removing before the push_back keeps one entry per key and moves a re-struck key to the
        // end as the newest.
        removeAll(heldKeys_, note);
        gateNoteVoices(note);  // a re-struck key releases its old voices
        if (divide_ != 0) reconcileDivide();
        heldKeys_.push_back(note);
    }

    if (divide_ != 0) {
        reconcileDivide();
        return;
    }

    // With budget 8, stack 2 and 8 voices gated, 8 + 2 exceeds 8, so one two-voice note is
    // released and the new one fits.
    const std::int32_t per = perNote();
    const std::int32_t b = budget();

    // Whole notes are stolen before the new one starts.
    for (std::int32_t pass = 0; pass <= poolCount() && countGated() + per > b; ++pass) {
        Voice* victim = selectVictimInClass(note, true, true);
        if (victim == nullptr) victim = selectVictimInClass(note, true, false);
        if (victim == nullptr || releaseNoteVoices(victim->note_) == 0) break;
    }

    // Last resort, when no idle or suitable releasing voice was found: an excess tail, then any
    // busy voice whose key is up, then even a held one.
    const auto stealChain = [&]() -> Voice* {
        Voice* v = selectExcessReleasingVoice();
        if (v == nullptr) v = selectVictimInClass(note, false, true);
        if (v == nullptr) v = selectVictimInClass(note, false, false);
        return v;
    };
    const auto firstIdle = [&]() -> Voice* {
        for (auto& v : voices_)
            if (!isBusy(*v)) return v.get();
        return nullptr;
    };
    // The oldest releasing voice, optionally only of this note on this channel.
    const auto oldestReleasing = [&](bool sameNote) -> Voice* {
        Voice* oldest = nullptr;
        for (auto& vp : voices_) {
            Voice& v = *vp;
            if (!isBusy(v) || isGated(v)) continue;
            // The channel must match too, so the same key played on another MPE channel keeps its
            // tail.
            if (sameNote && (v.note_ != note || v.mpeChannel_ != currentChannel_)) continue;
            if (alloc_detail::olderThan(v.noteId_, oldest != nullptr, oldest != nullptr ? oldest->noteId_ : 0))
                oldest = &v;
        }
        return oldest;
    };

    for (std::int32_t i = 0; i < per; ++i) {
        Voice* v = nullptr;
        // Tails have their own allowance here: an idle voice is used without checking the budget,
        // but an excess tail is reused first.
        if (releasePoly_ > 0) {
            v = selectExcessReleasingVoice();
            if (v == nullptr) v = firstIdle();
        } else {
            // A fixed voice count: a re-struck note takes its own releasing voice back first.
            v = oldestReleasing(true);
            // Tails count against the budget in this branch. With b at 4, two gated and two
            // releasing voices, idle pool voices stay unused and the oldest tail is taken.
            if (v == nullptr && countBusy() < b) v = firstIdle();
            if (v == nullptr) v = oldestReleasing(false);
        }
        if (v == nullptr) v = stealChain();
        if (v == nullptr) return;  // nothing left to take: the remaining slots stay silent

        const bool phased = i > 0 && per > 1 && divide_ == 0 && customStackTune_ == 0;
        // Written for every slot, zero included, since a reused voice would otherwise keep the
        // phase of its former slot.
        v->stackPhase_ = phased ? Voice::stackPhaseForSlot(i) : 0.0;
        startVoice(*v, note, velocity, stackDetune(i, per));
        tagVoice(*v, spread);
        v->setStackIndex(i, per);
    }
}

void VoiceManager::noteOff(int note) {
    // The key going up is still in heldKeys_, so a size of 1 means it is the last one; this has to
    // run before the removal.
    armEnvTriggerContext(heldKeys_.size() <= 1);

    if (effectiveMode() != kPoly) {
        monoNoteOff(note);
        return;
    }

    removeAll(heldKeys_, note);
    if (sustain_ == 0) {
        gateNoteVoices(note);
    } else if (!contains(pedalNotes_, note)) {
        pedalNotes_.push_back(note);  // its voices keep sounding
    }
    if (divide_ != 0) reconcileDivide();
}

void VoiceManager::sustainPedal(bool down) {
    const bool wasDown = sustain_ != 0;
    sustain_ = down ? 1 : 0;
    // Only the change from down to up does any work; a repeated message of either kind stops here.
    if (!wasDown || down) return;
    for (auto& v : voices_)
        if (isGated(*v) && !contains(heldKeys_, v->note_)) v->noteOff();
    // Cleared once the voices without a held key are released, so no stale entry is left for the
    // re-pedal cut in noteOn.
    pedalNotes_.clear();
    if (heldKeys_.empty()) lastMonoNote_ = -1;
}

}  // namespace vn
