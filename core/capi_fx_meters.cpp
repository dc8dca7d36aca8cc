// The effect-meter frame and its description in the flat interface.

#include "capi_instance.h"
#include "fx_meters.h"

using vn::FxMeters;
using vn::capi_detail::engine;

extern "C" {

// The constants from here on need no handle, so a host can size its buffer and work out offsets
// before it has an engine. Slot block i starts at header size + i x stride, for example 18 + 2 x
// 20 = 58 for slot 2.
int vn_fx_meter_slot_count(void) { return FxMeters::kSlots; }
int vn_fx_meter_header_size(void) { return FxMeters::kHeaderSize; }
int vn_fx_meter_stride(void) { return FxMeters::kSlotStride; }
int vn_fx_meter_scope_boundaries(void) { return FxMeters::kBoundaries; }
int vn_fx_meter_scope_cols(void) { return FxMeters::kColumns; }
float vn_fx_meter_scope_knee(void) { return FxMeters::kScopeKnee; }
int vn_fx_meter_aux_count(void) { return FxMeters::kAux; }
// Indices pass through unchecked here; the range handling is left to FxMeters.
const char* vn_fx_meter_aux_label(int slot, int j) { return FxMeters::auxLabel(slot, j); }
int vn_fx_meter_aux_kind(int slot, int j) { return FxMeters::auxKind(slot, j); }
int vn_fx_meter_spec_bands(void) { return FxMeters::kSpectrumBands; }
float vn_fx_meter_spec_lo_hz(void) { return FxMeters::kSpectrumLoHz; }
float vn_fx_meter_spec_hi_hz(void) { return FxMeters::kSpectrumHiHz; }
float vn_fx_meter_spec_floor_db(void) { return FxMeters::kSpectrumFloorDb; }
int vn_fx_meter_cab_bands(void) { return FxMeters::kCabBands; }
int vn_fx_meter_fb_scope_signals(void) { return FxMeters::kFeedbackSignals; }
int vn_fx_meters_size(void) { return FxMeters::kFrameSize; }
const char* vn_fx_meter_slot_id(int i) { return FxMeters::slotId(i); }
const char* vn_fx_meter_slot_name(int i) { return FxMeters::slotName(i); }
const char* vn_fx_meter_slot_pos_param(int i) { return FxMeters::slotPositionParamId(i); }
float vn_fx_meter_floor_db(void) { return FxMeters::kFloorDb; }
float vn_fx_meter_over_db(void) { return FxMeters::kOverDb; }

void vn_set_fx_meters_enabled(vn_handle h, int on) {
    // Any non-zero value switches the meters on; a null handle is ignored.
    if (auto* e = engine(h)) e->voiceManager().fx_.meters_.setEnabled(on != 0);
}

int vn_fx_meters_enabled(vn_handle h) {
    auto* e = engine(h);
    // The && binds before the ?:, so a null handle yields 0 without reaching the meters.
    return e != nullptr && e->voiceManager().fx_.meters_.enabled() ? 1 : 0;
}

// Here n is the buffer's capacity, not a number of floats to copy: a larger n still gets exactly
// one frame, a smaller one gets nothing.
int vn_fx_meters(vn_handle h, float* out, int n) {
    auto* e = engine(h);
    if (e == nullptr || out == nullptr || n < FxMeters::kFrameSize) return 0;
    // The reader's copy lives on its own stack; the snapshot is all it reads.
    FxMeters::Snapshot snapshot;
    e->voiceManager().fx_.meters_.read(snapshot);
    // Runs after the read has finished, so the whole frame is laid out from one snapshot.
    FxMeters::writeFrame(snapshot, out);
    return FxMeters::kFrameSize;
}

}  // extern "C"
