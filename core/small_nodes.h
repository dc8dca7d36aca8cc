#pragma once
// The tiny graph nodes of a voice: a gain, a six-input adder, a remembering tap, the filter-envelope
// depth, the value sources the voice writes, and the external-input source.
// All arithmetic is single precision, in the order written; every node has one output. kStateless
// marks a node whose output follows from its inputs and settings alone.

#include <cstdint>

#include "module.h"

namespace vn {

// Input 0 times `gain_`.
class Scale final : public Module {
public:
    static constexpr bool kStateless = true;
    static constexpr int kIns = 1;
    int numIns() const override { return kIns; }
    int numOuts() const override { return 1; }
    void tick(const float* in, float* out) override { out[0] = in[0] * gain_; }

    float gain_ = 0.0f;
};

// The sum of six terms, added left to right (the cutoff sums of the two filters).
class Sum final : public Module {
public:
    static constexpr bool kStateless = true;
    static constexpr int kIns = 6;
    int numIns() const override { return kIns; }
    int numOuts() const override { return 1; }
    void tick(const float* in, float* out) override {
        if (liveCount_ < 0) {
            out[0] = in[0] + in[1] + in[2] + in[3] + in[4] + in[5];
            return;
        }
        // Input 0 reads +0, so the sum starts at +0 and never reaches -0: adding a sleeping
        // input's +0 leaves it as it is, and only the others are added.
        float s = 0.0f;
        for (int k = 0; k < liveCount_; ++k) s += in[live_[k]];
        out[0] = s;
    }

    // The inputs that read a sleeping producer's +0 (bit i for input i), written by the voice's
    // dormancy refresh; until then none. The shorter sum needs input 0 among them.
    void setSilentInputs(std::uint8_t mask) {
        liveCount_ = -1;
        if ((mask & 1u) == 0) return;
        liveCount_ = 0;
        for (int i = 1; i < kIns; ++i)
            if (((mask >> i) & 1u) == 0) live_[liveCount_++] = static_cast<std::uint8_t>(i);
    }

private:
    std::int32_t liveCount_ = -1;  // -1: all six added
    std::uint8_t live_[kIns] = {};  // the inputs added, in order
};

// Passes its input and remembers it, so the voice can read the noise as a modulation source.
class Tap final : public Module {
public:
    void reset() override { value_ = 0.0f; }
    int numIns() const override { return 1; }
    int numOuts() const override { return 1; }
    void tick(const float* in, float* out) override {
        value_ = in[0];
        out[0] = value_;
    }

    float value_ = 0.0f;
};

// The envelope's share of a filter cutoff: the selected input times the depth in octaves.
class EnvCutoffDepth final : public Module {
public:
    static constexpr bool kStateless = true;
    static constexpr int kIns = 2;
    int numIns() const override { return kIns; }
    int numOuts() const override { return 1; }
    void tick(const float* in, float* out) override { out[0] = in[select_ != 0 ? 1 : 0] * depth_; }

    float depth_ = 0.0f;      // octaves
    std::uint8_t select_ = 0;  // 0 reads the envelope, 1 the envelope-jack source
};

// A node that repeats a float its owner writes. The value-source classes below share this tick
// and keep it: the graph run copies `value_` straight into the inputs of the steps that read it.
class ValueSource : public Module {
public:
    int numIns() const override { return 0; }
    int numOuts() const override { return 1; }
    void tick(const float*, float* out) override { out[0] = value_; }

    float value_ = 0.0f;
};

// The generic value source: an LFO output, a drift walk, a source picked by a selector.
class DriftSource final : public ValueSource {};

// The voice's position in a stack.
class StackSource final : public ValueSource {};

// The mixer's feedback return.
class FeedbackSource final : public ValueSource {};

// Replays a node's output one voice sample later, so a patch can run backwards without a cycle.
// The graph run stores the limited source value after each sample (CompiledGraph::feedHops).
class FeedbackHop final : public ValueSource {
public:
    void prepare(const Context&) override { value_ = 0.0f; }
    void reset() override { value_ = 0.0f; }

    std::int32_t source_ = -1;  // node index of the hop's source; -1 while unpatched
};

// The external (side-chain) input, read through a pointer every sample.
class ExtInputSource final : public Module {
public:
    static constexpr float kSilence = 0.0f;  // what an unconnected source points at

    int numIns() const override { return 0; }
    int numOuts() const override { return 1; }
    void tick(const float*, float* out) override { out[0] = *source_; }

    const float* source_ = &kSilence;
};

}  // namespace vn
