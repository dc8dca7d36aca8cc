// The stereo twins run together: Stomp::processPair gives each pedal exactly the bits (outputs and
// meters) that its own process gives it, for every circuit and variant at a hot setting, while the
// twins' settings differ, while one is bypassed or on another circuit, and through silence and
// overload; and it does not allocate.

#include "stomp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "test_context.h"

namespace vn {
namespace {

std::unique_ptr<Stomp> hotPedal(int circuit, int variant) {
    auto p = std::make_unique<Stomp>();
    p->setCircuit(float(circuit));
    p->setVariant(float(variant));
    p->setDrive(60.0f);
    p->setTone(0.8f);
    p->setInputDb(12.0f);
    p->prepare(test::contextAt(48000.0));
    p->bypass_ = 0;
    return p;
}

// Noise with a sine under it, a stretch of silence and a few overloads.
std::vector<float> signal(int n, float amp, std::uint32_t seed) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (float(seed >> 8) / 16777216.0f - 0.5f) * 2.0f;
        float v = amp * (0.6f * std::sin(0.013f * float(seed % 7 + 1) * float(i)) + 0.4f * noise);
        if (i >= n / 2 && i < n / 2 + 300) v = 0.0f;
        if (i % 997 == 500) v = 40.0f * amp;
        x[static_cast<std::size_t>(i)] = v;
    }
    return x;
}

void expectSameMeters(const Stomp& a, const Stomp& b, const char* what) {
    EXPECT_EQ(a.clipCount_, b.clipCount_) << what;
    EXPECT_EQ(a.coreCount_, b.coreCount_) << what;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.inputPeak_), std::bit_cast<std::uint32_t>(b.inputPeak_)) << what;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.circuitPeak_), std::bit_cast<std::uint32_t>(b.circuitPeak_)) << what;
}

// Runs a pair and two single pedals made alike on two different signals; change(i, left, right)
// may alter settings before sample i, on the pair and on the singles alike.
void expectPairMatchesSingles(int circuit, int variant, const char* what,
                              const std::function<void(int, Stomp&, Stomp&)>& change) {
    auto pl = hotPedal(circuit, variant), pr = hotPedal(circuit, variant);
    auto sl = hotPedal(circuit, variant), sr = hotPedal(circuit, variant);
    const std::vector<float> xl = signal(2400, 0.5f, 11), xr = signal(2400, 0.3f, 29);
    for (int i = 0; i < 2400; ++i) {
        change(i, *pl, *pr);
        change(i, *sl, *sr);
        float l = xl[std::size_t(i)], r = xr[std::size_t(i)];
        Stomp::processPair(*pl, *pr, l, r);
        const float el = sl->process(xl[std::size_t(i)]), er = sr->process(xr[std::size_t(i)]);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(l), std::bit_cast<std::uint32_t>(el))
            << what << ", circuit " << circuit << " variant " << variant << ", left at " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(er))
            << what << ", circuit " << circuit << " variant " << variant << ", right at " << i;
    }
    expectSameMeters(*pl, *sl, what);
    expectSameMeters(*pr, *sr, what);
}

TEST(StompPair, GivesEachTwinTheBitsOfItsOwnProcess) {
    const struct {
        const char* what;
        std::function<void(int, Stomp&, Stomp&)> change;
    } cases[] = {
        {"alike", [](int, Stomp&, Stomp&) {}},
        {"the right twin's settings moving",
         [](int i, Stomp&, Stomp& r) {
             if (i == 400) {
                 r.setDrive(3.0f);
                 r.setTone(0.1f);
                 r.setCleanup(0.7f);
                 r.setMix(0.6f);
             }
             if (i == 1300) r.setVariant(float((r.variant_ + 1) % 3));
         }},
        {"the right twin bypassed for a while",
         [](int i, Stomp&, Stomp& r) { r.bypass_ = i >= 600 && i < 900 ? 1 : 0; }},
        {"the left twin on another circuit for a while",
         [](int i, Stomp& l, Stomp&) {
             if (i == 500) l.setCircuit(float((l.circuit_ + 1) % Stomp::kCircuitCount));
             if (i == 1500) l.setCircuit(float((l.circuit_ + Stomp::kCircuitCount - 1) % Stomp::kCircuitCount));
         }},
    };
    for (const auto& c : cases)
        for (int circuit = 0; circuit < Stomp::kCircuitCount; ++circuit)
            for (int variant = 0; variant < 3; ++variant) expectPairMatchesSingles(circuit, variant, c.what, c.change);
}

TEST(StompPair, DoesNotAllocate) {
    const std::vector<float> x = signal(256, 0.5f, 3);
    for (int c = 0; c < Stomp::kCircuitCount; ++c) {
        auto l = hotPedal(c, 1), r = hotPedal(c, 1);
        test::AllocGuard guard;
        for (float v : x) {
            float a = v, b = -0.5f * v;
            Stomp::processPair(*l, *r, a, b);
        }
        EXPECT_EQ(guard.count(), 0u) << c;
    }
}

}  // namespace
}  // namespace vn
