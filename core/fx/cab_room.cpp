// The cabinet's room at run time: preparation and channel, the levels and wake-up, the drift
// oscillators, the per-sample reflections and the room-shape morph that follows the shape every
// 32 samples. The tables come from cab_room_design.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fx/cab.h"

namespace vn {
namespace {

using namespace cab_detail;

// Filter states and diffuser samples that turn tiny or non-finite become 0.
float flushed(float v) { return std::fabs(v) < 1e-20f || !std::isfinite(v) ? 0.0f : v; }

// One 4 ms glide step that lands on the target once a step changes nothing; true when it moved.
bool glideSnapping(float& now, float target, float k) {
    // Near the target the step can become too small to change a float, and the glide would stall
    // just short of it; the next line then jumps the rest. The result is false only once now
    // already equals the target.
    float next = now + (target - now) * k;
    if (next == now) next = target;
    const bool moved = next != now;
    now = next;
    return moved;
}

// The one-pole coefficient g / (1 + g), g = tan(pi f / rate), f kept below 0.45 x rate.
float onePoleCoef(double rate, double hz) {
    // The limit keeps the tangent's argument below pi/2, where it would blow up. A corner at a
    // quarter of the rate gives g = 1 and a coefficient of 0.5.
    const double g = std::tan(3.141592653589793 * std::min(0.45 * rate, hz) / rate);
    return static_cast<float>(g / (1.0 + g));
}

// Gains scaled to unit power; no power at all gives 0.
void normaliseGains(float* gains, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += static_cast<double>(gains[i]) * gains[i];
    // Gains of 3 and 4 have a power of 25, so the scale is 0.2 and they become 0.6 and 0.8.
    const float scale = sum > 1e-12 ? static_cast<float>(1.0 / std::sqrt(sum)) : 0.0f;
    for (int i = 0; i < count; ++i) gains[i] *= scale;
}

}  // namespace

// Sizes the lines, then builds taps, drift and morph tables, and ends in restartRoom, which seeds
// the morph from those tables. The on and primed flags stay 0, so the room sleeps until
// recomputeAir wakes it.
template <int kBlock>
void CabT<kBlock>::prepareRoom() {
    const double fs = sampleRate_;
    // The one-pole step for a 4 ms time constant, about 0.0052 at 48 kHz.
    roomGlideCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.004 * fs)));
    roomOn_ = roomPrimed_ = roomFresh_ = 0;
    if (fs < kAirMinRate) {  // no room at all: it never wakes while its line is empty
        roomLineLength_ = roomLineMask_ = roomTapCount_ = roomFirstOrderCount_ = 0;
        roomLine_.clear();
        diffuserLine_.clear();
        roomDriftDepth_ = airDriftDepth(fs);
        morphMaxDelay_ = 0;
        // Zero slot counts have to be in place before seedAirMorph, which then leaves an empty
        // morph and no entries from an earlier rate.
        std::fill(morphSlotCount_, morphSlotCount_ + kAirMorphSegments, 0);
        seedAirMorph(0.0f);
        return;
    }
    // The drift depth comes first because the line has to be long enough for it.
    roomDriftDepth_ = airDriftDepth(fs);
    roomLineLength_ = airLineLength(fs, roomDriftDepth_);
    // Masking wraps an index correctly only if the length is a power of two; the same holds for
    // the diffuser.
    roomLineMask_ = roomLineLength_ - 1;
    roomLine_.assign(static_cast<std::size_t>(roomLineLength_), 0.0f);
    diffuserDelay_ = airDiffuserDelay(fs);
    diffuserDelayF_ = static_cast<float>(diffuserDelay_);
    diffuserLength_ = airDiffuserLength(diffuserDelay_);
    diffuserMask_ = diffuserLength_ - 1;
    diffuserLine_.assign(static_cast<std::size_t>(diffuserLength_), 0.0f);

    buildRoomTaps();
    // The taps are split at roomFirstOrderCount_ between the two drift oscillators, so a design
    // that leaves either group empty stops the program here.
    if (roomFirstOrderCount_ == 0 || roomFirstOrderCount_ == roomTapCount_) {
        std::fprintf(stderr, "Cab::prepare: air tap groups degenerate (%d of %d first-order)\n", roomFirstOrderCount_,
                     roomTapCount_);
        std::abort();
    }
    setupRoomDrift();
    buildAirMorphTables();

    restartRoom();
    // The levels were just reset to 0, so a zero amount is already at its target, while any other
    // amount still has a glide to run.
    roomAmountSettled_ = roomExcessSettled_ = roomAmount_ == 0.0f ? 1 : 0;
}

