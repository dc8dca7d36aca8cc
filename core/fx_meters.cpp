/*
 * Turns the accumulators of one meter window into a published snapshot. The inline meter calls in
 * the header gather peaks, sums of squares and scope extremes. When the clock reports the window
 * closed, publish combines them with the hold and over counters that outlive a window, fills
 * pending_, hands it to the exchange and clears the accumulators. prepare derives the window
 * length and the hold constants from the rate and restarts the counters, so it belongs before the
 * first metered sample. The static lookups describe slots and aux values, and the scope codec
 * packs a float into one signed byte.
 */
#include "fx_meters.h"

#include <algorithm>
#include <cstring>

namespace vn {

namespace {

// Indexed by slot id, which is fixed, and not by the slot's position in the chain, which the user
// can change.
struct SlotInfo {
    const char* id;
    const char* name;
    const char* positionParam;
};

// Append only: the slot ids are part of the frame and of the order the catch-up writes.
constexpr SlotInfo kSlotInfo[FxMeters::kSlots] = {
    {"stomp", "Stomp", "stomp_pos"},          {"amp", "Amp", "amp_pos"},
    {"cab", "Cab", "cab_pos"},                {"comp", "Comp", "comp_pos"},
    {"eq", "EQ", "eq_pos"},                   {"wah", "Wah", "wah_pos"},
    {"fat", "Fat", "fat_pos"},                {"ensemble", "Ensemble", "ens_pos"},
    {"tape", "Tape", "tape_pos"},             {"plate", "Plate", "plate_pos"},
    {"modulation", "Modulation", "modfx_pos"},
};

struct AuxInfo {
    const char* label;
    std::int32_t kind;
};

using K = FxMeters::AuxKind;
// The rows must stay in the order of kSlotInfo, since both are indexed by slot id. A kind is more
// than a label: writeFrame converts only kAuxLevel values to dB, so changing one changes the
// number sent.
constexpr AuxInfo kAuxInfo[FxMeters::kSlots][FxMeters::kAux] = {
    {{"input level", K::kAuxLevel}, {"clipping", K::kAuxNormalised}, {"circuit peak", K::kAuxLevel}},
    {{"preamp level", K::kAuxLevel}, {"clipping", K::kAuxNormalised}, {"rail droop", K::kAuxNormalised}},
    {{"low-band level", K::kAuxLevel}, {"room send", K::kAuxDb}, {"", K::kAuxNone}},
    {{"gain reduction", K::kAuxDb}, {"detector level", K::kAuxDb}, {"max band GR", K::kAuxDb}},
    {{"after low", K::kAuxLevel}, {"after mid", K::kAuxLevel}, {"after high", K::kAuxLevel}},
    {{"envelope", K::kAuxNormalised}, {"corner", K::kAuxHz}, {"resonance Q", K::kAuxNormalised}},
    {{"gain change", K::kAuxDb}, {"drive peak", K::kAuxLevel}, {"transient gain", K::kAuxDb}},
    {{"LFO phase", K::kAuxNormalised}, {"wet level", K::kAuxLevel}, {"delay", K::kAuxMs}},
    {{"delay now", K::kAuxMs}, {"loop level", K::kAuxLevel}, {"record saturation", K::kAuxNormalised}},
    {{"tail level", K::kAuxLevel}, {"tank energy", K::kAuxLevel}, {"damped band", K::kAuxLevel}},
    {{"LFO phase", K::kAuxNormalised}, {"wet level", K::kAuxLevel}, {"delay", K::kAuxMs}},
};

// Indices are compared as unsigned, so a negative one is out of range too.
bool validSlot(int slot) { return static_cast<unsigned>(slot) < static_cast<unsigned>(FxMeters::kSlots); }
bool validAux(int slot, int j) { return validSlot(slot) && static_cast<unsigned>(j) < static_cast<unsigned>(FxMeters::kAux); }

// Whether every value of a scope envelope is +0 or -0, each of which encodes to code 0: its
// bytes read as words, the sign bits masked.
template <typename Columns>
bool allZero(const Columns& columns) {
    // The loop reads eight bytes at a time and would run past the end of any other size. Twelve
    // boundaries by 64 columns give 3,072 bytes, or 384 words.
    static_assert(sizeof(Columns) % sizeof(std::uint64_t) == 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&columns);
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(Columns); i += sizeof(std::uint64_t)) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, sizeof w);
        // Each word holds two floats, and the mask drops both sign bits. A NaN leaves other bits
        // set, so it does not count as zero.
        bits |= w & 0x7fffffff7fffffffull;
    }
    return bits == 0;
}

// A published level: not finite counts as 0.
float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }
// A published sum or held peak: also 0 below 1e-30 in magnitude.
float sanitised(float v) { return std::isfinite(v) && std::fabs(v) >= 1e-30f ? v : 0.0f; }

}  // namespace

