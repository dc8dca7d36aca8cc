// The engine's tunings: the built-in tables, loading a Scala scale, adopting and clearing the user
// tuning, the tuning_scale selection of the application pass, and what the interface reports.

#include <algorithm>
#include <cmath>

#include "apply_conversions.h"
#include "engine.h"
#include "tuning_builtin.h"
#include "tuning_scala.h"

namespace vn {

static_assert(Engine::kBuiltinTunings == builtin_scales::kCount);

void Engine::resolveBuiltinTunings() {
    for (std::int32_t i = 0; i < kBuiltinTunings; ++i) {
        ScalaParseResult r;
        TuningTable& table = builtinTunings_[static_cast<std::size_t>(i)];
        // A row that does not resolve stays empty: selecting it plays 12-TET.
        if (!builtin_scales::resolveBuiltin(i, table, r)) table = TuningTable{};
    }
}

bool Engine::loadScl(const char* scl, const char* kbm, ScalaParseResult& r) {
    return loadScl(scl, scl != nullptr ? tuning_detail::boundedLength(scl) : 0, kbm,
                   kbm != nullptr ? tuning_detail::boundedLength(kbm) : 0, r);
}

bool Engine::loadScl(const char* scl, std::size_t sclLength, const char* kbm, std::size_t kbmLength,
                     ScalaParseResult& r) {
    SclScale scale;
    if (!parseScl(scl, sclLength, scale, r)) return false;
    KbmMap map = defaultKbmMap();
    if (kbm != nullptr && kbmLength > 0) {
        ScalaParseResult mapResult;
        const bool ok = parseKbm(kbm, kbmLength, map, mapResult);
        r.mapEntriesRead = mapResult.mapEntriesRead;
        if (!ok) {
            r.ok = false;
            r.error = mapResult.error != nullptr ? mapResult.error : "bad keyboard map";
            return false;
        }
    }
    TuningTable table;
    if (!buildScalaTuning(scale, map, table, r)) return false;
    adoptUserTuning(table);
    return true;
}

void Engine::adoptUserTuning(const TuningTable& table) {
    // The voices still point at the other slot while this one is written.
    userSlot_ = 1 - userSlot_;
    TuningTable& slot = userTunings_[static_cast<std::size_t>(userSlot_)];
    slot = table;
    userTuningLoaded_ = true;
    // The stamped write, so the next pass sees FILE already applied; the host's parameter is not
    // touched.
    params_.set(p_.tuningScale, static_cast<float>(kScaleFile));
    appliedScale_ = kScaleFile;
    useTuning(&slot);
}

void Engine::clearTuning() {
    userTuningLoaded_ = false;
    params_.set(p_.tuningScale, 0.0f);
    appliedScale_ = 0;
    useTuning(nullptr);
}

void Engine::applyTuningScale() {
    const std::int32_t s = apply_detail::roundHalf(pv(p_.tuningScale));
    if (s == appliedScale_) return;
    appliedScale_ = s;
    const TuningTable* table = nullptr;
    if (s >= 1 && s <= kBuiltinTunings) {
        const TuningTable& builtin = builtinTunings_[static_cast<std::size_t>(s - 1)];
        if (builtin.usable()) table = &builtin;
    } else if (s == kScaleFile && userTuningLoaded_) {
        table = &userTunings_[static_cast<std::size_t>(userSlot_)];
    }
    useTuning(table);
}

void Engine::useTuning(const TuningTable* table) {
    activeTuning_ = table;
    voices_.tuningTable_ = table;
    voices_.forEachVoice([table](Voice& v) {
        v.tuning_ = table;
        if (v.note_ >= 0)
            v.setPitch(v.note_, v.noteFrac_);
        else
            v.updatePitch();
    });
}

const char* Engine::tuningName() const {
    if (appliedScale_ >= 1 && appliedScale_ <= kBuiltinTunings)
        return builtin_scales::kEntries[appliedScale_ - 1].name;
    if (appliedScale_ == kScaleFile && userTuningLoaded_) return "FILE";
    return "12-TET";
}

double Engine::tuningNoteHz(int note) const {
    const int n = std::clamp(note, 0, 127);
    if (activeTuning_ != nullptr && activeTuning_->usable()) return activeTuning_->hz[n];
    return 440.0 * std::exp2((n - 69) / 12.0);
}

}  // namespace vn
