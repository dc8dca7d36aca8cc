// The display frames of the flat interface: the modulation record and the arpeggiators' records,
// read through their three-slot exchanges and expanded into flat float frames whose layout the
// editor decodes by position. [the editor's thread, one reader per frame kind]

#include "capi_instance.h"

using vn::capi_detail::engine;

namespace {

// Two leading floats, 50 sources, 216 amounts and 216 live flags, then nine floats for three
// envelope stages, three progress values and three LFO phases: 2 + 50 + 432 + 9 = 493. A new
// source or destination changes the sum and stops the build at the assertion below, because every
// later offset would move.
constexpr int kModFrameSize = 2 + vn::kModSourceCount + 2 * vn::kModDestCount + 9;
static_assert(kModFrameSize == 493, "the page decodes the modulation frame by position");

constexpr int kArpHeader = 20;
constexpr int kArpSteps = vn::ArpSnapshot::kNotes;
// The pattern list and the held-note list have the same length, so 20 + 2 x 32 = 84.
constexpr int kArpFrameSize = kArpHeader + 2 * kArpSteps;
static_assert(kArpFrameSize == 84, "the page decodes the arpeggiator frame by position");

// Tests bit 0 alone: 1 and 3 give 1.0, while 2 gives 0.0. The modulation frame's live flags
// instead count any non-zero byte as set.
float flag(std::uint8_t b) { return (b & 1u) != 0 ? 1.0f : 0.0f; }

// Needs room for kModFrameSize floats; the caller has checked the capacity. One running pointer
// lays the arrays end to end, so the order of the loops is the layout: sources from 2, amounts
// from 52, live flags from 268, envelopes from 484, LFO phases from 490.
void expandModSnapshot(const vn::ModSnapshot& r, float* out) {
    out[0] = static_cast<float>(r.voice);
    out[1] = r.sounding != 0 ? 1.0f : 0.0f;
    float* p = out + 2;
    for (const float v : r.sources) *p++ = v;
    for (const float v : r.amounts) *p++ = v;
    for (const std::uint8_t live : r.live) *p++ = live != 0 ? 1.0f : 0.0f;
    for (const float v : r.envelopeStage) *p++ = v;
    for (const float v : r.envelopeProgress) *p++ = v;
    for (const float v : r.lfoPhase) *p++ = v;
}

void expandArpSnapshot(const vn::ArpSnapshot& r, bool pedalDown, float* out) {
    const auto f = [](std::int32_t v) { return static_cast<float>(v); };
    out[0] = f(kArpHeader);
    out[1] = f(kArpSteps);
    out[2] = flag(r.running);
    out[3] = flag(r.gateOpen);
    out[4] = f(r.cycleLength);
    out[5] = f(r.expandedCount);
    out[6] = f(r.stepIndex);
    out[7] = f(r.activeCount);
    out[8] = f(r.plannedCount);
    out[9] = f(r.ratchets);
    out[10] = f(r.ratchetIndex);
    out[11] = pedalDown ? 1.0f : 0.0f;
    out[12] = flag(r.rest);
    out[13] = r.gate;
    out[14] = r.swing;
    out[15] = r.phase;
    out[16] = f(r.seqMode);
    out[17] = f(r.seqLength);
    out[18] = f(r.seqStepIndex);
    out[19] = r.stepMod;
    // Fills both lists in one pass: i = 0 writes 20 and 52, i = 31 writes 51 and 83.
    for (int i = 0; i < kArpSteps; ++i) {
        out[kArpHeader + i] = f(r.pattern[static_cast<std::size_t>(i)]);
        out[kArpHeader + kArpSteps + i] = f(r.held[static_cast<std::size_t>(i)]);
    }
}

// Shared by both arpeggiators; b picks the second. Refusal comes before any read or write, so a 0
// leaves the buffer as it was.
int arpFrame(vn_handle h, bool b, float* out, int capacity) {
    vn::Engine* e = engine(h);
    if (e == nullptr || out == nullptr || capacity < kArpFrameSize) return 0;
    vn::ArpSnapshot r;
    (b ? e->arpB() : e->arpA()).readDisplay(r);
    // The pedal is the engine's own, read now: it changes without the arpeggiator publishing.
    expandArpSnapshot(r, e->sustain(), out);
    return kArpFrameSize;
}

}  // namespace

extern "C" {

int vn_mod_snapshot_size(void) { return kModFrameSize; }

int vn_mod_snapshot(vn_handle h, float* out, int capacity) {
    vn::Engine* e = engine(h);
    if (e == nullptr || out == nullptr || capacity < kModFrameSize) return 0;
    vn::ModSnapshot r;
    e->voiceManager().snapshots_.read(r);
    // Expands from the local record, so the exchange is no longer involved while the host's buffer
    // is filled. Floats beyond the frame size stay untouched.
    expandModSnapshot(r, out);
    return kModFrameSize;
}

int vn_arp_state_header_size(void) { return kArpHeader; }

int vn_arp_state_max_steps(void) { return kArpSteps; }

int vn_arp_state_size(void) { return kArpFrameSize; }

int vn_arp_state(vn_handle h, float* out, int capacity) { return arpFrame(h, false, out, capacity); }

int vn_arp_b_state(vn_handle h, float* out, int capacity) { return arpFrame(h, true, out, capacity); }

}  // extern "C"
