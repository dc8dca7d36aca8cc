/*
 * Checks the contract that voice modules share through the vn::Module base: fixed port counts, and
 * a tick that reads an input array and writes an output array. The modules are handled through
 * base pointers, so the virtual calls are what is tested. A second test covers modules without
 * inputs, whose output comes from a stored value, and shows which of them lose that value on
 * prepare or reset.
 */
#include "module.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "combiner.h"
#include "mixer.h"
#include "noise.h"
#include "ramp.h"
#include "ring_mod.h"
#include "sample_hold.h"
#include "slew.h"
#include "small_nodes.h"
#include "vca.h"

namespace {

// The table below deletes derived modules through unique_ptr<vn::Module>, which is undefined
// without a virtual destructor.
static_assert(std::has_virtual_destructor_v<vn::Module>);
static_assert(std::is_abstract_v<vn::Module>);
static_assert(vn::Module::kMaxInputs == 16);

TEST(ModuleTest, EveryVoiceModuleReportsItsFixedPortCounts) {
    struct Case {
        const char* name;
        std::unique_ptr<vn::Module> module;
        int ins, outs;
    };
    Case cases[] = {
        {"Scale", std::make_unique<vn::Scale>(), 1, 1},
        {"Sum", std::make_unique<vn::Sum>(), 6, 1},
        {"Tap", std::make_unique<vn::Tap>(), 1, 1},
        {"EnvCutoffDepth", std::make_unique<vn::EnvCutoffDepth>(), 2, 1},
        {"DriftSource", std::make_unique<vn::DriftSource>(), 0, 1},
        {"StackSource", std::make_unique<vn::StackSource>(), 0, 1},
        {"FeedbackSource", std::make_unique<vn::FeedbackSource>(), 0, 1},
        {"FeedbackHop", std::make_unique<vn::FeedbackHop>(), 0, 1},
        {"ExtInputSource", std::make_unique<vn::ExtInputSource>(), 0, 1},
        {"Vca", std::make_unique<vn::Vca>(), 2, 1},
        {"Combiner", std::make_unique<vn::Combiner>(), 2, 1},
        {"Noise", std::make_unique<vn::Noise>(), 0, 1},
        {"Mixer", std::make_unique<vn::Mixer>(), 8, 1},
        {"RingModT<2, true>", std::make_unique<vn::RingModT<2, true>>(), 2, 1},
        {"Ramp", std::make_unique<vn::Ramp>(), 0, 1},
        {"SampleHold", std::make_unique<vn::SampleHold>(), 2, 1},
        {"Slew", std::make_unique<vn::Slew>(), 1, 1},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.module->numIns(), c.ins) << c.name;
        EXPECT_EQ(c.module->numOuts(), c.outs) << c.name;
    }
}

TEST(ModuleTest, ValueSourcesStartAtZeroAndHopsClearOnPrepareAndReset) {
    vn::DriftSource drift;
    vn::StackSource stack;
    vn::FeedbackSource feedback;
    vn::FeedbackHop hop;
    float out = 1.0f;
    // The casts give the braced list one element type; four different pointer types would not
    // deduce.
    for (vn::Module* m : {static_cast<vn::Module*>(&drift), static_cast<vn::Module*>(&stack),
                          static_cast<vn::Module*>(&feedback), static_cast<vn::Module*>(&hop)}) {
        // Set to non-zero before each tick, so a module that writes nothing cannot pass on the
        // previous module's zero.
        out = 1.0f;
        m->tick(nullptr, &out);  // no inputs: `in` is never read
        EXPECT_EQ(out, 0.0f);
    }
    EXPECT_EQ(hop.source_, -1);

    drift.value_ = 0.75f;
    drift.reset();  // a plain value source keeps its value
    drift.tick(nullptr, &out);
    EXPECT_EQ(out, 0.75f);

    hop.value_ = 2.0f;
    hop.prepare(vn::Context{});
    hop.tick(nullptr, &out);
    EXPECT_EQ(out, 0.0f);
    // Written again because prepare() has just cleared it; otherwise the reset check would pass
    // without reset() doing anything.
    hop.value_ = 2.0f;
    hop.reset();
    hop.tick(nullptr, &out);
    EXPECT_EQ(out, 0.0f);
}

}  // namespace
