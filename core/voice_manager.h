#pragma once
// The voice section: the pool of voices, the route pool and the effects chain.

#include "context.h"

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

private:
    Context context_{96000.0, 2, 2};
};

}  // namespace vn
