#pragma once
// The voice section: the pool of voices, the route pool and the effects chain.

#include "context.h"
#include "mod_matrix.h"

namespace vn {

class VoiceManager {
public:
    VoiceManager() = default;
    ~VoiceManager() = default;
    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;

    // May allocate: builds the pool on its first call. Not real-time.
    void prepare(double hostRate);

    const Context& context() const { return context_; }
    ModMatrix& modMatrix() { return modMatrix_; }
    const ModMatrix& modMatrix() const { return modMatrix_; }

private:
    Context context_{96000.0, 2, 2};
    ModMatrix modMatrix_;  // the route pool read by every voice
};

}  // namespace vn
