#pragma once
// The record behind an engine handle.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "capi.h"
#include "engine.h"
#include "filter_response.h"

namespace vn::capi_detail {

// The filter-slot settings the filter-response calls read, by slot.
inline constexpr const char* kFilterParamId[2][18] = {
    {"filter_model", "cutoff", "reso", "drive", "solver", "filter_morph", "filter_slope", "filter_xpander_mode",
     "filter_thickness", "filter_drive_char", "filter_lpg_mode", "filter_input", "filter_wasp_response",
     "filter_wasp_variant", "filter_vowel", "filter_sk_revision", "filter_sk_response", "filter_cem_slope"},
    {"filter2_model", "cutoff2", "reso2", "drive2", "solver2", "filter2_morph", "filter2_slope",
     "filter2_xpander_mode", "filter2_thickness", "filter2_drive_char", "filter2_lpg_mode", "filter2_input",
     "filter2_wasp_response", "filter2_wasp_variant", "filter2_vowel", "filter2_sk_revision",
     "filter2_sk_response", "filter2_cem_slope"},
};

struct Instance {
    Engine engine_;  // first member: the handle's address is the engine's
    std::string paramsJson_;
    std::int32_t filterParamIdx_[2][18] = {};
    // The filter-response probe: created by the first request, prepared at the voice rate and used
    // only by the filter-response calls, which hold probeMutex_ so that no two threads share it.
    std::unique_ptr<FilterResponseProbe> probe_;
    double probeRate_ = 0.0;  // the rate probe_ was last prepared at
    std::mutex probeMutex_;
};

inline Instance* instance(vn_handle h) { return static_cast<Instance*>(h); }
inline Engine* engine(vn_handle h) { return h ? &instance(h)->engine_ : nullptr; }

}  // namespace vn::capi_detail