const char* FxMeters::slotId(int slot) { return validSlot(slot) ? kSlotInfo[slot].id : ""; }
const char* FxMeters::slotName(int slot) { return validSlot(slot) ? kSlotInfo[slot].name : ""; }
const char* FxMeters::slotPositionParamId(int slot) { return validSlot(slot) ? kSlotInfo[slot].positionParam : ""; }
const char* FxMeters::auxLabel(int slot, int j) { return validAux(slot, j) ? kAuxInfo[slot][j].label : ""; }
int FxMeters::auxKind(int slot, int j) { return validAux(slot, j) ? kAuxInfo[slot][j].kind : 0; }

// Maps v to 127 v / (|v| + 0.5), rounded half away from zero, so small values keep more resolution
// than large ones. 0.5 gives 63.5 and code 64; 1.0 gives 84.67 and code 85; -1.0 gives -85.
std::int8_t FxMeters::encodeScope(float v) {
    if (!std::isfinite(v)) return 0;
    const float c = 127.0f * v / (std::fabs(v) + kScopeKnee);
    const float rounded = std::trunc(c + (c < 0.0f ? -0.5f : 0.5f));
    // For a huge finite v the product 127 * v can overflow to infinity. The clamp turns that into
    // 127 or -127 before the cast, which is undefined for a value outside the target's range.
    return static_cast<std::int8_t>(std::clamp(rounded, -127.0f, 127.0f));
}

float FxMeters::decodeScope(std::int8_t code) {
    const float c = static_cast<float>(code) / 127.0f;
    if (std::fabs(c) >= 1.0f) return c < 0.0f ? -1e6f : 1e6f;
    return kScopeKnee * c / (1.0f - std::fabs(c));
}

void FxMeters::clearWindow() {
    for (auto& p : peak_) p = {};
    for (auto& s : sumSquares_) s = {};
    pair_ = {};
    // Extremes start at 0, not at infinity, so a column's envelope includes 0: samples between 0.2
    // and 0.4 give 0 and 0.4.
    for (auto& c : scopeMin_) c = {};
    for (auto& c : scopeMax_) c = {};
    feedbackPeak_ = {};
    for (auto& c : feedbackMin_) c = {};
    for (auto& c : feedbackMax_) c = {};
    column_ = 0;
    columnAccumulator_ = 0;
    windowPosition_ = 0;
    // Assumed asleep until advanceClock(true) clears it, so one awake sample is enough to mark the
    // window awake.
    sleeping_ = 1;
}

void FxMeters::prepare(const Context& ctx) {
    const double r = ctx.rate;
    sampleRate_ = static_cast<float>(r);
    // 48,000 Hz gives 800 samples and 44,100 Hz gives 735. The lower bound of 1 keeps the
    // divisions by window_ defined at very low rates.
    window_ = std::max(1L, std::lround(r / 60.0));
    const double windowSeconds = window_ / std::max(r, 1.0);
    // Both times are 1.5 s counted in windows: at 800 samples and 48,000 Hz a window lasts 1/60 s,
    // which gives 90.
    holdWindows_ = overWindows_ = static_cast<std::int32_t>(std::max(1L, std::lround(1.5 / windowSeconds)));
    holdRelease_ = static_cast<float>(std::pow(10.0, -windowSeconds));  // a fall of 20 dB per second
    generation_ = 0;
    clearWindow();
    for (auto& h : held_) h = {};
    for (auto& c : holdCount_) c = {};
    for (auto& c : overCount_) c = {};

    // The start record: the default positions, every level, flag, aux and code 0.
    Snapshot& s = pending_;
    for (int p = 0; p < kSlots; ++p) {
        // The records are indexed by slot id, so the loop goes through the default order: position
        // 0 writes slot 5, the wah. The order names each id once, so no record is left over from
        // before.
        SlotRecord& rec = s.slots[static_cast<std::size_t>(kDefaultOrder[static_cast<std::size_t>(p)])];
        rec = SlotRecord{};
        rec.position = p;
    }
    s.sampleRate = sampleRate_;
    s.window = window_;
    s.generation = 0;
    s.headInPeak = s.headOutPeak = 0.0f;
    for (auto& b : s.scope) b = {};
    s.feedbackInPeak = s.feedbackOutPeak = 0.0f;
    for (auto& f : s.feedbackScope) f = {};
    s.sleeping = 1;
    s.enabled = enabled() ? 1 : 0;
    exchange_.publish(s);
}

