// The tuning functions of the flat interface: load a Scala scale, a tuning-table text or 128
// frequencies, clear the tuning, and report what the engine is tuned to.

#include <cmath>

#include "capi_instance.h"
#include "tuning_scala.h"
#include "tuning_tun.h"

using vn::capi_detail::engine;

namespace {

// A length of 0 or more as given; a negative one means a zero-terminated text.
std::size_t textLength(const char* text, int length) {
    if (text == nullptr) return 0;
    return length >= 0 ? static_cast<std::size_t>(length) : vn::tuning_detail::boundedLength(text);
}

}  // namespace

extern "C" {

int vn_load_tun(vn_handle h, const char* text) {
    auto* e = engine(h);
    if (e == nullptr || text == nullptr) return 0;
    vn::TuningTable table;
    vn::TunParseResult r;
    if (!vn::parseTun(text, table, r)) return 0;
    e->adoptUserTuning(table);
    return 1;
}

int vn_load_scl(vn_handle h, const char* scl, int scl_length, const char* kbm, int kbm_length) {
    auto* e = engine(h);
    if (e == nullptr || scl == nullptr) return 0;
    vn::ScalaParseResult r;
    if (scl_length < 0 && (kbm == nullptr || kbm_length < 0)) return e->loadScl(scl, kbm, r) ? 1 : 0;
    return e->loadScl(scl, textLength(scl, scl_length), kbm, textLength(kbm, kbm_length), r) ? 1 : 0;
}

int vn_set_tuning_hz(vn_handle h, const double* hz, int count) {
    auto* e = engine(h);
    if (e == nullptr || hz == nullptr || count != static_cast<int>(vn::TuningTable::kNotes)) return 0;
    vn::TuningTable table;
    for (int k = 0; k < count; ++k) {
        if (!std::isfinite(hz[k]) || !(hz[k] > 0.0)) return 0;
        table.hz[k] = hz[k];
    }
    table.empty = false;
    table.valid = true;
    e->adoptUserTuning(table);
    return 1;
}

void vn_clear_tuning(vn_handle h) {
    if (auto* e = engine(h)) e->clearTuning();
}

int vn_tuning_scale(vn_handle h) {
    const auto* e = engine(h);
    return e != nullptr ? e->appliedScale() : 0;
}

const char* vn_tuning_name(vn_handle h) {
    const auto* e = engine(h);
    return e != nullptr ? e->tuningName() : "12-TET";
}

int vn_tuning_loaded(vn_handle h) {
    const auto* e = engine(h);
    return (e != nullptr && e->activeTuning() != nullptr) ? 1 : 0;
}

double vn_tuning_note_hz(vn_handle h, int note) {
    const auto* e = engine(h);
    return e != nullptr ? e->tuningNoteHz(note) : 0.0;
}

}  // extern "C"
