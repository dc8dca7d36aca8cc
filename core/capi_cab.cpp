// The cabinet functions of the flat interface: staging a user impulse response on both cabinets
// and describing the ten built-in cabinets.

#include <algorithm>

#include "capi_instance.h"
#include "fx/cab.h"

using vn::capi_detail::engine;

namespace {

constexpr int kSpecSize = 12;
constexpr int kRightCabinetWaitMs = 150;

}  // namespace

extern "C" {

int vn_load_ir(vn_handle h, const float* samples, int count) {
    auto* e = engine(h);
    if (e == nullptr || samples == nullptr || count < 1) return 0;
    vn::FxChain& fx = e->voiceManager().fx_;
    // The right cabinet waits only briefly, so that a busy one fails before the main one is touched.
    const int rightWait = std::clamp(fx.cabRight_.stageTimeoutMs(), 1, kRightCabinetWaitMs);
    if (!fx.cabRight_.stageIr(samples, count, rightWait)) return 0;
    if (fx.cab_.stageIr(samples, count)) return 1;
    // Keep both channels on one response.
    fx.cabRight_.unstage();
    return 0;
}

int vn_cab_ir_is_user(vn_handle h) {
    auto* e = engine(h);
    return e != nullptr && e->voiceManager().fx_.cab_.builtinIndex() < 0 ? 1 : 0;
}

void vn_set_ir_load_timeout_ms(vn_handle h, int ms) {
    auto* e = engine(h);
    if (e == nullptr) return;
    e->voiceManager().fx_.cab_.setStageTimeoutMs(ms);
    e->voiceManager().fx_.cabRight_.setStageTimeoutMs(ms);
}

int vn_cab_ir_count(void) { return vn::cab_detail::kBuiltinCount; }

const char* vn_cab_ir_name(int index) { return vn::cab_detail::builtinIrName(index); }

int vn_cab_ir_spec_size(void) { return kSpecSize; }

int vn_cab_ir_spec(int index, float* out, int capacity) {
    if (out == nullptr || static_cast<unsigned>(index) >= static_cast<unsigned>(vn::cab_detail::kBuiltinCount) ||
        capacity < kSpecSize) {
        return 0;
    }
    const vn::cab_detail::CabinetSpec& s = vn::cab_detail::builtinCabinetSpec(index);
    const double frame[kSpecSize] = {static_cast<double>(s.driverCount), s.coneDiameterIn, s.driverResonanceHz,
                                     s.driverQ, static_cast<double>(s.enclosure), s.boxPeakHz, s.boxPeakQ,
                                     s.boxPeakGainDb, s.coneLowPassFactor, s.baffleWidthIn, s.mode2GainDb,
                                     s.mode1GainDb};
    for (int i = 0; i < kSpecSize; ++i) out[i] = static_cast<float>(frame[i]);
    return kSpecSize;
}

}  // extern "C"