// Size and shape jump to their settings without a glide. Nothing of that is heard, as the lines
// are empty and the wet gain starts at 0.
template <int kBlock>
void CabT<kBlock>::restartRoom() {
    clearRoomLines();
    resetRoomLevels();
    roomSizeNow_ = roomSize_;
    roomShapeNow_ = roomShape_;
    seedAirMorph(roomShapeNow_);
}

// A close gain of 1 is what processRoom reaches for an amount of 1 or less, so a restart begins
// with no excess at work.
template <int kBlock>
void CabT<kBlock>::resetRoomLevels() {
    roomAmountNow_ = roomExcessNow_ = 0.0f;
    roomCloseGain_ = roomCloseTarget_ = 1.0f;
    roomWetGain_ = roomCloseStep_ = 0.0f;
    roomCloseRamp_ = 0;
}

// The delays and gains are also copied into arrays of their own, which the unmorphed loop in
// roomReflections reads.
template <int kBlock>
void CabT<kBlock>::buildRoomTaps() {
    const AirDesign& d = sharedAirDesign(sampleRate_, roomChannel_);
    roomTapCount_ = d.tapCount;
    roomFirstOrderCount_ = d.firstOrderCount;
    for (int i = 0; i < roomTapCount_; ++i) {
        roomTaps_[i] = d.taps[i];
        roomTapDelay_[i] = d.taps[i].delay;
        roomTapGain_[i] = d.taps[i].gain;
    }
}

// Oscillator A (first-order reflections) turns at 0.09 Hz, B at 0.115 Hz, the right microphone's
// 11.7 % faster and out of phase with the left's, so the two rooms never wander together.
template <int kBlock>
void CabT<kBlock>::setupRoomDrift() {
    const bool right = roomChannel_ != 0;
    const double m = right ? 1.117 : 1.0;
    const double hz[2] = {0.09 * m, 0.115 * m};
    const double start[2] = {right ? 2.324778563656447 : 0.0, right ? 1.1938052083641213 : 3.330088212805181};
    for (int i = 0; i < 2; ++i) {
        RoomDrift& d = roomDrift_[i];
        // The angle covers a whole drift period, as stepRoomDrift turns the oscillators once per
        // period: 0.09 Hz at 48 kHz with 32 samples gives 0.000377 radians.
        const double step = 2.0 * 3.141592653589793 * hz[i] * kAirDriftPeriod / sampleRate_;
        d.cosStep = std::cos(step);
        d.sinStep = std::sin(step);
        d.cosPhase = std::cos(start[i]);
        d.sinPhase = std::sin(start[i]);
        // Starting on the sine of the start phase means the first ramp sets out from the right
        // place and not from 0.
        d.offset = static_cast<float>(roomDriftDepth_ * d.sinPhase);
        d.offsetStep = 0.0f;
    }
    roomDriftCountdown_ = 0;  // the first processed sample updates the drift
}

// The filter states go with the lines; left alone, they would let old sound ring into the cleared
// room.
template <int kBlock>
void CabT<kBlock>::clearRoomLines() {
    std::fill(roomLine_.begin(), roomLine_.end(), 0.0f);
    std::fill(diffuserLine_.begin(), diffuserLine_.end(), 0.0f);
    roomWrite_ = diffuserWrite_ = 0;
    roomDampState_ = roomLowState_ = 0.0f;
}

// Rebuilds what depends on the channel: taps, drift speed and phase, and morph tables. The morph
// is seeded after the tables because it reads them.
template <int kBlock>
void CabT<kBlock>::setAirChannel(int channel) {
    const int c = channel != 0 ? 1 : 0;
    // Setting the same channel again must not restart the drift or cut off the reflections.
    if (c == roomChannel_) return;
    roomChannel_ = c;
    if (roomLineLength_ == 0) return;  // no room yet: the next prepare builds for this channel
    buildRoomTaps();
    roomDriftDepth_ = airDriftDepth(sampleRate_);
    setupRoomDrift();
    buildAirMorphTables();
    seedAirMorph(roomShapeNow_);
    // An unprimed room needs no clearing here, since its next wake-up clears the lines anyway.
    if (roomPrimed_ != 0) clearRoomLines();
}

