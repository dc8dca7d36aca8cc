// The filter-response calls of the flat interface: read one filter slot's stored settings, measure
// them with the instance's own probe at the voice rate, and lay out the curve and its status block.
//
// Threads: these calls run on the editor's thread while the audio thread renders. They read the
// stored parameter values, their write stamps (for the slot's quality) and the voice rate, each
// whole; the probe has its own filter bank, which the audio thread never touches.

#include <algorithm>
#include <iterator>

#include "capi_instance.h"

using vn::capi_detail::Instance;
using Probe = vn::FilterResponseProbe;

namespace {

constexpr int kUsualPoints = 128;
constexpr int kStatusSize = 10;

// Positions in a row of kFilterParamId.
enum FilterParam : int {
    kModel = 0,
    kCutoff,
    kReso,
    kDrive,
    kSolver,  // must exist, but the quality comes from the engine's resolution
    kMorph,
    kSlope,
    kXpanderMode,
    kThickness,
    kDriveChar,
    kLpgMode,
    kInput,
    kWaspResponse,
    kWaspVariant,
    kVowel,
    kSkRevision,
    kSkResponse,
    kCemSlope,
    kFilterParamCount
};
static_assert(kFilterParamCount == std::size(vn::capi_detail::kFilterParamId[0]));

// The value plus 0.5, truncated toward zero.
std::int32_t whole(float v) { return static_cast<std::int32_t>(static_cast<double>(v) + 0.5); }

Probe::Config slotConfig(const Instance& inst, int slot) {
    const vn::Engine& e = inst.engine_;
    const std::int32_t* idx = inst.filterParamIdx_[slot];
    const auto value = [&](FilterParam p) { return e.params().value(idx[p]); };

    Probe::Config c;
    c.model = std::clamp(whole(value(kModel)), 0, vn::FilterBank::kModelCount - 1);
    c.cutoff = value(kCutoff);
    c.resonance = value(kReso);
    c.drive = value(kDrive);
    // Slope labels: LP 6..LP 24, HP 6..HP 24, BP 12, BP 24.
    const std::int32_t s = whole(value(kSlope));
    if (s == 8 || s == 9) {
        c.poles = s == 8 ? 2 : 4;
        c.highpass = false;
        c.bandpass = true;
    } else {
        c.poles = s % 4 + 1;
        c.highpass = s >= 4 && s <= 7;
        c.bandpass = false;
    }
    c.quality = e.filterQuality(slot);
    c.morph = value(kMorph);
    c.xpanderMode = whole(value(kXpanderMode));
    c.thickness = value(kThickness);
    c.driveCharacter = whole(value(kDriveChar));
    c.lpgMode = whole(value(kLpgMode));
    c.input = value(kInput);
    c.waspResponse = whole(value(kWaspResponse));
    c.waspVariant = whole(value(kWaspVariant));
    c.vowel = value(kVowel);
    c.skRevision = whole(value(kSkRevision));
    c.skResponse = whole(value(kSkResponse));
    c.cemSlope = whole(value(kCemSlope));
    return c;
}

void writeStatus(const Probe::Result& r, std::int32_t model, double rate, float* status) {
    status[0] = static_cast<float>(kStatusSize);
    status[1] = static_cast<float>(r.flags);
    status[2] = static_cast<float>(model);
    status[3] = static_cast<float>(rate);
    status[4] = static_cast<float>(r.samples);
    status[5] = static_cast<float>(r.peakDb);
    status[6] = static_cast<float>(r.peakHz);
    status[7] = static_cast<float>(r.lowEdgeHz);
    status[8] = static_cast<float>(r.highEdgeHz);
    status[9] = Probe::kImpulse;
}

int filterResponseImpl(vn_handle h, int slot, float* db, int n, float* status, int statusCapacity) {
    if (h == nullptr || db == nullptr || static_cast<unsigned>(slot) > 1u) return 0;
    if (n < Probe::kMinPoints || n > Probe::kMaxPoints) return 0;
    if (status != nullptr && statusCapacity < kStatusSize) return 0;
    Instance& inst = *vn::capi_detail::instance(h);
    for (const std::int32_t i : inst.filterParamIdx_[slot])
        if (i < 0) return 0;

    const Probe::Config config = slotConfig(inst, slot);
    // The rate the slot really runs at, so the curve matches what is heard.
    const double rate = inst.engine_.voiceManager().voiceRate();

    std::lock_guard<std::mutex> lock(inst.probeMutex_);
    Probe::Result result;
    int written = 0;
    try {
        // Building the probe allocates a whole filter bank; it is kept for the engine's lifetime.
        if (!inst.probe_) inst.probe_ = std::make_unique<Probe>();
        if (inst.probeRate_ != rate) {
            inst.probeRate_ = 0.0;  // until the preparation has run to its end
            inst.probe_->prepare(rate);
            inst.probeRate_ = rate;
        }
        written = inst.probe_->measure(config, db, n, &result);
    } catch (...) {
        return 0;  // out of memory building the probe or a filter table: no reading, nothing written
    }
    if (status != nullptr) writeStatus(result, config.model, rate, status);
    return written;
}

}  // namespace

extern "C" {

int vn_filter_response_size(void) { return kUsualPoints; }

int vn_filter_response_min_size(void) { return Probe::kMinPoints; }

int vn_filter_response_max_size(void) { return Probe::kMaxPoints; }

int vn_filter_response_status_size(void) { return kStatusSize; }

double vn_filter_response_freq(int i, int n) { return Probe::gridHz(i, n); }

int vn_filter_response(vn_handle h, int slot, float* db, int n) {
    return filterResponseImpl(h, slot, db, n, nullptr, 0);
}

int vn_filter_response_ex(vn_handle h, int slot, float* db, int n, float* status, int statusCapacity) {
    return filterResponseImpl(h, slot, db, n, status, statusCapacity);
}

}  // extern "C"
