// Rendering and output-stage calls of the flat interface.

#include "capi_instance.h"

using vn::capi_detail::engine;

extern "C" {

void vn_render(vn_handle h, float* out, int n) {
    auto* e = engine(h);
    // Engine::render relies on this check for n of at least 1. A refused call leaves out
    // untouched, so the caller's old samples stay in it.
    if (e == nullptr || out == nullptr || n < 1) return;
    e->render(nullptr, out, n);
}

void vn_render_io(vn_handle h, const float* in, float* out, int n) {
    auto* e = engine(h);
    if (e == nullptr || out == nullptr || n < 1) return;
    e->render(in, out, n);
}

void vn_render_stereo(vn_handle h, float* left, float* right, int n) {
    auto* e = engine(h);
    // One buffer for both sides is refused, since one channel would overwrite the other.
    if (e == nullptr || left == nullptr || right == nullptr || left == right || n < 1) return;
    e->renderStereo(nullptr, left, right, n);
}

void vn_render_io_stereo(vn_handle h, const float* in, float* left, float* right, int n) {
    auto* e = engine(h);
    if (e == nullptr || left == nullptr || right == nullptr || left == right || n < 1) return;
    e->renderStereo(in, left, right, n);
}

void vn_set_output_soft_clip(vn_handle h, int on) {
    if (auto* e = engine(h)) e->setOutputSoftClip(on != 0);
}

float vn_soft_clip_threshold(void) { return vn::Engine::kSoftClipThreshold; }

float vn_bus_headroom(void) { return vn::Engine::kBusHeadroom; }

void vn_set_bus_dc_block(vn_handle h, int on) {
    if (auto* e = engine(h)) e->voiceManager().dcBlockOn_ = on != 0 ? 1 : 0;
}

int vn_bus_dc_block(vn_handle h) {
    auto* e = engine(h);
    // A null handle reads as 1, blocking on, not as 0.
    return e ? (e->voiceManager().dcBlockOn_ != 0 ? 1 : 0) : 1;
}

int vn_output_peaks(vn_handle h, float* out, int capacity) {
    auto* e = engine(h);
    // The engine writes four values, so a smaller buffer is refused before the peaks are read and
    // cleared.
    if (e == nullptr || out == nullptr || capacity < 4) return 0;
    // Reading clears the peaks, so two pollers would each miss what the other took.
    e->readPeaks(out);
    return 4;
}

}  // extern "C"
