// The arpeggiator's note set (held, latched and pedal-held keys, the latch grace window), its
// settings, the modes with their octave expansion, and the pattern it shows.

#include <algorithm>
#include <cmath>

#include "arpeggiator.h"

namespace vn {

namespace {

// Keeps the set of notes an arpeggiator cycles through and derives the figure displayed for it.
// Notes in the figure (active_) are tracked apart from keys physically down (held_), which lets
// latch and pedal keep a note after its key is up. Setters clean their value before storing it;
// timing changes then retime the running step, while shape changes send cursor_ back to 0. For
// display, buildBases orders the set, buildExpanded spreads it over octaves and orderedPosition
// walks the result. These stages share candidates_ and expanded_, so they must run in that order.
bool isKey(int note) { return static_cast<unsigned>(note) < 128u; }

// v when it is a positive normal number, else fallback; then lo..hi.
double positiveNormalOr(double v, double fallback, double lo, double hi) {
    // The fallback is not the lower limit: a tempo of 0 gives 120, while 0.5 is a normal number
    // and clamps to 1.
    if (!(std::isnormal(v) && v > 0.0)) return fallback;
    return std::clamp(v, lo, hi);
}

// v when finite, else fallback; then lo..hi.
float finiteOr(float v, float fallback, float lo, float hi) {
    // The finite test must come first, because std::clamp would hand a NaN straight back. Infinity
    // also takes the fallback, not the nearer limit.
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// Stores v into field and reports whether it changed.
template <class T>
bool store(T& field, const T& v) {
    // NaN never equals itself, so an uncleaned one would report a change on every call; the float
    // setters clean their value first.
    if (field == v) return false;
    field = v;
    return true;
}

}  // namespace

// The array's default of 0 would be a valid channel; -1 stands for none.
Arpeggiator::Arpeggiator() { channel_.fill(-1); }

void Arpeggiator::prepare(double sampleRate) {
    // Subnormal rates are positive and finite: kept as they are.
    sampleRate_ = (std::isfinite(sampleRate) && sampleRate > 0.0) ? sampleRate : 48000.0;
    clear();
    // Released separately because clear() leaves the pedal hold as it is.
    pedalHold_ = false;
    rebuildDisplay();
}

void Arpeggiator::rebuildDisplay() {
    refreshPattern();
    publishDisplay();
}

// Only the position in the figure goes back to its start; the clock is not restarted, so the
// running step keeps its timing.
void Arpeggiator::restartFigure() {
    cursor_ = 0;
    rebuildDisplay();
}

// ---- Settings ----

void Arpeggiator::setMode(std::int32_t mode) {
    const std::int32_t m = (mode > 0 && mode < kModeCount) ? mode : kOff;
    // Setting the same mode again must not disturb the cursor or reseed the random generators.
    if (m == mode_) return;
    const std::int32_t previous = mode_;
    mode_ = m;
    cursor_ = 0;
    if (m != kOff) {
        reseed();
        lastRandom_ = -1;
        // Coming from off there is nothing to restart: the set was emptied and noteOn ignores keys
        // while off, so the first new note starts the clock.
        if (previous != kOff && activeCount_ > 0) restartClock();
    } else {
        emptySet();
        disarmGrace();
        disableNow();
    }
    rebuildDisplay();
}

void Arpeggiator::setTempo(double bpm) {
    // The tempo is stored even under the free clock, so it is ready when the clock mode changes;
    // only the retime is skipped. setFreeHz mirrors this.
    if (store(tempo_, positiveNormalOr(bpm, 120.0, 1.0, 1000.0)) && !freeClock_) retimeFromNow();
}

void Arpeggiator::setRateIndex(std::int32_t index) {
    if (store(rateIndex_, std::clamp(index, 0, 5))) retimeFromNow();
}

void Arpeggiator::setFreeClock(bool free) {
    if (store(freeClock_, free)) retimeFromNow();
}

void Arpeggiator::setFreeHz(double hz) {
    if (store(freeHz_, positiveNormalOr(hz, 8.0, 0.1, 40.0)) && freeClock_) retimeFromNow();
}

void Arpeggiator::setSwing(float swing) {
    if (store(swing_, finiteOr(swing, 0.0f, 0.0f, 1.0f))) retimeFromNow();
}

// The figure's shape: it starts again from its first step.
void Arpeggiator::setOctaves(std::int32_t octaves) {
    if (store(octaves_, std::clamp(octaves, 1, kMaxOctaves))) restartFigure();
}

void Arpeggiator::setOctaveOrder(std::int32_t order) {
    if (store(octaveOrder_, std::clamp(order, 0, 2))) restartFigure();
}

void Arpeggiator::setSteps(std::int32_t steps) {
    if (store(steps_, std::clamp(steps, 0, kSeqSteps))) restartFigure();
}

void Arpeggiator::setRatchet(std::int32_t ratchet) {
    if (store(ratchet_, std::clamp(ratchet, 0, 4))) rebuildDisplay();
}

void Arpeggiator::setSeqMode(std::int32_t mode) {
    if (store(seqMode_, std::clamp(mode, 0, 2))) rebuildDisplay();
}

void Arpeggiator::setSeqLength(std::int32_t length) {
    if (store(seqLength_, std::clamp(length, 1, kSeqSteps))) rebuildDisplay();
}

void Arpeggiator::setGate(float gate) { gate_ = finiteOr(gate, 0.8f, 0.1f, 1.0f); }

void Arpeggiator::setChance(float chance) { chance_ = finiteOr(chance, 1.0f, 0.0f, 1.0f); }

void Arpeggiator::setGraceMs(float ms) { graceMs_ = finiteOr(ms, 30.0f, 0.0f, 80.0f); }

void Arpeggiator::setLatch(bool on) {
    if (!store(latch_, on)) return;
    disarmGrace();
    // latch_ already holds the new value here. With the pedal down the unheld notes stay, and
    // setPedalHold drops them when the pedal comes up.
    if (!on && !pedalHold_) releaseUnheldNotes();
    restartFigure();
}

void Arpeggiator::setPedalHold(bool down) {
    if (!store(pedalHold_, down)) return;
    if (!down && !latch_) releaseUnheldNotes();
    rebuildDisplay();
}

void Arpeggiator::setSeqStep(std::int32_t index, const SeqStep& step) {
    // A negative index becomes a huge unsigned number, so one comparison rejects both ends.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kSeqSteps)) return;
    SeqStep s = step;
    s.action = std::min<std::uint8_t>(s.action, kSlide);
    s.semitones = std::clamp<std::int8_t>(s.semitones, -24, 24);
    s.velocity = finiteOr(s.velocity, 1.0f, 0.0f, 1.0f);
    s.gate = finiteOr(s.gate, 1.0f, 0.05f, 1.0f);
    s.ratchet = std::clamp<std::uint8_t>(s.ratchet, 1, 4);
    s.chance = finiteOr(s.chance, 1.0f, 0.0f, 1.0f);
    s.mod = finiteOr(s.mod, 0.0f, -1.0f, 1.0f);
    // The comparison uses the clamped copy: sending 30 semitones twice stores 24 once, and the
    // second call changes nothing.
    if (store(seqSteps_[static_cast<std::size_t>(index)], s)) rebuildDisplay();
}

// ---- Note set ----

void Arpeggiator::noteOn(int note, float velocity, int channel) {
    if (!isKey(note) || mode_ == kOff) return;
    const auto k = static_cast<std::size_t>(note);

    // Must run before grace_.armed is read, or a window that ran out without any note-off would
    // still count as open.
    expireGrace();
    const bool graceActive = grace_.armed;
    // Taken before the set changes below, since both emptySet and the increment alter
    // activeCount_.
    const bool wasEmpty = activeCount_ == 0;
    bool newChord = false;
    if (latch_) {
        if (heldTotal_ == 0 && activeCount_ > 0) {
            // Every key was up: this one starts a new latched chord.
            emptySet();
            disarmGrace();
            newChord = true;
        } else if (graceActive) {
            // Clearing the snapshot entry marks the key as part of the new chord, so
            // completeLatchGrace keeps it even if the old chord had the same note.
            grace_.snapshot[k] = 0;
        } else if (heldTotal_ > 0 && activeCount_ > 0 && graceMs_ > 0.0f && now_ - lastNoteOnTime_ > graceWindow()) {
            // A key that follows the last one within the window belongs to the same chord; a later
            // one, with others still down, may begin a change of chord. At 30 ms and 48 kHz a gap
            // of 1440 samples does not arm, 1441 does. Arming comes before this key enters held_,
            // so a newly pressed key is not among those that must be released.
            if (armLatchGrace()) grace_.snapshot[k] = 0;
        }
    } else if (graceActive) {
        grace_.snapshot[k] = 0;
    }
    // Updated only after the gap to the previous note-on has been tested above.
    lastNoteOnTime_ = now_;

    // The stamp is given only on entry to the set, so striking an active note again keeps its
    // place in the played orders.
    if (active_[k] == 0) {
        active_[k] = 1;
        ++activeCount_;
        stamp_[k] = ++stampCounter_;
    }
    // A key struck again before its note-off (two controllers, a sequencer's overlapping notes) is
    // still one key down: its one note-off releases it, as it releases the voices.
    if (held_[k] == 0) {
        held_[k] = 1;
        ++heldTotal_;
    }
    velocity_[k] = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    channel_[k] = static_cast<unsigned>(channel) < 16u ? channel : -1;

    // The first note into an empty set starts the figure; later ones join it at the next step.
    if (wasEmpty || newChord) restartClock();
    rebuildDisplay();
}

void Arpeggiator::noteOff(int note, int) {
    if (!isKey(note) || mode_ == kOff) return;
    const auto k = static_cast<std::size_t>(note);
    // Covers keys whose press was forgotten, for example by switching the mode off and on while
    // they were down; counting them would take heldTotal_ below zero.
    if (held_[k] == 0) return;
    --held_[k];
    --heldTotal_;

    bool dropped = false;
    if (grace_.armed) {
        // A release past the deadline only closes the window, and the old latched notes stay. A
        // release exactly on the deadline still counts.
        if (now_ > grace_.deadline) {
            disarmGrace();
        } else if (grace_.heldAtArm[k] != 0 && held_[k] == 0) {
            // Zeroed so that releasing the same key again within the window is not counted twice.
            grace_.heldAtArm[k] = 0;
            if (--grace_.heldAtArmCount == 0) dropped = completeLatchGrace();
        }
    }
    if (!latch_ && !pedalHold_ && held_[k] == 0 && active_[k] != 0) {
        active_[k] = 0;
        --activeCount_;
    }
    if (activeCount_ == 0)
        stopClock();
    else if (dropped)
        restartClock();  // the new chord starts from the beginning
    rebuildDisplay();
}

// Neither the display nor cursor_ is touched here; setLatch and setPedalHold rebuild the display
// afterwards.
void Arpeggiator::releaseUnheldNotes() {
    for (std::size_t k = 0; k < 128; ++k) {
        if (active_[k] != 0 && held_[k] == 0) {
            active_[k] = 0;
            --activeCount_;
        }
    }
    if (activeCount_ == 0) stopClock();
}

// Velocities, channels and stamps stay behind, which does no harm because buildBases reads them
// only for active notes and noteOn rewrites them on entry. Keys still down are forgotten too, so
// noteOff ignores their later release.
void Arpeggiator::emptySet() {
    active_.fill(0);
    held_.fill(0);
    activeCount_ = 0;
    heldTotal_ = 0;
    stampCounter_ = 0;
    cursor_ = 0;
}

void Arpeggiator::clear() {
    emptySet();
    velocity_.fill(0.0f);
    channel_.fill(-1);
    stamp_.fill(0);
    disarmGrace();
    reseed();
    lastRandom_ = -1;
    idleSchedule();
    stepCounter_ = 0;
    // The lists are dropped without queueing note-offs; disableNow is the call that ends sounding
    // notes through the queue.
    plannedCount_ = gatedCount_ = soundingCount_ = 0;
    queueEnd_ = queueRead_ = 0;
    seqPosition_ = 0;
    stepMod_ = 0.0f;
    stepVelocity_ = 1.0f;
    stepGate_ = 0.8f;
    tie_ = slide_ = false;
}

// ---- Latch grace: the window for changing a latched chord by overlapping old and new keys ----

std::int64_t Arpeggiator::graceWindow() const {
    // Milliseconds to samples: 30 ms at 48000 Hz gives 1440.
    return std::llround(static_cast<double>(graceMs_) * sampleRate_ * 0.001);
}

void Arpeggiator::expireGrace() {
    if (grace_.armed && now_ > grace_.deadline) disarmGrace();
}

void Arpeggiator::disarmGrace() { grace_ = Grace{}; }

bool Arpeggiator::armLatchGrace() {
    const std::int64_t window = graceWindow();
    if (!(graceMs_ > 0.0f) || window < 0) return false;
    // The snapshot takes in latched notes whose keys are already up, while heldAtArm covers only
    // keys still down. The first says what may be dropped, the second when.
    grace_.snapshot = active_;
    grace_.heldAtArmCount = 0;
    for (std::size_t k = 0; k < 128; ++k) {
        grace_.heldAtArm[k] = held_[k] > 0 ? 1 : 0;
        grace_.heldAtArmCount += grace_.heldAtArm[k];
    }
    grace_.deadline = now_ + window;
    grace_.armed = true;
    return true;
}

// Runs when the last key held at arming is released in time. With 60, 64 and 67 latched and held,
// pressing 62 arms the window; releasing the three old keys counts 3 down to 0, drops them and
// leaves 62. noteOff clears held_ first, so the last released key is dropped as well.
bool Arpeggiator::completeLatchGrace() {
    bool dropped = false;
    for (std::size_t k = 0; k < 128; ++k) {
        if (grace_.snapshot[k] != 0 && active_[k] != 0 && held_[k] == 0) {
            active_[k] = 0;
            --activeCount_;
            dropped = true;
        }
    }
    disarmGrace();
    return dropped;
}

// ---- Modes and figure ----

std::int32_t Arpeggiator::buildBases(std::array<Candidate, 128>& out) const {
    std::int32_t n = 0;
    for (std::int32_t note = 0; note < 128; ++note) {
        const auto k = static_cast<std::size_t>(note);
        if (active_[k] != 0) out[static_cast<std::size_t>(n++)] = {note, velocity_[k], stamp_[k], channel_[k]};
    }
    // The scan already gives note order; the played orders sort by stamp (stable insertion sort).
    if (n >= 2 && (mode_ == kAsPlayed || mode_ == kPlayedRev)) {
        // Keys played 67, 60, 64 carry stamps 1, 2, 3. The scan yields 60, 64, 67, this sort gives
        // 67, 60, 64, and the reversed mode 64, 60, 67.
        for (std::int32_t i = 1; i < n; ++i) {
            const Candidate c = out[static_cast<std::size_t>(i)];
            std::int32_t j = i;
            for (; j > 0 && out[static_cast<std::size_t>(j - 1)].stamp > c.stamp; --j)
                out[static_cast<std::size_t>(j)] = out[static_cast<std::size_t>(j - 1)];
            out[static_cast<std::size_t>(j)] = c;
        }
        if (mode_ == kPlayedRev) std::reverse(out.begin(), out.begin() + n);
    }
    return n;
}

std::int32_t Arpeggiator::octaveBlockCount() const {
    // Needed for the alternating order, where 2 * 1 - 2 would give no blocks at all. Four octaves
    // give 6 blocks, which is the factor kMaxExpanded allows for.
    if (octaves_ <= 1) return 1;
    return octaveOrder_ == kOctavesAlternate ? 2 * octaves_ - 2 : octaves_;
}

std::int32_t Arpeggiator::octaveOfBlock(std::int32_t b) const {
    if (octaves_ <= 1) return 0;
    switch (octaveOrder_) {
        case kOctavesDown: return octaves_ - 1 - b;
        // With four octaves the blocks run 0, 1, 2, 3, 2, 1, so neither end repeats when the cycle
        // wraps; block 4 gives 6 - 4 = 2.
        case kOctavesAlternate: return b < octaves_ ? b : 2 * octaves_ - 2 - b;
        default: return b;
    }
}

// Expects candidates_ to be freshly filled by buildBases with the same count. Notes shifted above
// 127 are left out, so the result can be shorter than count times blocks. The candidate index is
// kept beside the shifted note, so its velocity and channel can still be found.
std::int32_t Arpeggiator::buildExpanded(std::int32_t count) {
    std::int32_t e = 0;
    const std::int32_t blocks = octaveBlockCount();
    for (std::int32_t b = 0; b < blocks; ++b) {
        const std::int32_t shift = 12 * octaveOfBlock(b);
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t note = candidates_[static_cast<std::size_t>(i)].note + shift;
            if (note < 128)
                expanded_[static_cast<std::size_t>(e++)] = {static_cast<std::int16_t>(i), static_cast<std::int16_t>(note)};
        }
    }
    return e;
}

std::int32_t Arpeggiator::orderedPosition(std::uint64_t k, std::int32_t n) const {
    const std::uint64_t n1 = static_cast<std::uint64_t>(std::max(n, 1));
    const auto upDown = [&]() -> std::uint64_t {
        // A single note would make the period 2 * 1 - 2 = 0, and the modulo below would divide by
        // zero.
        if (n < 2) return 0;
        // The end notes play once: for n = 4 the period is 6 and the positions are 0, 1, 2, 3, 2,
        // 1.
        const std::uint64_t p = k % (2 * n1 - 2);
        return p < n1 ? p : 2 * n1 - 2 - p;
    };
    const auto upDown2 = [&]() -> std::uint64_t {
        // The end notes play twice: for n = 4 the period is 8 and the positions are 0, 1, 2, 3, 3,
        // 2, 1, 0.
        const std::uint64_t p = k % (2 * n1);
        return p < n1 ? p : 2 * n1 - 1 - p;
    };
    // Outside in: 0, n-1, 1, n-2, ...
    const auto converge = [&](std::uint64_t p) -> std::uint64_t {
        // Even steps count up from the bottom, odd ones down from the top: n = 5 gives 0, 4, 1, 3,
        // 2. kDiverge feeds the steps in reverse and gets 2, 3, 1, 4, 0.
        const std::uint64_t m = std::min(n1 - 1, p);
        return (m & 1u) != 0 ? n1 - 1 - (m >> 1) : m >> 1;
    };
    std::uint64_t pos = 0;
    switch (mode_) {
        case kDown: pos = n1 - 1 - k % n1; break;
        case kUpDown: pos = upDown(); break;
        case kDownUp: pos = n < 2 ? 0 : n1 - 1 - upDown(); break;
        case kUpDown2: pos = upDown2(); break;
        case kDownUp2: pos = n1 - 1 - upDown2(); break;
        case kConverge: pos = converge(k % n1); break;
        case kDiverge: pos = converge(n1 - 1 - k % n1); break;
        default: pos = k % n1; break;
    }
    return static_cast<std::int32_t>(pos);
}

// Must match the periods in orderedPosition, or the displayed cycle would be cut short or repeat:
// n = 4 gives 6, 8 or 4 by mode.
std::int32_t Arpeggiator::figureLength(std::int32_t n) const {
    switch (mode_) {
        case kUpDown:
        case kDownUp: return n < 2 ? 1 : 2 * n - 2;
        case kUpDown2:
        case kDownUp2: return std::max(2 * n, 1);
        default: return std::max(n, 1);
    }
}

void Arpeggiator::refreshPattern() {
    pattern_ = ArpSnapshot::noNotes();
    heldList_ = ArpSnapshot::noNotes();
    cycleLength_ = 0;
    expandedCount_ = 0;

    const std::int32_t count = buildBases(candidates_);
    std::size_t h = 0;
    // Lists the whole active set in ascending order, including latched notes whose keys are up,
    // and stops at 32 entries.
    for (std::size_t k = 0; k < 128 && h < heldList_.size(); ++k)
        if (active_[k] != 0) heldList_[h++] = static_cast<std::int32_t>(k);
    if (count == 0) return;

    if (mode_ == kChord) {
        // One chord per octave block, shown by its lowest note.
        cycleLength_ = std::min(octaveBlockCount(), ArpSnapshot::kNotes);
        for (std::int32_t b = 0; b < cycleLength_; ++b) {
            const std::int32_t note = candidates_[0].note + 12 * octaveOfBlock(b);
            // Chord mode keeps note order, so candidate 0 is the lowest. A block above 127 leaves
            // a gap of -1 and does not shorten the cycle.
            pattern_[static_cast<std::size_t>(b)] = note < 128 ? note : -1;
        }
    } else {
        const std::int32_t e = buildExpanded(count);
        expandedCount_ = e;
        if (e == 0) return;
        // A step count replaces the pool size as the figure's length. With 8 steps over 3 expanded
        // notes, kUp wraps through the modulo below as 0, 1, 2, 0, 1, 2, 0, 1.
        const std::int32_t n = (steps_ >= 1 && steps_ <= kSeqSteps) ? steps_ : e;
        // The random modes show their pool in order.
        cycleLength_ = std::min(randomMode() ? std::min(e, n) : figureLength(n), ArpSnapshot::kNotes);
        for (std::int32_t k = 0; k < cycleLength_; ++k) {
            const std::int32_t p = randomMode() ? k : orderedPosition(static_cast<std::uint64_t>(k), n);
            pattern_[static_cast<std::size_t>(k)] = expanded_[static_cast<std::size_t>(((p % e) + e) % e)].note;
        }
    }

    if (sequencerOn()) {
        const std::int32_t length = std::max(seqLength_, 1);
        for (std::int32_t k = 0; k < cycleLength_; ++k) {
            std::int32_t& note = pattern_[static_cast<std::size_t>(k)];
            // Empty entries stay -1. Shifted notes are clamped and not dropped, so 120 plus 12
            // shows as 127, and a sequence shorter than the cycle repeats.
            if (note >= 0) note = std::clamp(note + seqSteps_[static_cast<std::size_t>(k % length)].semitones, 0, 127);
        }
    }
}

// ---- Random generators ----

void Arpeggiator::reseed() {
    // Fixed seeds make the random choices repeat identically after clear() or a change to another
    // running mode.
    patternRng_ = kPatternSeed;
    chanceRng_ = kChanceSeed;
}

// Each caller passes its own state, so separate streams do not disturb each other. The state must
// not be zero, since xorshift would then return zero forever; a nonzero state never reaches it.
std::uint32_t Arpeggiator::draw(std::uint32_t& state) {
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

}  // namespace vn