// A NaN leaves the previous amount in force. From 0 to 1 the amount raises the wet gain; the part
// from 1 to 2 lowers the close gain instead.
template <int kBlock>
void CabT<kBlock>::setRoomAmount(float amount) {
    if (std::isnan(amount)) return;
    amount = std::clamp(amount, 0.0f, 2.0f);
    if (amount != roomAmount_) roomAmountSettled_ = roomExcessSettled_ = 0;
    roomAmount_ = amount;
    recomputeAir();
}

template <int kBlock>
void CabT<kBlock>::setRoomSize(float size) {
    if (std::isnan(size)) return;
    roomSize_ = std::clamp(size, 0.5f, 3.0f);
    // roomFresh_ stays set from a wake-up until the first processed sample. Until then the size
    // can jump, as the lines hold no sound to bend.
    if (roomFresh_ != 0) roomSizeNow_ = roomSize_;
}

template <int kBlock>
void CabT<kBlock>::setRoomShape(float shape) {
    if (std::isnan(shape)) return;
    roomShape_ = std::clamp(shape, 0.0f, 1.0f);
    // Once sound has passed, the new shape is only a target, which processRoom glides to and
    // tickAirMorph follows.
    if (roomFresh_ == 0) return;
    roomShapeNow_ = roomShape_;
    seedAirMorph(roomShapeNow_);
}

// Wakes the room but does not stop it: at amount 0 the room stays on until processRoom has faded
// it out.
template <int kBlock>
void CabT<kBlock>::recomputeAir() {
    roomDampCoef_ = onePoleCoef(sampleRate_, 4500.0);
    roomLowCoef_ = onePoleCoef(sampleRate_, 140.0);
    // About -6 dB.
    roomWetTrim_ = 0.5011872f;
    if (roomAmount_ > 0.0f && roomLineLength_ >= 1) {
        // Raising the amount again during a fade-out finds the room still primed, so the
        // reflections carry on and are not cleared.
        if (roomPrimed_ == 0) {  // wake-up from silent lines, size and shape where they stand
            restartRoom();
            roomPrimed_ = roomFresh_ = 1;
        }
        roomOn_ = 1;
    }
    refreshExtrasOn();
}

// The factor 3 is the largest room size. With a drift depth of 10, a diffuser delay of 200 and a
// longest reflection of 1000, the guard is 3 x (10 + 800 + 1000) + 4 = 5434 samples.
template <int kBlock>
int CabT<kBlock>::roomTailGuardSamples() const {
    if (roomPrimed_ == 0 || roomTapCount_ < 1) return 0;
    const int longestTap = *std::max_element(roomTapDelay_, roomTapDelay_ + roomTapCount_);
    const double longest = roomDriftDepth_ + 4.0 * diffuserDelay_ + std::max(morphMaxDelay_, longestTap);
    return static_cast<int>(std::ceil(3.0 * longest)) + 4;
}

// Moves both offsets by one sample and returns true once per kAirDriftPeriod calls, when the
// oscillators turn and new ramps begin. processRoom uses that result as the clock for the close
// gain and the morph.
template <int kBlock>
bool CabT<kBlock>::stepRoomDrift() {
    if (--roomDriftCountdown_ >= 1) {
        for (RoomDrift& d : roomDrift_) d.offset += d.offsetStep;
        return false;
    }
    roomDriftCountdown_ = kAirDriftPeriod;
    for (RoomDrift& d : roomDrift_) {
        // Rotates the phase by one step. Both new values need the old pair, so they are stored
        // only after both are worked out.
        const double c = d.cosPhase * d.cosStep - d.sinPhase * d.sinStep;
        const double s = d.sinPhase * d.cosStep + d.cosPhase * d.sinStep;
        d.cosPhase = c;
        d.sinPhase = s;
        // The step is measured from where the offset really stands, so rounding left over from one
        // ramp is taken up by the next.
        d.offsetStep = (static_cast<float>(roomDriftDepth_ * s) - d.offset) * (1.0f / kAirDriftPeriod);
        d.offset += d.offsetStep;
    }
    return true;
}

