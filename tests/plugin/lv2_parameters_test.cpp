// The LV2 host sees every parameter's value: the plug-in reports all of them (patch:Set on its
// event output) in its first run, in the first run after a restore (each once), and whenever the
// host asks with patch:Get, over as many runs as the host's buffer needs; otherwise it reports only
// what changed.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lv2_rig.h"

namespace {

using namespace lv2rig;

struct Expected {
    const char* id;
    float value;
};

void expectValues(const std::map<std::string, float>& reported, std::initializer_list<Expected> expected) {
    EXPECT_EQ(reported.size(), kParameters);
    for (const auto& e : expected) {
        const auto it = reported.find(e.id);
        ASSERT_NE(it, reported.end()) << e.id;
        EXPECT_FLOAT_EQ(it->second, e.value) << e.id;
    }
}

class Lv2Parameters : public ::testing::Test {
protected:
    World w;
    const LilvPlugin* plugin = loadVelorin(w);
};

TEST_F(Lv2Parameters, TheFirstRunReportsEveryDefaultAndTheNextNothing) {
    ASSERT_NE(plugin, nullptr);
    Instance instance(w, plugin);
    ASSERT_TRUE(instance.valid());
    // Registry defaults, in plain units: a float, a choice index, an integer, a toggle.
    expectValues(instance.run(), {{"cutoff", 1200.0f}, {"volume", 1.0f}, {"reso", 0.6f}, {"osc1_wave", 2.0f},
                                  {"filter_model", 0.0f}, {"poly", 8.0f}, {"repedal", 1.0f}, {"osc2_level", 0.0f}});
    EXPECT_TRUE(instance.run().empty());
}

TEST_F(Lv2Parameters, AskingWithPatchGetReportsEveryCurrentValue) {
    ASSERT_NE(plugin, nullptr);
    Instance instance(w, plugin);
    ASSERT_TRUE(instance.valid());
    instance.run();
    instance.run({}, false, {{"cutoff", 5000.0f}, {"filter_model", 3.0f}});
    expectValues(instance.run({}, true), {{"cutoff", 5000.0f}, {"filter_model", 3.0f}, {"volume", 1.0f}});
    EXPECT_TRUE(instance.run().empty());
}

TEST_F(Lv2Parameters, AReportTooLargeForTheHostsBufferGoesOnInTheNextRuns) {
    ASSERT_NE(plugin, nullptr);
    Instance instance(w, plugin);
    ASSERT_TRUE(instance.valid());
    // Room for 277 reports of 72 bytes after the sequence's header: four runs for the 897.
    instance.outputCapacity = 20000;
    std::map<std::string, float> reported;
    int runs = 0;
    while (reported.size() < kParameters && runs < 10) {
        const auto part = instance.run();
        EXPECT_FALSE(part.empty()) << runs;
        reported.insert(part.begin(), part.end());
        ++runs;
    }
    EXPECT_EQ(runs, 4);
    expectValues(reported, {{"cutoff", 1200.0f}, {"osc1_wave", 2.0f}});
    EXPECT_TRUE(instance.run().empty());
}

TEST_F(Lv2Parameters, ARestoreIsFollowedByEveryRestoredValueOnce) {
    ASSERT_NE(plugin, nullptr);
    std::vector<Instance::Property> state;
    {
        Instance source(w, plugin);
        ASSERT_TRUE(source.valid());
        source.run();
        source.run({}, false, {{"cutoff", 3000.0f}, {"osc1_wave", 1.0f}, {"poly", 4.0f}, {"volume", 0.5f}});
        state = source.save();
        ASSERT_FALSE(state.empty());
    }
    // The values the restore changes are reported by the wrapper too: in the report's first run, or
    // before the report reaches them when it takes several.
    for (const std::size_t capacity : {std::size_t(100000), std::size_t(20000)}) {
        Instance instance(w, plugin);
        ASSERT_TRUE(instance.valid());
        instance.run();
        instance.outputCapacity = capacity;
        ASSERT_TRUE(instance.restore(state));
        std::map<std::string, int> times;
        std::map<std::string, float> values;
        int stateChanges = 0;
        for (int runs = 0; runs < 10; ++runs) {
            const auto part = instance.run();
            values.insert(part.begin(), part.end());
            for (const auto& id : instance.reports) ++times[id];
            stateChanges += instance.stateChanges;
        }
        std::size_t reports = 0;
        for (const auto& [id, n] : times) {
            reports += std::size_t(n);
            EXPECT_EQ(n, 1) << id << " with room for " << capacity << " bytes";
        }
        EXPECT_EQ(reports, kParameters) << capacity;
        expectValues(values, {{"cutoff", 3000.0f}, {"osc1_wave", 1.0f}, {"poly", 4.0f}, {"volume", 0.5f}, {"reso", 0.6f}});
        EXPECT_EQ(stateChanges, 0) << "the host's own restore";
    }
}

}  // namespace