// order must hold kSlots entries naming each slot id once, since the ids index the records and
// shift bypassMask.
void FxMeters::publish(const int* order, unsigned bypassMask) {
    ++generation_;
    // Read once, so a setEnabled from another thread during this call cannot produce a snapshot
    // that is half on and half off.
    const bool on = enabled();
    Snapshot& s = pending_;

    // Per boundary and channel: what the slot records take.
    struct Side {
        std::array<float, 2> peak{}, rms{}, held{};
        bool over = false;
    };
    std::array<Side, kBoundaries> side{};
    // The mean is taken over the whole window, so samples that were not metered count as silence.
    const float perSample = 1.0f / static_cast<float>(window_);
    for (int b = 0; b < kBoundaries; ++b) {
        const auto bi = static_cast<std::size_t>(b);
        const bool pair = on && pair_[bi] != 0;
        for (int ch = 0; ch < (pair ? 2 : 1); ++ch) {
            const auto c = static_cast<std::size_t>(ch);
            const float peak = on ? finiteOr0(peak_[bi][c]) : 0.0f;
            const float sum = on ? sanitised(sumSquares_[bi][c]) : 0.0f;
            float& held = held_[bi][c];
            held = sanitised(held);
            // A peak equal to the held value restarts the hold. After a peak of 0.8 followed by
            // silence, held stays at 0.8 for 90 windows while the count runs down to 0; the next
            // window multiplies it by 0.9623 and shows about 0.770.
            if (!(held > peak)) {
                held = peak;
                holdCount_[bi][c] = holdWindows_;
            } else if (holdCount_[bi][c] < 1) {
                held *= holdRelease_;
                // The frame shows anything this small as its floor, so the decay ends at a true 0
                // instead of shrinking without end.
                if (held < 1e-6f) held = 0.0f;
            } else {
                --holdCount_[bi][c];
            }
            // The window with the over sets the count to 90 and already shows the flag; the flag
            // goes out in the ninetieth window after it unless another over restarts the count.
            if (peak >= 1.0f)
                overCount_[bi][c] = overWindows_;
            else if (overCount_[bi][c] > 0)
                --overCount_[bi][c];
            side[bi].peak[c] = peak;
            side[bi].rms[c] = std::sqrt(sum * perSample);
            side[bi].held[c] = held;
            side[bi].over = side[bi].over || overCount_[bi][c] > 0;
        }
        if (!pair) {  // a mono boundary shows the same on both channels, and carries on from it
            side[bi].peak[1] = side[bi].peak[0];
            side[bi].rms[1] = side[bi].rms[0];
            side[bi].held[1] = side[bi].held[0];
            held_[bi][1] = held_[bi][0];
            holdCount_[bi][1] = holdCount_[bi][0];
            overCount_[bi][1] = overCount_[bi][0];
        }
    }

    for (int p = 0; p < kSlots; ++p) {
        const int id = order[p];
        SlotRecord& rec = s.slots[static_cast<std::size_t>(id)];
        // Neighbouring slots share a boundary: the slot at position 1 takes boundary 1 as input
        // and boundary 2 as output, which is also the input at position 2.
        const Side& in = side[static_cast<std::size_t>(p)];
        const Side& out = side[static_cast<std::size_t>(p) + 1];
        rec.position = p;
        rec.bypassed = static_cast<std::uint8_t>((bypassMask >> id) & 1u);
        rec.inputPair = on ? pair_[static_cast<std::size_t>(p)] : 0;
        rec.outputPair = on ? pair_[static_cast<std::size_t>(p) + 1] : 0;
        rec.inputOver = in.over ? 1 : 0;
        rec.outputOver = out.over ? 1 : 0;
        rec.inputPeak = in.peak;
        rec.inputRms = in.rms;
        rec.inputHeld = in.held;
        rec.outputPeak = out.peak;
        rec.outputRms = out.rms;
        rec.outputHeld = out.held;
        // The aux values and head peaks were staged by the chain, so while metering is off they
        // are zeroed here to keep old ones out of the snapshot.
        if (!on) rec.aux = {};
    }
    if (!on) s.headInPeak = s.headOutPeak = 0.0f;
    s.feedbackInPeak = on ? finiteOr0(feedbackPeak_[0]) : 0.0f;
    s.feedbackOutPeak = on ? finiteOr0(feedbackPeak_[1]) : 0.0f;
    // A window of silence (an idle chain's every window) has every code 0, as encodeScope gives.
    const bool blank = !on || (allZero(scopeMin_) && allZero(scopeMax_) && allZero(feedbackMin_) && allZero(feedbackMax_));
    // The shortcut saves 1,792 encodeScope calls: two extremes for each of 14 signals in 64
    // columns.
    if (blank) {
        s.scope = {};
        s.feedbackScope = {};
    } else {
        for (int b = 0; b < kBoundaries; ++b)
            for (int c = 0; c < kColumns; ++c) {
                const auto ci = static_cast<std::size_t>(c), bi = static_cast<std::size_t>(b);
                // The accumulators are ordered by column first and the snapshot by boundary first,
                // so this loop also transposes them.
                s.scope[bi][ci] = {encodeScope(scopeMin_[ci][bi]), encodeScope(scopeMax_[ci][bi])};
            }
        for (int f = 0; f < kFeedbackSignals; ++f)
            for (int c = 0; c < kColumns; ++c) {
                const auto ci = static_cast<std::size_t>(c), fi = static_cast<std::size_t>(f);
                s.feedbackScope[fi][ci] = {encodeScope(feedbackMin_[ci][fi]), encodeScope(feedbackMax_[ci][fi])};
            }
    }
    s.sampleRate = sampleRate_;
    s.window = window_;
    s.generation = generation_;
    s.sleeping = sleeping_;
    s.enabled = on ? 1 : 0;
    exchange_.publish(s);
    // Must come last, because the levels, pair flags, scope and sleep state above are all read
    // from the accumulators it clears.
    clearWindow();
}

}  // namespace vn