// Keeps the oscillators turning without touching the lines. The tick result is dropped, so a
// close-gain or morph ramp makes no progress here.
template <int kBlock>
void CabT<kBlock>::advanceRoomDriftSilent() {
    if (bypass_ == 0 && roomOn_ != 0) stepRoomDrift();
}

namespace {

// One reflection of the room line at (delay - drift) x size samples behind the write, linearly
// interpolated. The whole and fractional parts are split before they meet so that long delays
// keep their fraction's precision; the drift's parts are shared by a whole group of taps.
struct DriftParts {
    // Rounding down, not towards zero, keeps frac in 0 to 1 for negative drift: -0.25 splits into
    // -1 and 0.75.
    int whole;
    float frac;
    explicit DriftParts(float scaled)
        : whole(static_cast<int>(std::floor(scaled))), frac(scaled - std::floor(scaled)) {}
};

// With delay 101, size 1.5 and a drift of 0.25, ds is 151.5 and f is 0.25 - 0.5 = -0.25. The
// borrow makes it 0.75 and the index base - 152, which together are 151.25 samples back.
inline float readRoomLine(const float* line, int base, int mask, float delay, const DriftParts& drift, float size) {
    const float ds = delay * size;
    const float dsWhole = std::floor(ds);
    float f = drift.frac - (ds - dsWhole);
    int borrow = 0;
    if (f < 0.0f) {
        f += 1.0f;
        borrow = 1;
    }
    const int i = (base + drift.whole - static_cast<int>(dsWhole) - borrow) & mask;
    const float a = line[i];
    return a + (line[(i + 1) & mask] - a) * f;
}

}  // namespace

// Reads the room line at every sounding reflection and sums them. At shape 0 the design's own taps
// are used; at other shapes the morph entries, whose ramp advances here by one sample per call.
template <int kBlock>
float CabT<kBlock>::roomReflections() {
    const float s = roomSizeNow_;
    // The drift is scaled along with the delays, because the read position is (delay - drift) x
    // size.
    const DriftParts driftA(roomDrift_[0].offset * s), driftB(roomDrift_[1].offset * s);
    const float* line = roomLine_.data();
    const int base = roomLineLength_ + roomWrite_;
    const auto read = [&](float delay, const DriftParts& drift) {
        return readRoomLine(line, base, roomLineMask_, delay, drift, s);
    };
    float sum = 0.0f;
    if (roomShapeNow_ == 0.0f) {
        for (int i = 0; i < roomTapCount_; ++i)
            sum += read(static_cast<float>(roomTapDelay_[i]), i < roomFirstOrderCount_ ? driftA : driftB) *
                   roomTapGain_[i];
        return sum;
    }
    // The entries lie in three runs: the running ones, then fading first-order ones, then fading
    // higher-order ones.
    const int total = morphCount_ + morphFadeFirst_ + morphFadeHigher_;
    if (morphRamp_ > 0) {
        // The last step copies the targets instead of adding once more, so rounding from the ramp
        // does not remain.
        if (--morphRamp_ == 0) {
            std::copy(morphDelayTarget_, morphDelayTarget_ + total, morphDelay_);
            std::copy(morphGainTarget_, morphGainTarget_ + total, morphGain_);
        } else {
            for (int i = 0; i < total; ++i) {
                morphDelay_[i] += morphDelayStep_[i];
                morphGain_[i] += morphGainStep_[i];
            }
        }
    }
    // Running first-order entries and outgoing first-order ones follow A, the others B.
    const int firstEnd = morphFirstOrderNow_;
    const int fadeFirstEnd = morphCount_ + morphFadeFirst_;
    for (int i = 0; i < total; ++i) {
        // With 10 running entries, 4 of them first-order, and fades of 2 and 3, group A is 0 to 3
        // and 10 to 11; entries 4 to 9 and 12 to 14 follow B.
        const bool groupA = i < firstEnd || (i >= morphCount_ && i < fadeFirstEnd);
        sum += read(morphDelay_[i], groupA ? driftA : driftB) * morphGain_[i];
    }
    return sum;
}

