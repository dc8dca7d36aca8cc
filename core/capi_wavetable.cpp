// The wavetable spectra of the flat interface: plain float copies of the designed spectra.

#include <algorithm>
#include <memory>

#include "capi.h"
#include "wt_spectrum.h"

extern "C" {

int vn_wt_shape_count(void) { return vn::wt::kShapeCount; }

int vn_wt_spectrum(int shape, float* amplitudes, float* phases, int capacity) {
    if (capacity < 2 || static_cast<unsigned>(shape) >= static_cast<unsigned>(vn::wt::kShapeCount) ||
        !amplitudes || !phases)
        return 0;
    // One scratch spectrum per calling thread, created on its first call, freed when it ends.
    thread_local std::unique_ptr<vn::wt::Partial[]> scratch;
    if (!scratch) {
        try {
            scratch = std::make_unique<vn::wt::Partial[]>(vn::wt::kSpectrumSize);
        } catch (...) {
            return 0;  // out of memory: refused, nothing written; no exception reaches the caller
        }
    }
    vn::wt::designSpectrum(static_cast<vn::wt::Shape>(shape), scratch.get());
    const int n = std::min(capacity, vn::wt::kSpectrumSize);
    for (int k = 0; k < n; ++k) {
        amplitudes[k] = static_cast<float>(scratch[k].amplitude);
        phases[k] = static_cast<float>(scratch[k].phase);
    }
    return n;
}

}  // extern "C"
