// Golden renders of the rig: the pedal in every circuit, the amplifier in every model, the reverb in
// every mode and the cabinet with every built-in, each at its default settings and driven hot,
// through the effect alone, compared with references from the exact-math build in tests/data/golden
// (fx_*.f32). The cheaper arithmetic of the default build (vector sums in the oversampling filters,
// the shared approximations) must stay far below hearing.
//
// To write new references, build with -DVELORIN_EXACT_MATH=ON and run golden_render_test with
// VELORIN_WRITE_GOLDEN=1; a commit that changes them says why.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "context.h"
#include "fx/amp.h"
#include "fx/aurel.h"
#include "fx/cab.h"
#include "golden_reference.h"
#include "stomp.h"
#include "test_constants.h"

namespace {

#ifdef VELORIN_EXACT_MATH
constexpr double kFxBoundDb = -200.0;
#else
constexpr double kFxBoundDb = -90.0;
#endif

using vn::test::kRate;
constexpr int kPlayed = 24000;  // half a second of input
constexpr std::size_t kFxStride = 12;

// Two plucked chords a quarter second apart: three partials under a falling envelope.
float inputAt(int n) {
    if (n >= kPlayed) return 0.0f;
    const double t = double(n % 12000) / kRate;
    const double u = double(n) / kRate;
    const double env = std::exp(-6.0 * t);
    const double root = n < 12000 ? 110.0 : 146.83;
    constexpr double kTwoPi = 6.283185307179586;
    return float(env * (0.6 * std::sin(kTwoPi * root * u) + 0.3 * std::sin(kTwoPi * 1.5 * root * u) +
                        0.1 * std::sin(kTwoPi * 2.01 * root * u)));
}

struct FxCase {
    std::string name;
    std::vector<float> (*render)(int index, bool hot);
    int index;
    bool hot;
};

std::vector<float> renderStomp(int circuit, bool hot) {
    auto p = std::make_unique<vn::Stomp>();
    p->setCircuit(float(circuit));
    if (hot) {
        p->setDrive(40.0f);
        p->setTone(0.8f);
        p->setInputDb(6.0f);
    }
    vn::Context ctx;
    ctx.rate = kRate;
    p->prepare(ctx);
    p->bypass_ = 0;
    std::vector<float> kept;
    for (int n = 0; n < kPlayed + 6000; ++n) {
        const float y = p->process(inputAt(n));
        if (std::size_t(n) % kFxStride == 0) kept.push_back(y);
    }
    return kept;
}

std::vector<float> renderAmp(int model, bool hot) {
    auto a = std::make_unique<vn::Amp>();
    vn::Context ctx;
    ctx.rate = kRate;
    a->preamp_.prepare(ctx);
    a->setModel(static_cast<vn::AmpModel>(model));
    a->bypass_ = 0;
    a->setQuality(4);
    if (hot) {
        a->setInputDb(0.0f);
        a->setDrive(0.9f);
        a->setSag(0.7f);
    }
    std::vector<float> kept;
    for (int n = 0; n < kPlayed + 6000; ++n) {
        const float y = a->processFull(inputAt(n));
        if (std::size_t(n) % kFxStride == 0) kept.push_back(y);
    }
    return kept;
}

// The ECO solver of each model, driven.
std::vector<float> renderAmpEco(int model, bool) {
    auto a = std::make_unique<vn::Amp>();
    vn::Context ctx;
    ctx.rate = kRate;
    a->preamp_.prepare(ctx);
    a->setModel(static_cast<vn::AmpModel>(model));
    a->bypass_ = 0;
    a->setQuality(0);
    a->setInputDb(-6.0f);
    a->setDrive(0.8f);
    std::vector<float> kept;
    for (int n = 0; n < kPlayed; ++n) {
        const float y = a->processFull(inputAt(n));
        if (std::size_t(n) % kFxStride == 0) kept.push_back(y);
    }
    return kept;
}

std::vector<float> renderReverb(int mode, bool hot) {
    auto p = std::make_unique<vn::Plate>();
    p->bypassed_ = 0;
    vn::Context ctx;
    ctx.rate = kRate;
    p->prepare(ctx);
    p->reverb_.target_.mode = mode;
    if (hot) {
        p->reverb_.target_.shape = 0.5;
        p->reverb_.target_.shimmer = 0.5;
    }
    p->reverb_.push();
    std::vector<float> kept;
    for (int n = 0; n < 2 * kPlayed; ++n) {
        float l = inputAt(n), r = 0.5f * inputAt(n > 300 ? n - 300 : 0);
        p->processStereoCore(l, r);
        if (std::size_t(n) % kFxStride == 0) {
            kept.push_back(l);
            kept.push_back(r);
        }
    }
    return kept;
}

std::vector<float> renderCab(int builtin, bool hot) {
    auto cab = std::make_unique<vn::CabT<128>>();
    vn::Context ctx;
    ctx.rate = kRate;
    cab->prepare(ctx);
    cab->bypass_ = 0;
    if (hot) {
        cab->setMicType(2);
        cab->setMicPosition(3.0f);
        cab->setMicDistance(0.6f);
        cab->setRoomAmount(0.5f);
    }
    cab->requestBuiltin(builtin);
    // Silence until the switch to the built-in has finished.
    for (int n = 0; n < 96000 && (n < 256 || cab->crossfading_ != 0 || cab->switchWaiting()); ++n) cab->process(0.0f);
    std::vector<float> kept;
    for (int n = 0; n < kPlayed + 6000; ++n) {
        const float y = cab->process(inputAt(n));
        if (std::size_t(n) % kFxStride == 0) kept.push_back(y);
    }
    return kept;
}

std::vector<FxCase> allCases() {
    static const char* const kCircuits[] = {"Scream", "Muff", "Rat", "OpMuff", "Klon", "Face"};
    std::vector<FxCase> cases;
    for (int c = 0; c < vn::Stomp::kCircuitCount; ++c)
        for (bool hot : {false, true})
            cases.push_back({std::string("fx_stomp_") + kCircuits[c] + (hot ? "_hot" : ""), renderStomp, c, hot});
    for (int m = 0; m < 10; ++m) {
        for (bool hot : {false, true})
            cases.push_back({"fx_amp_" + std::to_string(m) + (hot ? "_hot" : ""), renderAmp, m, hot});
        cases.push_back({"fx_amp_" + std::to_string(m) + "_eco", renderAmpEco, m, true});
    }
    for (int m = 0; m < 10; ++m) cases.push_back({"fx_reverb_" + std::to_string(m), renderReverb, m, false});
    cases.push_back({"fx_reverb_0_shape_shimmer", renderReverb, 0, true});
    for (int b = 0; b < vn::CabT<128>::kBuiltinCount; ++b)
        cases.push_back({"fx_cab_" + std::to_string(b), renderCab, b, false});
    cases.push_back({"fx_cab_1_mic_room", renderCab, 1, true});
    return cases;
}

class GoldenFx : public ::testing::TestWithParam<FxCase> {};

TEST_P(GoldenFx, MatchesTheExactReference) {
    const FxCase& c = GetParam();
    const std::vector<float> now = c.render(c.index, c.hot);

    vn::test::checkAgainstGolden(c.name, now, kFxBoundDb);
}

INSTANTIATE_TEST_SUITE_P(Rig, GoldenFx, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<FxCase>& info) { return info.param.name; });

}  // namespace