// One sample through the room: glide the settings, write the input, tick drift and morph, sum the
// reflections, then damping, diffuser and low cut. It returns the wet signal only.
template <int kBlock>
float CabT<kBlock>::processRoom(float x) {
    const float k = roomGlideCoef_;
    roomFresh_ = 0;
    const float amount = roomAmountNow_ + (roomAmount_ - roomAmountNow_) * k;
    // Settled means that a step no longer changes the float, which can happen a hair before the
    // target.
    roomAmountSettled_ = amount == roomAmountNow_ ? 1 : 0;
    roomAmountNow_ = amount;
    roomWetGain_ = std::min(amount, 1.0f) * roomWetTrim_;
    const float excess = roomAmount_ > 1.0f ? roomAmount_ - 1.0f : 0.0f;
    roomExcessSettled_ = glideSnapping(roomExcessNow_, excess, k) ? 0 : 1;
    glideSnapping(roomSizeNow_, roomSize_, k);
    glideSnapping(roomShapeNow_, roomShape_, k);
    // A glide towards 0 creeps through ever smaller values. Cutting it off below 1e-5 makes the
    // shape exactly 0, which the unmorphed path tests for.
    if (roomShape_ == 0.0f && roomShapeNow_ < 1e-5f) roomShapeNow_ = 0.0f;

    roomLine_[static_cast<std::size_t>(roomWrite_)] = x;
    if (stepRoomDrift()) {
        const float e = roomExcessNow_;
        // A quarter cosine over the excess: amount 1.5 gives e = 0.5 and a close gain of 0.707,
        // and amount 2 gives 0.
        roomCloseTarget_ = e <= 0.0f ? 1.0f : e >= 1.0f ? 0.0f : std::cos(e * 1.5707963267948966f);
        roomCloseStep_ = (roomCloseTarget_ - roomCloseGain_) * (1.0f / kAirDriftPeriod);
        roomCloseRamp_ = kAirDriftPeriod;
        // Has to follow the shape glide above, as the tick takes its targets from roomShapeNow_.
        tickAirMorph();
    }
    if (roomCloseRamp_ > 0) roomCloseGain_ = --roomCloseRamp_ == 0 ? roomCloseTarget_ : roomCloseGain_ + roomCloseStep_;

    const float sum = roomReflections();
    // Moves on only after the reflections are read, since they measure their delays from the
    // sample just written.
    roomWrite_ = (roomWrite_ + 1) & roomLineMask_;

    roomDampState_ = flushed(roomDampState_ + (sum - roomDampState_) * roomDampCoef_);
    // Diffusing all-pass, its delay scaled with the room.
    const float e = diffuserDelayF_ * roomSizeNow_;
    const float eWhole = std::floor(e);
    // The position of the whole part of the delay, with the length added to stay positive before
    // masking. For e = 300.25 the next line mixes the samples 300 and 301 back, a quarter of the
    // latter.
    const int i = (diffuserWrite_ - static_cast<int>(eWhole) + diffuserLength_) & diffuserMask_;
    float* ap = diffuserLine_.data();
    const float r = ap[i] + (ap[(diffuserLength_ + i - 1) & diffuserMask_] - ap[i]) * (e - eWhole);
    // The all-pass stores its input plus 0.55 of the delayed value and gives out the delayed value
    // minus 0.55 of what it stored. Both factors must match, or the response would no longer be
    // flat.
    const float v = flushed(roomDampState_ + 0.55f * r);
    ap[diffuserWrite_] = v;
    diffuserWrite_ = (diffuserWrite_ + 1) & diffuserMask_;
    const float diffused = r - 0.55f * v;
    // Tracks the part below about 140 Hz, which the output line subtracts, making a high-pass.
    roomLowState_ = flushed(roomLowState_ + (diffused - roomLowState_) * roomLowCoef_);
    const float out = roomWetGain_ * (diffused - roomLowState_);

    if (roomAmount_ == 0.0f && roomAmountNow_ < 1e-6f) {  // glided to silence: the room stops
        resetRoomLevels();  // the lines are cleared at the next wake-up
        // Clearing roomPrimed_ is what makes the next wake-up go through restartRoom and drop the
        // old reflections.
        roomOn_ = roomPrimed_ = 0;
        refreshExtrasOn();
        return 0.0f;
    }
    return out;
}

template <int kBlock>
void CabT<kBlock>::buildAirMorphTables() {
    const AirDesign& d = sharedAirDesign(sampleRate_, roomChannel_);
    std::copy(&d.morph[0][0], &d.morph[0][0] + kAirMorphSegments * kAirMaxSlots, &morphTables_[0][0]);
    std::copy(d.morphSlotCount, d.morphSlotCount + kAirMorphSegments, morphSlotCount_);
    std::copy(d.morphFirstOrder, d.morphFirstOrder + kAirMorphSegments, morphFirstOrder_);
    morphMaxDelay_ = d.morphMaxDelay;
}

