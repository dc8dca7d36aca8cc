// The arpeggiator's time side: the sample clock that schedules step boundaries and gate closings,
// the plan of each step (notes, ratchets, rest by chance, tie and slide from the step sequencer),
// the event queue the engine drains, and the display record.

#include <algorithm>
#include <cmath>

#include "arpeggiator.h"

namespace vn {

namespace {

// Steps per beat of the rates 1/4, 1/8, 1/8T, 1/16, 1/16T, 1/32.
constexpr double kStepsPerBeat[6] = {1.0, 2.0, 3.0, 4.0, 6.0, 8.0};

}  // namespace

// Gives the length of step s in samples, as a fraction so the schedule can add up exactly. At
// 48000 Hz, tempo 120 and four steps per beat that is 48000 * 60 / 120 / 4 = 6000. A rate index
// outside the table counts as four steps per beat.
double Arpeggiator::stepSamples(std::uint64_t s) const {
    double length = 0.0;
    if (freeClock_) {
        length = sampleRate_ / freeHz_;
    } else {
        const double perBeat = (rateIndex_ >= 0 && rateIndex_ < 6) ? kStepsPerBeat[rateIndex_] : 4.0;
        length = sampleRate_ * 60.0 / tempo_ / perBeat;
    }
    // Swing lengthens the even steps and shortens the odd ones: each pair keeps its length.
    if (swing_ > 0.0f) {
        // With swing 0.5 and a 6000-sample step the shift is 1500: even steps last 7500, odd ones
        // 4500, and the pair still 12000.
        const double shift = static_cast<double>(swing_) * 0.5 * length;
        length += (s % 2 == 0) ? shift : -shift;
    }
    return length;
}

// ---- Schedule ----

void Arpeggiator::restartClock() {
    // Puts the first boundary at the present sample, so the next popEvent on an empty queue builds
    // step 0. The counters and random streams go back together: resetting just some of them would
    // make the figure differ from one restart to the next.
    cursor_ = 0;
    seqPosition_ = 0;
    reseed();
    lastRandom_ = -1;
    stepCounter_ = 0;
    ratchets_ = 1;
    ratchetIndex_ = 0;
    rest_ = tie_ = slide_ = false;
    displayIndex_ = 0;
    nextBoundaryTime_ = static_cast<double>(now_);
    nextBoundary_ = now_;
    // Notes from before the restart close at the same sample as the new first step.
    // materializeBoundary handles the gate first, so their note-offs precede the new note-ons,
    // unless that step ties or slides from them.
    if (gatedCount_ > 0) gateClose_ = now_;
}

void Arpeggiator::stopClock() {
    // Ends the steps but leaves the gate closing due now: the note-offs still come out through
    // popEvent, since materializeBoundary does not hold notes when no boundary is due.
    nextBoundaryTime_ = std::numeric_limits<double>::infinity();
    nextBoundary_ = kNever;
    if (gatedCount_ > 0) gateClose_ = now_;
}

std::int64_t Arpeggiator::samplesToNextEvent() const {
    // Unread events belong to the present sample, so the answer is 0 until they are popped.
    if (queueRead_ < queueEnd_) return 0;
    const std::int64_t e = std::min(gateClose_, nextBoundary_);
    if (e == kNever) return -1;
    // An overdue event gives 0, not a negative distance that could be mistaken for the -1 of an
    // idle clock. The upper bound keeps the result within 32 bits.
    return std::clamp<std::int64_t>(e - now_, 0, 2147483646);
}

void Arpeggiator::advanceClock(std::int64_t samples) {
    // Time stands still while events are unread; otherwise they would be read at a later sample
    // than the one they were made for.
    if (samples <= 0 || queueRead_ < queueEnd_) return;
    const std::int64_t e = std::min(gateClose_, nextBoundary_);
    std::int64_t next = now_ + samples;
    // The clock stops at the next event even when asked to go further: from 100 with an event at
    // 130, advancing by 64 ends at 130. An overdue event leaves it where it is. Nothing reports
    // the shortfall, so ask samplesToNextEvent first.
    if (e != kNever) next = std::min(next, std::max(e, now_));
    now_ = next;
}

bool Arpeggiator::nextStepHolds() const {
    if (!sequencerOn()) return false;
    // buildStepPlan has already moved seqPosition_ past the playing step, so this index is the
    // step to come. Its chance is not drawn yet: if it turns into a rest, startSubStep releases
    // the notes held for it.
    const auto i = seqPosition_ % static_cast<std::uint64_t>(std::max(seqLength_, 1));
    const std::uint8_t action = seqSteps_[static_cast<std::size_t>(i)].action;
    return action == kTie || action == kSlide;
}

void Arpeggiator::materializeBoundary() {
    // The gate comes before the boundary, so when both fall on one sample the old note-offs are
    // queued ahead of the new note-ons.
    if (gateClose_ <= now_) {
        gateClose_ = kNever;
        const bool running = mode_ != kOff && activeCount_ > 0 && nextBoundary_ <= now_;
        // The last ratchet before a TIE or SLIDE step keeps its notes for that step.
        if (!(running && lastRatchet() && nextStepHolds())) releaseGated();
    }
    if (nextBoundary_ > now_) return;

    // With nothing to play the schedule goes idle, and it stays idle until a boundary is set
    // again, as restartClock does.
    if (mode_ == kOff || activeCount_ == 0) {
        nextBoundaryTime_ = std::numeric_limits<double>::infinity();
        nextBoundary_ = kNever;
        rebuildDisplay();
        return;
    }
    // Steps are laid out from the scheduled times, not the rounded samples: no drift.
    const double t = std::isfinite(nextBoundaryTime_) ? nextBoundaryTime_ : static_cast<double>(now_);
    if (lastRatchet()) {
        stepStart_ = t;
        // The length is taken before the counter moves on, so the playing step is stepCounter_ - 1
        // from here on; retimeFromNow relies on that to keep the swing parity.
        stepLength_ = stepSamples(stepCounter_);
        ++stepCounter_;
        ratchetIndex_ = 0;
        buildStepPlan();
    } else {
        ++ratchetIndex_;
    }
    // Notes start on the whole sample now_, while stepStart_ keeps the exact time for laying out
    // later boundaries.
    subStepStart_ = now_;
    startSubStep();
    // Each ratchet is measured from the step's start, so rounding does not add up: 6000 samples in
    // three ratchets end at 2000, 4000 and 6000. buildStepPlan must have set ratchets_ first.
    nextBoundaryTime_ = static_cast<double>(ratchetIndex_ + 1) * stepLength_ / ratchets_ + stepStart_;
    // At least one sample lies between boundaries, so draining the queue cannot build sub-step
    // after sub-step at the same sample.
    nextBoundary_ = std::max<std::int64_t>(std::llround(nextBoundaryTime_), subStepStart_ + 1);
    // Must follow the new nextBoundary_, which caps the closing time.
    scheduleGateClose();
    rebuildDisplay();
}

void Arpeggiator::scheduleGateClose() {
    if (gatedCount_ == 0) {
        gateClose_ = kNever;
        return;
    }
    // A step gate of 0 or below falls back to the general gate.
    const float g = sequencerOn() ? (stepGate_ > 0.0f ? stepGate_ : gate_) : gate_;
    // A full gate, or a next step that holds, closes at the boundary itself, where
    // materializeBoundary decides between releasing and keeping the notes.
    if (g >= 1.0f || (lastRatchet() && nextStepHolds())) {
        gateClose_ = nextBoundary_;
        return;
    }
    // The gate is a share of the ratchet, not of the step: gate 0.5 on 6000 samples with two
    // ratchets holds for 1500. One sample is the minimum.
    const double held = std::max(static_cast<double>(g) * stepLength_ / ratchets_, 1.0);
    const std::int64_t close = subStepStart_ + static_cast<std::int64_t>(std::llround(held));
    // The lower limit matters when retimeFromNow shortens a step: a closing time that has already
    // passed becomes due now.
    gateClose_ = std::min(std::max(close, now_), nextBoundary_);
}

void Arpeggiator::retimeFromNow() {
    if (mode_ == kOff || activeCount_ == 0 || nextBoundary_ == kNever) {
        publishDisplay();
        return;
    }
    // Uses the playing step's own number, so a long swing step stays a long one.
    const double length = stepSamples(stepCounter_ > 0 ? stepCounter_ - 1 : 0);
    if (!(std::isfinite(length) && length > 0.0)) return;
    // A boundary already due keeps its time; materializeBoundary lays out what follows from it.
    if (nextBoundary_ <= now_) {
        stepLength_ = length;
    } else {
        // Keep the fraction of the step already played.
        const double old = stepLength_ > 0.0 ? stepLength_ : length;
        double progress = (static_cast<double>(now_) - stepStart_) / old;
        progress = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
        stepLength_ = length;
        // Moves the start back so the same fraction counts as played. With 1500 of 6000 samples
        // done and a new length of 3000, the start lies 750 before now and the step ends 2250
        // after it.
        stepStart_ = static_cast<double>(now_) - progress * length;
        nextBoundaryTime_ = static_cast<double>(ratchetIndex_ + 1) * length / ratchets_ + stepStart_;
        nextBoundary_ = std::max<std::int64_t>(std::llround(nextBoundaryTime_), now_);
    }
    if (gatedCount_ > 0) scheduleGateClose();
    publishDisplay();
}

// ---- Step plan ----

std::int32_t Arpeggiator::ratchetsBySetting() {
    // Settings 0 to 3 mean 1 to 4 ratchets; the random one takes two bits for the same range. It
    // draws from the same stream as the chance, so the order of the calls shapes the figure.
    if (ratchet_ == 4) return static_cast<std::int32_t>(draw(chanceRng_) & 3u) + 1;  // RANDOM
    return ratchet_ + 1;
}

void Arpeggiator::buildStepPlan() {
    plannedCount_ = 0;
    rest_ = tie_ = slide_ = false;
    ratchets_ = 1;
    const std::int32_t count = buildBases(candidates_);
    // Without candidates the plan stays empty and neither the cursor nor the sequencer moves on.
    if (count == 0) return;

    // Draw order: chance, then a random ratchet, then the pattern: a figure repeats identically
    // after every restart.
    if (!sequencerOn()) {
        stepMod_ = 0.0f;
        stepGate_ = gate_;
        // A full chance spends no draw. A rest still goes on to chooseNotes, so the pattern
        // advances silently instead of waiting.
        if (chance_ < 1.0f && chance_ <= uniform(draw(chanceRng_))) rest_ = true;
        ratchets_ = ratchetsBySetting();
        chooseNotes(count, nullptr);
        return;
    }

    const auto i = static_cast<std::int32_t>(seqPosition_ % static_cast<std::uint64_t>(std::max(seqLength_, 1)));
    const SeqStep& step = seqSteps_[static_cast<std::size_t>(i)];
    stepMod_ = step.mod;
    stepGate_ = step.gate;
    if (step.action == kSlide) slide_ = true;
    // A tie with nothing sounding has nothing to prolong and becomes a rest.
    if (step.action == kTie) (gatedCount_ > 0 ? tie_ : rest_) = true;
    if (step.action == kRest) rest_ = true;
    // May set rest_ beside tie_ or slide_; startSubStep tests rest_ first, so the rest wins and
    // the held notes end.
    if (step.chance < 1.0f && step.chance <= uniform(draw(chanceRng_))) rest_ = true;
    ratchets_ = step.ratchet >= 2 ? step.ratchet : ratchetsBySetting();

    if (seqMode_ == kSeqOnly) {
        // The whole set at once, transposed by the step.
        displayIndex_ = i;
        for (std::int32_t c = 0; c < count && plannedCount_ < kMaxPlanned; ++c) {
            const Candidate& cand = candidates_[static_cast<std::size_t>(c)];
            planNote(cand, cand.note, &step);
        }
        stepVelocity_ = plannedCount_ > 0 ? planned_[0].velocity : 0.0f;
        ++cursor_;
        ++seqPosition_;
        return;
    }
    chooseNotes(count, &step);
}

void Arpeggiator::planNote(const Candidate& c, std::int32_t note, const SeqStep* step) {
    // There is no bounds check here: callers make sure plannedCount_ is below kMaxPlanned.
    NoteEntry& p = planned_[static_cast<std::size_t>(plannedCount_++)];
    p = {note, c.velocity, c.channel, c.stamp};
    if (step != nullptr) {
        // Step transposition stops at the ends of the note range: 120 raised by 12 plays 127.
        p.note = std::clamp(note + step->semitones, 0, 127);
        p.velocity = std::clamp(c.velocity * step->velocity, 0.0f, 1.0f);
    }
}

void Arpeggiator::chooseNotes(std::int32_t count, const SeqStep* step) {
    if (mode_ == kChord) {
        std::int32_t octave = 0;
        displayIndex_ = 0;
        if (octaves_ >= 2) {
            const auto k = static_cast<std::int32_t>(cursor_ % static_cast<std::uint64_t>(octaveBlockCount()));
            displayIndex_ = k;
            octave = octaveOfBlock(k);
        }
        for (std::int32_t c = 0; c < count && plannedCount_ < kMaxPlanned; ++c) {
            const Candidate& cand = candidates_[static_cast<std::size_t>(c)];
            // Octave copies above note 127 are left out, not clamped, so the chord thins out at
            // the top.
            if (cand.note + 12 * octave < 128) planNote(cand, cand.note + 12 * octave, step);
        }
        stepVelocity_ = plannedCount_ > 0 ? planned_[0].velocity : 0.0f;
        ++cursor_;
        if (step != nullptr) ++seqPosition_;
        return;
    }

    const std::int32_t e = buildExpanded(count);
    if (e == 0) return;
    // A set step count replaces the figure's own length and may exceed it; the index then wraps
    // below. With 6 steps over 4 entries, position 5 plays entry 1.
    const std::int32_t s = (steps_ >= 1 && steps_ <= kSeqSteps) ? steps_ : e;
    std::int32_t position = 0;
    if (randomMode()) {
        const std::int32_t pool = std::min(e, s);
        if (pool < 2) {
            position = 0;
        } else if (mode_ == kRandom2 && lastRandom_ >= 0 && lastRandom_ < pool) {
            // Never the same position twice running. A restart's -1 is no position: the first
            // draw after it may land anywhere, position 0 included.
            const auto r = static_cast<std::int32_t>(draw(patternRng_) % static_cast<std::uint32_t>(pool - 1));
            // Drawing from one position fewer and stepping over the last one keeps the others
            // equally likely: with a pool of 4 and last position 1, draws 0, 1, 2 give 0, 2, 3.
            position = r < lastRandom_ ? r : r + 1;
        } else {
            position = static_cast<std::int32_t>(draw(patternRng_) % static_cast<std::uint32_t>(pool));
        }
        lastRandom_ = position;
        displayIndex_ = position;
    } else {
        position = orderedPosition(cursor_, s);
        displayIndex_ = static_cast<std::int32_t>(cursor_ % static_cast<std::uint64_t>(figureLength(s)));
    }
    // The double remainder also brings a negative position into range: -1 of 4 gives 3.
    const Expanded& x = expanded_[static_cast<std::size_t>(((position % e) + e) % e)];
    planNote(candidates_[static_cast<std::size_t>(x.candidate)], x.note, step);
    if (step != nullptr) ++seqPosition_;
    stepVelocity_ = planned_[0].velocity;
    ++cursor_;
}

// ---- Notes of a (sub-)step ----

void Arpeggiator::queue(std::int32_t kind, const NoteEntry& n) {
    if (queueEnd_ >= kQueueSize) return;  // a full queue drops the event
    queue_[static_cast<std::size_t>(queueEnd_++)] = {kind, n.note, kind == kNoteOn ? n.velocity : 0.0f, n.channel, true};
}

void Arpeggiator::releaseGated() {
    for (std::int32_t i = 0; i < gatedCount_; ++i) queue(kNoteOff, gated_[static_cast<std::size_t>(i)]);
    gatedCount_ = 0;
}

void Arpeggiator::startSubStep() {
    // rest_ stays set until the next plan, so all ratchets of the step are silent.
    if (rest_) {
        releaseGated();
        return;
    }
    if (tie_) {  // the gated notes simply continue
        // Cleared after the first sub-step: further ratchets of a tied step strike the planned
        // notes.
        tie_ = false;
        return;
    }
    if (slide_ && gatedCount_ > 0) {
        slide_ = false;
        slideToPlanned();
        return;
    }
    slide_ = false;
    releaseGated();  // nothing is gated here unless a held step lost its tie or slide
    for (std::int32_t i = 0; i < plannedCount_; ++i) {
        queue(kNoteOn, planned_[static_cast<std::size_t>(i)]);
        // A copy is needed because the next plan overwrites planned_ while these notes may still
        // be held; the note-offs are made from gated_.
        gated_[static_cast<std::size_t>(i)] = planned_[static_cast<std::size_t>(i)];
    }
    gatedCount_ = plannedCount_;
}

void Arpeggiator::slideToPlanned() {
    const auto gatedIndexOf = [this](std::int32_t note) {
        for (std::int32_t i = 0; i < gatedCount_; ++i)
            if (gated_[static_cast<std::size_t>(i)].note == note) return i;
        return -1;
    };
    const auto isPlanned = [this](std::int32_t note) {
        for (std::int32_t i = 0; i < plannedCount_; ++i)
            if (planned_[static_cast<std::size_t>(i)].note == note) return true;
        return false;
    };
    // The new notes start before the old ones end. A planned note that already sounds neither
    // restarts nor ends: it keeps its gated entry and glides on.
    std::array<NoteEntry, kMaxPlanned> next{};
    // Sliding from 60 and 64 to 64 and 67 queues note-on 67, then note-off 60, and leaves 64
    // alone. Notes are matched by number alone; keeping the gated entry sends the later note-off
    // to the channel the note began on.
    for (std::int32_t i = 0; i < plannedCount_; ++i) {
        const NoteEntry& p = planned_[static_cast<std::size_t>(i)];
        const std::int32_t g = gatedIndexOf(p.note);
        next[static_cast<std::size_t>(i)] = g >= 0 ? gated_[static_cast<std::size_t>(g)] : p;
        if (g < 0) queue(kNoteOn, p);
    }
    for (std::int32_t i = 0; i < gatedCount_; ++i)
        if (!isPlanned(gated_[static_cast<std::size_t>(i)].note)) queue(kNoteOff, gated_[static_cast<std::size_t>(i)]);
    // Replaced only now, because both loops above still read the old notes.
    gated_ = next;
    gatedCount_ = plannedCount_;
}

// ---- Queue ----

Arpeggiator::Event Arpeggiator::popEvent() {
    // The boundary work is done only once the queue is drained, so the indices can restart at 0.
    // An empty event means nothing more is due at this sample.
    if (queueRead_ >= queueEnd_) {
        queueEnd_ = queueRead_ = 0;
        materializeBoundary();
    }
    if (queueRead_ >= queueEnd_) return {};
    const Event e = queue_[static_cast<std::size_t>(queueRead_++)];
    std::int32_t found = -1;
    // sounding_ follows the events handed out, not those queued, so disableNow can tell which
    // notes really began.
    for (std::int32_t i = 0; i < soundingCount_; ++i) {
        const NoteEntry& s = sounding_[static_cast<std::size_t>(i)];
        if (s.note == e.note && s.channel == e.channel) found = i;
    }
    if (e.kind == kNoteOn) {
        // Beyond 16 sounding notes a note-on still plays but is not tracked.
        if (found < 0 && soundingCount_ < kMaxSounding)
            sounding_[static_cast<std::size_t>(soundingCount_++)] = {e.note, e.velocity, e.channel, 0};
    } else if (found >= 0) {
        // The last entry fills the gap; the order of the list carries no meaning.
        sounding_[static_cast<std::size_t>(found)] = sounding_[static_cast<std::size_t>(--soundingCount_)];
    }
    return e;
}

void Arpeggiator::disableNow() {
    // Queued note-ons are dropped; unread note-offs move to the front.
    std::int32_t w = 0;
    // Compacts in place: w never passes r, so no unread event is overwritten.
    for (std::int32_t r = queueRead_; r < queueEnd_; ++r)
        if (queue_[static_cast<std::size_t>(r)].kind == kNoteOff) queue_[static_cast<std::size_t>(w++)] = queue_[static_cast<std::size_t>(r)];
    queueRead_ = 0;
    queueEnd_ = w;
    for (std::int32_t i = 0; i < soundingCount_ && queueEnd_ < kQueueSize; ++i) {
        const NoteEntry& s = sounding_[static_cast<std::size_t>(i)];
        bool queued = false;
        // Checking the kept note-offs is enough, as sounding_ holds a note and channel pair once.
        for (std::int32_t q = 0; q < w && !queued; ++q)
            queued = queue_[static_cast<std::size_t>(q)].note == s.note && queue_[static_cast<std::size_t>(q)].channel == s.channel;
        if (!queued) queue(kNoteOff, s);
    }
    // Gated notes need no release of their own: those already handed out are covered by sounding_,
    // and the others lost their note-on above.
    gatedCount_ = 0;
    idleSchedule();
}

void Arpeggiator::idleSchedule() {
    // Leaves the queue alone, so the note-offs disableNow has just gathered can still be popped.
    nextBoundaryTime_ = std::numeric_limits<double>::infinity();
    nextBoundary_ = kNever;
    gateClose_ = kNever;
    ratchets_ = 1;
    ratchetIndex_ = 0;
    rest_ = false;
    displayIndex_ = 0;
}

// ---- Display ----

void Arpeggiator::publishDisplay() {
    ArpSnapshot r;
    const bool running = mode_ != kOff && activeCount_ > 0 && nextBoundary_ != kNever;
    r.cycleLength = cycleLength_;
    r.expandedCount = expandedCount_;
    // Clamped to the cycle, since displayIndex_ may date from before the cycle got shorter; -1
    // means not running.
    r.stepIndex = running ? std::min(std::max(cycleLength_, 1) - 1, std::max(displayIndex_, 0)) : -1;
    r.activeCount = activeCount_;
    r.plannedCount = plannedCount_;
    r.ratchets = ratchets_;
    r.ratchetIndex = ratchetIndex_;
    r.mode = mode_;
    r.running = running ? 1 : 0;
    r.gateOpen = gatedCount_ > 0 ? 1 : 0;
    r.rest = rest_ ? 1 : 0;
    r.pedalHold = pedalHold_ ? 1 : 0;
    r.latch = latch_ ? 1 : 0;
    if (running) {
        const double phase = stepLength_ > 0.0 ? (static_cast<double>(now_) - stepStart_) / stepLength_ : 1.0;
        r.phase = std::isfinite(phase) ? static_cast<float>(std::clamp(phase, 0.0, 1.0)) : 0.0f;
    }
    r.gate = gate_;
    r.swing = swing_;
    r.seqMode = seqMode_;
    r.seqLength = seqLength_;
    // seqPosition_ already points at the next step, hence the minus one: position 9 in a length of
    // 8 shows step 0.
    if (seqMode_ != kSeqOff && activeCount_ > 0)
        r.seqStepIndex = seqPosition_ == 0 ? 0
                                           : static_cast<std::int32_t>((seqPosition_ - 1) %
                                                                       static_cast<std::uint64_t>(std::max(seqLength_, 1)));
    r.stepMod = stepMod_;
    r.stepVelocity = stepVelocity_;
    for (std::size_t i = 0; i < seqSteps_.size(); ++i) {
        const SeqStep& s = seqSteps_[i];
        r.actions[i] = s.action;
        r.semitones[i] = s.semitones;
        r.velocities[i] = s.velocity;
        r.gates[i] = s.gate;
        r.ratchetCounts[i] = s.ratchet;
        r.chances[i] = s.chance;
        r.mods[i] = s.mod;
    }
    r.pattern = pattern_;
    r.held = heldList_;
    display_.publish(r);
}

}  // namespace vn
