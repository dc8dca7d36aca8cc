/*
 * Puts two kinds of sound source behind one interface, so that a timer can drive and measure them
 * alike. The factories at the end do all the setup and return null when a step of it fails, so a
 * subject that exists is ready to run. Its pass then renders block after block into the same
 * buffers, and lastBlockDb measures whatever the latest block left in them. A plug-in is fed from
 * a signal prepared in advance; the engine gets no input and sounds from a note already held.
 */
#include "fx_timing_subjects.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "capi.h"

namespace fxtiming {

namespace {

// Averages the squares over all channels together: one channel constant at 0.5 beside a silent one
// gives 0.125, about -9 dB. Silence or an empty channel list gives -999 instead of minus infinity.
double levelDb(const std::vector<const float*>& channels, int frames) {
    double sum = 0.0;
    for (const float* c : channels)
        for (int i = 0; i < frames; ++i) sum += double(c[i]) * double(c[i]);
    const double meanSquare = channels.empty() ? 0.0 : sum / (double(frames) * double(channels.size()));
    return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -999.0;
}

std::string channelText(std::size_t ins, std::size_t outs) {
    if (ins == 1 && outs == 1) return "mono";
    if (ins == 2 && outs == 2) return "stereo";
    return std::to_string(ins) + " in/" + std::to_string(outs) + " out";
}

class Peer final : public Subject {
public:
    Peer(std::unique_ptr<lv2host::Instance> inst, std::vector<float> signal, int block)
        : inst_(std::move(inst)), signal_(std::move(signal)), block_(block) {
        // The caller owns this node, so the label copies its text before the node is freed.
        LilvNode* name = lilv_plugin_get_name(inst_->plugin());
        label_ = name != nullptr ? lilv_node_as_string(name) : "?";
        lilv_node_free(name);
        channels_ = channelText(inst_->audioIns().size(), inst_->audioOuts().size());
    }

    void pass(int blocks) override {
        const auto frames = static_cast<std::size_t>(block_);
        for (int b = 0; b < blocks; ++b) {
            // The read position wraps at the signal's end: with blocks of 256 and 1024 samples,
            // block 5 starts at 1280 % 1024 = 256. The signal must be a whole, nonzero number of
            // blocks long, or the copy would run past its end.
            const float* x = signal_.data() + (static_cast<std::size_t>(b) * frames) % signal_.size();
            for (float* in : inst_->audioIns()) std::memcpy(in, x, frames * sizeof(float));
            inst_->run(static_cast<std::uint32_t>(block_));
        }
    }

    double lastBlockDb() const override {
        const std::vector<const float*> outs(inst_->audioOuts().begin(), inst_->audioOuts().end());
        return levelDb(outs, block_);
    }

private:
    std::unique_ptr<lv2host::Instance> inst_;
    std::vector<float> signal_;
    int block_;
};

class Engine final : public Subject {
public:
    // Takes ownership of the handle, which the destructor destroys. The buffer length set here is
    // also the block length of every render.
    Engine(vn_handle h, int block, std::string label) : h_(h), left_(std::size_t(block)), right_(std::size_t(block)) {
        label_ = std::move(label);
        channels_ = "stereo";
    }
    ~Engine() override { vn_destroy(h_); }

    void pass(int blocks) override {
        const int n = static_cast<int>(left_.size());
        for (int b = 0; b < blocks; ++b) vn_render_stereo(h_, left_.data(), right_.data(), n);
    }

    double lastBlockDb() const override {
        return levelDb({left_.data(), right_.data()}, static_cast<int>(left_.size()));
    }

private:
    vn_handle h_;
    std::vector<float> left_, right_;
};

}  // namespace

std::vector<float> testSignal(double rate, int frames) {
    constexpr double kHz = 110.0;
    const double peak = std::pow(10.0, -12.0 / 20.0);
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The phase comes from the index, not a running sum, so rounding errors do not build up.
        // At 48 kHz, sample 240 has phase 0.55 and value 0.251 * 0.1 = 0.025.
        const double phase = std::fmod(kHz * double(i) / rate, 1.0);
        x[i] = static_cast<float>(peak * (2.0 * phase - 1.0));
    }
    return x;
}

std::unique_ptr<Subject> makePeer(lv2host::Host& host, const char* uri, std::vector<float> signal) {
    const LilvPlugin* plugin = host.find(uri);
    if (plugin == nullptr) return nullptr;
    std::unique_ptr<lv2host::Instance> inst = host.instantiate(plugin);
    if (inst == nullptr) return nullptr;
    // Must come before the Peer is built, whose constructor counts the audio ports listed here.
    inst->connectPorts();
    inst->activate();
    return std::make_unique<Peer>(std::move(inst), std::move(signal), host.block());
}

std::unique_ptr<Subject> makeEngine(double rate, int block, int note, const Settings& settings, std::string label) {
    vn_handle h = vn_create(rate);
    if (h == nullptr) return nullptr;
    for (const auto& [id, value] : settings) {
        const int index = vn_param_index(h, id);
        if (index < 0) {
            std::fprintf(stderr, "engine: no parameter \"%s\"\n", id);
            // No Engine owns the handle yet, so it is destroyed by hand.
            vn_destroy(h);
            return nullptr;
        }
        vn_set_param(h, index, value);
    }
    // The note starts after every setting is in place.
    vn_note_on(h, note, 0.8f);
    return std::make_unique<Engine>(h, block, std::move(label));
}

}  // namespace fxtiming