// Sets the morph to a shape at once, with no ramp and no fading entries. Shape 0.3 gives x = 1.2,
// so segment 1 with t = 0.2; a NaN or negative shape reads as 0.
template <int kBlock>
void CabT<kBlock>::seedAirMorph(float shape) {
    const float x = shape >= 0.0f ? 4.0f * std::min(shape, 1.0f) : 0.0f;
    const int segment = std::min(static_cast<int>(std::floor(x)), kAirMorphSegments - 1);
    const float t = x - static_cast<float>(segment);
    morphSegment_ = segment;
    morphCount_ = morphSlotCount_[segment];
    morphFirstOrderNow_ = morphFirstOrder_[segment];
    const AirSlot* slots = morphTables_[segment];
    for (int i = 0; i < morphCount_; ++i) {
        const AirSlot& e = slots[i];
        morphKey_[i] = e.key;
        morphDelayTarget_[i] = static_cast<float>(e.delayA + (e.delayB - e.delayA) * t);
        morphGainTarget_[i] = e.gainA + (e.gainB - e.gainA) * t;
    }
    // Blending two sets of gains changes their total power, so the blend is brought back to unit
    // power.
    normaliseGains(morphGainTarget_, morphCount_);
    std::copy(morphDelayTarget_, morphDelayTarget_ + morphCount_, morphDelay_);
    std::copy(morphGainTarget_, morphGainTarget_ + morphCount_, morphGain_);
    std::fill(morphDelayStep_, morphDelayStep_ + kAirMorphEntries, 0.0f);
    std::fill(morphGainStep_, morphGainStep_ + kAirMorphEntries, 0.0f);
    morphFadeFirst_ = morphFadeHigher_ = 0;
    // Remembering the shape lets tickAirMorph return early until the shape moves.
    morphShapeSeen_ = shape;
    morphRamp_ = 0;
}

// Runs once per drift period: finishes the last ramp, drops the faded entries and, if the shape
// has moved, sets up a ramp to the new one.
template <int kBlock>
void CabT<kBlock>::tickAirMorph() {
    const int running = morphCount_ + morphFadeFirst_ + morphFadeHigher_;
    // A ramp can still be open here, for instance when the drift clock ran on without
    // roomReflections. It is landed on its targets so that the next one starts from known values.
    if (morphRamp_ > 0) {
        std::copy(morphDelayTarget_, morphDelayTarget_ + running, morphDelay_);
        std::copy(morphGainTarget_, morphGainTarget_ + running, morphGain_);
        std::fill(morphDelayStep_, morphDelayStep_ + running, 0.0f);
        std::fill(morphGainStep_, morphGainStep_ + running, 0.0f);
        morphRamp_ = 0;
    }
    // The outgoing entries have reached gain 0 by now, so forgetting them makes no click.
    morphFadeFirst_ = morphFadeHigher_ = 0;
    const float shape = roomShapeNow_;
    if (shape == morphShapeSeen_) return;
    if (shape == 0.0f) {
        // The shape reaches 0 from below 1e-5, so jumping to the seeded entries is a tiny move.
        seedAirMorph(0.0f);
        return;
    }
    const float x = 4.0f * std::clamp(shape, 0.0f, 1.0f);
    const int segment = std::min(static_cast<int>(std::floor(x)), kAirMorphSegments - 1);
    // The switch comes before the targets because it reorders the entries, and the loop below
    // pairs entry i with slot i of the new segment.
    if (segment != morphSegment_) switchAirMorphSegment(segment);
    const float t = x - static_cast<float>(segment);
    const AirSlot* slots = morphTables_[segment];
    for (int i = 0; i < morphCount_; ++i) {
        const AirSlot& e = slots[i];
        morphDelayTarget_[i] = static_cast<float>(e.delayA + (e.delayB - e.delayA) * t);
        morphGainTarget_[i] = e.gainA + (e.gainB - e.gainA) * t;
    }
    normaliseGains(morphGainTarget_, morphCount_);
    const int total = morphCount_ + morphFadeFirst_ + morphFadeHigher_;
    // The fading entries are included; switchAirMorphSegment has already set their targets.
    for (int i = 0; i < total; ++i) {
        morphDelayStep_[i] = (morphDelayTarget_[i] - morphDelay_[i]) * (1.0f / kAirDriftPeriod);
        morphGainStep_[i] = (morphGainTarget_[i] - morphGain_[i]) * (1.0f / kAirDriftPeriod);
    }
    morphShapeSeen_ = shape;
    morphRamp_ = kAirDriftPeriod;
}

