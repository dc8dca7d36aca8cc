#include "voice_manager.h"

namespace vn {

void VoiceManager::prepare(double hostRate) {
    // ECO 1, MASTER 2, otherwise 2 below 96 kHz and 1 from 96 kHz.
    const auto q = static_cast<RenderQuality>(context_.quality);
    int factor = 2;
    if (q == RenderQuality::Eco) factor = 1;
    else if (q != RenderQuality::Master && hostRate >= 96000.0) factor = 1;
    context_.factor = factor;
    context_.rate = factor * hostRate;
}

}  // namespace vn
