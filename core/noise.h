#pragma once
// The voice's noise source: WHITE, PINK, CRACKLE and VINYL from a counter hashed with a per-voice
// seed, so a voice reset with the same seed repeats the same noise. At level 0 it does no work.

#include <cstdint>

#include "module.h"

namespace vn {

class Noise final : public Module {
public:
    // Order of the noise type choice list; append only.
    enum Type : std::uint32_t { kWhite = 0, kPink = 1, kCrackle = 2, kVinyl = 3 };

    // The seed of pool voice i: i x 0x9E3779B1 + 1 in 32-bit arithmetic.
    static constexpr std::uint32_t seedForVoice(std::uint32_t i) { return i * 0x9E3779B1u + 1u; }

    void prepare(const Context& ctx) override;
    void reset() override;
    int numIns() const override { return 0; }
    int numOuts() const override { return 1; }
    // [audio thread] Never allocates.
    void tick(const float* in, float* out) override;

    // The white value of draw c, in [-1, 1).
    float white(std::uint32_t c) const;

    double sampleRate_ = 48000.0;
    std::uint32_t type_ = kWhite;
    float level_ = 0.0f;  // 0..1
    std::uint32_t seed_ = 1;
    std::uint32_t count_ = 0;
    double pinkB0_ = 0.0;
    double pinkB1_ = 0.0;
    double pinkB2_ = 0.0;
    double rumble_ = 0.0;
    double junctionG_ = 0.0;
    double junction1_ = 0.0;
    double junction2_ = 0.0;

private:
    // Topology-preserving one-pole lowpass at 16 kHz (lower when that passes 0.45 of the rate).
    double junction(double x, double& s) const;
};

}  // namespace vn
