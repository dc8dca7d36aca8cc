// The oscilloscope calls of the flat interface: the tap vocabulary, the tap selection and the
// read-out of the voice manager's ring with its header.

#include <algorithm>

#include "capi_instance.h"
#include "scope_tap.h"

using vn::capi_detail::engine;

namespace {

constexpr int kHeader = 8;

}  // namespace

extern "C" {

int vn_scope_tap_count(void) { return vn::kScopeTapCount; }

const char* vn_scope_tap_id(int tap) { return vn::scopeTapInfo(static_cast<vn::ScopeTap>(tap)).id; }

const char* vn_scope_tap_name(int tap) { return vn::scopeTapInfo(static_cast<vn::ScopeTap>(tap)).name; }

int vn_scope_tap_domain(int tap) { return vn::scopeTapDomain(tap); }

int vn_scope_capacity(void) { return vn::kScopeCapacity; }

int vn_scope_header_size(void) { return kHeader; }

void vn_set_scope_tap(vn_handle h, int tap) {
    if (vn::Engine* e = engine(h)) e->voiceManager().setScopeTap(tap);
}

int vn_scope_tap(vn_handle h) {
    vn::Engine* e = engine(h);
    return e ? e->voiceManager().requestedTap_ : -1;
}

// May overlap a render: every value is read whole, so a read during a block may mix a header and
// samples from slightly different moments, never a torn value.
int vn_scope_read(vn_handle h, float* out, int capacity) {
    vn::Engine* e = engine(h);
    if (e == nullptr || out == nullptr || capacity < kHeader) return 0;
    const vn::VoiceManager& vm = e->voiceManager();
    // The count first: it never runs ahead of the write index read after it (short of a reset in
    // between), so the samples copied were all written since the ring was last emptied.
    const std::uint32_t count = vm.scopeCount_.load(std::memory_order_acquire);
    const std::uint32_t written = vm.scopeWrite_.load(std::memory_order_acquire);
    std::uint32_t n = 0;
    if (capacity > kHeader)
        n = std::min({count, static_cast<std::uint32_t>(capacity - kHeader), static_cast<std::uint32_t>(vn::kScopeCapacity)});
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t at = (written - n + k) & static_cast<std::uint32_t>(vn::VoiceManager::kScopeMask);
        out[kHeader + k] = vm.scopeRing_[at].load(std::memory_order_relaxed);
    }
    const std::int32_t tap = vm.scopeTap_.load(std::memory_order_relaxed);
    out[0] = static_cast<float>(kHeader);
    out[1] = static_cast<float>(tap);
    out[2] = static_cast<float>(vn::scopeTapDomain(tap));
    out[3] = vm.scopeRate_.load(std::memory_order_relaxed);
    out[4] = static_cast<float>(n);
    out[5] = static_cast<float>(vm.scopeVoice_.load(std::memory_order_relaxed));
    out[6] = vm.scopeLive_.load(std::memory_order_relaxed) != 0 ? 1.0f : 0.0f;
    out[7] = static_cast<float>(written & 0xFFFFFFu);
    return kHeader + static_cast<int>(n);
}

}  // extern "C"
