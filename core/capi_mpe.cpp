// The MPE zone set-up and its queries of the flat interface.

#include "capi_instance.h"

using vn::capi_detail::engine;

namespace {

// Returns null for a null handle, which each query below turns into 0.
const vn::MpeState::Zone* zoneOf(vn_handle h, int zone) {
    const auto* e = engine(h);
    if (e == nullptr) return nullptr;
    // Only 1 picks the upper zone; every other number, 0 and negatives included, reads the lower
    // one.
    return &e->mpe().zones[zone == 1 ? vn::MpeState::kUpper : vn::MpeState::kLower];
}

}  // namespace

extern "C" {

void vn_mpe_configure(vn_handle h, int zone, int members) {
    if (auto* e = engine(h)) e->configureMpe(zone, members);
}

int vn_mpe_active(vn_handle h) {
    const auto* e = engine(h);
    return (e && e->mpe().anyActive()) ? 1 : 0;
}

int vn_mpe_members(vn_handle h, int zone) {
    const auto* z = zoneOf(h, zone);
    // An inactive zone reports 0 members whatever count its record holds.
    return (z && z->active) ? z->members : 0;
}

float vn_mpe_master_bend_semis(vn_handle h, int zone) {
    const auto* z = zoneOf(h, zone);
    // Unlike the member count, the range is reported for an inactive zone too.
    return z ? z->masterRange : 0.0f;
}

float vn_mpe_member_bend_semis(vn_handle h, int zone) {
    const auto* z = zoneOf(h, zone);
    return z ? z->memberRange : 0.0f;
}

int vn_mpe_duo_suspended(vn_handle h) {
    const auto* e = engine(h);
    return (e && e->mpeDuoSuspended()) ? 1 : 0;
}

}  // extern "C"