// Rearranges the entries for another segment while they sound, matching images by key. It changes
// present values and the targets of outgoing entries; tickAirMorph then works out the other
// targets and the steps.
template <int kBlock>
void CabT<kBlock>::switchAirMorphSegment(int segment) {
    float oldDelay[kAirMorphEntries], oldGain[kAirMorphEntries];
    std::uint32_t oldKey[kAirMorphEntries];
    const int oldCount = morphCount_, oldFirst = morphFirstOrderNow_;
    // The old entries are copied aside because the loop below overwrites the same arrays.
    std::copy(morphDelay_, morphDelay_ + oldCount, oldDelay);
    std::copy(morphGain_, morphGain_ + oldCount, oldGain);
    std::copy(morphKey_, morphKey_ + oldCount, oldKey);

    const int count = morphSlotCount_[segment];
    const AirSlot* slots = morphTables_[segment];
    for (int j = 0; j < count; ++j) {
        morphKey_[j] = slots[j].key;
        // An image new to this segment starts at its own delay with gain 0, so it fades in over
        // the ramp.
        morphDelay_[j] = static_cast<float>(slots[j].delayA);
        morphGain_[j] = 0.0f;
        const std::uint32_t* old = std::find(oldKey, oldKey + oldCount, slots[j].key);
        if (old != oldKey + oldCount) {  // common to both segments: continues where it is
            morphDelay_[j] = oldDelay[old - oldKey];
            morphGain_[j] = oldGain[old - oldKey];
        }
    }
    // Sounding images the new segment lacks fade out, first-order ones first.
    int next = count;
    // Taking the first-order group first gives the order of runs by which roomReflections picks
    // the drift oscillator.
    int fades[2] = {0, 0};
    for (int group = 0; group < 2; ++group) {
        const int from = group == 0 ? 0 : oldFirst, to = group == 0 ? oldFirst : oldCount;
        // When the arrays are full, the remaining outgoing images are dropped without a fade.
        for (int i = from; i < to && next < kAirMorphEntries; ++i) {
            if (oldGain[i] == 0.0f) continue;
            const bool kept = std::any_of(slots, slots + count, [&](const AirSlot& s) { return s.key == oldKey[i]; });
            if (kept) continue;
            morphKey_[next] = oldKey[i];
            // The delay target equals the present delay, so the image stands still while its gain
            // ramps to 0.
            morphDelay_[next] = morphDelayTarget_[next] = oldDelay[i];
            morphGain_[next] = oldGain[i];
            morphGainTarget_[next] = 0.0f;
            ++next;
            ++fades[group];
        }
    }
    morphSegment_ = segment;
    morphCount_ = count;
    morphFirstOrderNow_ = morphFirstOrder_[segment];
    morphFadeFirst_ = fades[0];
    morphFadeHigher_ = fades[1];
}

// The cabinet class itself is instantiated in cab.cpp; these are the members defined here.
template void CabT<128>::prepareRoom();
template void CabT<128>::buildRoomTaps();
template void CabT<128>::setupRoomDrift();
template void CabT<128>::clearRoomLines();
template void CabT<128>::restartRoom();
template void CabT<128>::resetRoomLevels();
template void CabT<128>::setAirChannel(int);
template void CabT<128>::setRoomAmount(float);
template void CabT<128>::setRoomSize(float);
template void CabT<128>::setRoomShape(float);
template void CabT<128>::recomputeAir();
template int CabT<128>::roomTailGuardSamples() const;
template bool CabT<128>::stepRoomDrift();
template void CabT<128>::advanceRoomDriftSilent();
template float CabT<128>::roomReflections();
template float CabT<128>::processRoom(float);
template void CabT<128>::buildAirMorphTables();
template void CabT<128>::seedAirMorph(float);
template void CabT<128>::tickAirMorph();
template void CabT<128>::switchAirMorphSegment(int);

}  // namespace vn
