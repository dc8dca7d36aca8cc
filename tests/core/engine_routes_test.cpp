// The engine's route operations: refusals, slot replacement, clearing, the host's push of all
// slots, and the noise-output test.

#include "engine.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <vector>

#include "alloc_guard.h"

namespace {

using vn::ModDestination;
using vn::ModSource;

// Everything a refused or ignored operation must leave alone.
struct Snapshot {
    // A copy in pool order, so a mere reordering counts as a change too.
    std::vector<vn::ModMatrix::Route> routes;
    std::int32_t perVoiceCount;
    // A refused route must not use up an id.
    std::uint32_t nextRouteId;
    std::array<std::uint32_t, vn::Engine::kRouteSlots> slots;
    // Turns to -1 when an operation asks for a full application pass, so an equal value shows that
    // none was asked for.
    std::int64_t appliedGen;
    // The defaulted comparison covers every member, so a field added here is checked without
    // further work.
    bool operator==(const Snapshot&) const = default;
};

// Gives each test its own engine, left unprepared: the route operations work without voices being
// prepared, and only the test that reads voice gains calls prepare.
class EngineRoutes : public ::testing::Test {
protected:
    EngineRoutes() : engine_(std::make_unique<vn::Engine>()) {}

    vn::Engine& engine() { return *engine_; }
    const vn::ModMatrix& pool() { return engine_->voiceManager().modMatrix(); }

    Snapshot snapshot() {
        const vn::ModMatrix& m = pool();
        // Copies the routes from the pointer range of the live pool, since later operations
        // rewrite that pool in place.
        return {{m.routes(), m.routes() + m.count()}, m.perVoiceCount(), m.nextRouteId(), engine_->routeSlots(),
                engine_->appliedGen()};
    }

    // Settles the application pass so that a forced one (applied generation -1) shows.
    void settle() {
        engine_->applyParams();
        // A fatal failure in a helper leaves only the helper, so the test itself would carry on
        // after it.
        ASSERT_NE(engine_->appliedGen(), -1);
    }

    const vn::ModMatrix::Route& routeInSlot(int slot) {
        // Goes from slot to id to pool index. The index must be looked up each time, because
        // setting or clearing a route moves others in the pool.
        const std::int32_t i = pool().find(engine_->routeSlots()[static_cast<std::size_t>(slot)]);
        EXPECT_GE(i, 0) << "slot " << slot;
        // A function that returns a value cannot use ASSERT, so a missing route is reported above
        // and index 0 stands in for the -1.
        return pool().route(i < 0 ? 0 : i);
    }

    std::vector<ModDestination> destsInPoolOrder() {
        std::vector<ModDestination> out;
        for (int i = 0; i < pool().count(); ++i) out.push_back(static_cast<ModDestination>(pool().route(i).destination));
        return out;
    }

    void setParam(const char* id, float v) {
        const std::int32_t i = engine_->params().indexOf(id);
        ASSERT_GE(i, 0) << id;
        // Writes the value alone and applies nothing, so a test that needs it applied calls settle
        // or an update afterwards.
        engine_->params().set(i, v);
    }

private:
    std::unique_ptr<vn::Engine> engine_;
};

TEST_F(EngineRoutes, PlacesARouteWithItsSlotsDepth) {
    // Parameter names count from 1 and slots from 0: mod3_depth belongs to slot 2 and mod64_depth
    // to slot 63.
    setParam("mod3_depth", -7.5f);
    setParam("mod64_depth", 15.0f);
    settle();
    ASSERT_TRUE(engine().setModRoute(ModSource::Velocity, ModDestination::TapeTime, 2));
    EXPECT_EQ(engine().appliedGen(), -1);  // a full application pass is due

    const auto& r = routeInSlot(2);
    // Pins the numbers behind the enum names, Velocity as 3 and TapeTime as 51.
    EXPECT_EQ(r.source, 3);
    EXPECT_EQ(r.destination, 51);
    EXPECT_EQ(r.depth, -7.5f);
    // The scaled depth is the depth times a factor of the destination, here about -740. For the
    // cutoff below the factor is 1, so 15 stays 15.
    EXPECT_EQ(r.scaledDepth, -7.5f * 98.666664f);
    // Ids start at 1, which leaves 0 free to mark an empty slot.
    EXPECT_EQ(r.id, 1u);

    ASSERT_TRUE(engine().setModRoute(ModSource::Lfo3, ModDestination::Cutoff, 63));
    EXPECT_EQ(routeInSlot(63).depth, 15.0f);
    EXPECT_EQ(routeInSlot(63).scaledDepth, 15.0f);  // fifteen octaves of cutoff at full depth
}

TEST_F(EngineRoutes, RefusesOutOfRangeAndRetiredNumbersAndKeepsTheSlot) {
    // Slot 5 is filled first, so a refusal aimed at it has a route to lose.
    ASSERT_TRUE(engine().setModRoute(ModSource::Lfo1, ModDestination::Cutoff, 5));
    settle();
    const Snapshot before = snapshot();

    struct Case {
        int source, destination, slot;
    };
    const Case cases[] = {
        {0, 216, 5}, {0, 65535, 5}, {50, 0, 5}, {65535, 0, 5},              // unknown source or destination
        {13, 0, 5},                                                          // the retired source
        {0, 177, 5}, {0, 178, 5}, {0, 179, 5}, {0, 180, 5},                  // the retired destinations
        {0, 0, 64}, {0, 0, -1}, {0, 0, std::numeric_limits<int>::min()},     // unknown slots
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(engine().setModRoute(static_cast<ModSource>(c.source), static_cast<ModDestination>(c.destination),
                                          c.slot))
            << c.source << " " << c.destination << " " << c.slot;
        // Compared after each case, so the message names the call that changed something.
        EXPECT_EQ(snapshot(), before) << c.source << " " << c.destination << " " << c.slot;
    }
}

TEST_F(EngineRoutes, ResettingASlotGivesANewIdAtTheEndOfItsClass) {
    // The four routes get ids 1 to 4. Cutoff and Pan are per-voice, StompDrive and TapeMix run at
    // block rate.
    ASSERT_TRUE(engine().setModRoute(ModSource::Lfo1, ModDestination::Cutoff, 0));
    ASSERT_TRUE(engine().setModRoute(ModSource::Env2, ModDestination::Pan, 1));
    ASSERT_TRUE(engine().setModRoute(ModSource::ModWheel, ModDestination::StompDrive, 2));
    ASSERT_TRUE(engine().setModRoute(ModSource::Gate, ModDestination::TapeMix, 3));
    settle();
    // Read before the reset, which overwrites the slot's id.
    const std::uint32_t oldId = engine().routeSlots()[0];
    const std::uint32_t oldBlockId = engine().routeSlots()[2];

    // Setting the same source and destination again is no shortcut: the old route goes and a new
    // one is added.
    EXPECT_TRUE(engine().setModRoute(ModSource::Lfo1, ModDestination::Cutoff, 0));
    EXPECT_TRUE(engine().setModRoute(ModSource::ModWheel, ModDestination::StompDrive, 2));
    EXPECT_EQ(engine().appliedGen(), -1);
    // The pool was Cutoff, Pan, StompDrive, TapeMix. Resetting slot 0 moves Cutoff behind Pan, and
    // resetting slot 2 moves StompDrive behind TapeMix, each within its own class.
    EXPECT_EQ(destsInPoolOrder(), (std::vector<ModDestination>{ModDestination::Pan, ModDestination::Cutoff,
                                                                ModDestination::TapeMix, ModDestination::StompDrive}));
    EXPECT_EQ(pool().perVoiceCount(), 2);
    EXPECT_EQ(engine().routeSlots()[0], 5u);
    EXPECT_EQ(engine().routeSlots()[2], 6u);
    // Ids are not handed out again, so a stale one finds nothing instead of another route.
    EXPECT_EQ(pool().find(oldId), -1);
    EXPECT_EQ(pool().find(oldBlockId), -1);
}

TEST_F(EngineRoutes, ClearingAnEmptyOrUnknownSlotDoesNothingAtAll) {
    ASSERT_TRUE(engine().setModRoute(ModSource::Lfo1, ModDestination::Cutoff, 0));
    settle();
    const Snapshot before = snapshot();
    // 1 and 63 are real slots that hold nothing, 64 and -1 lie just outside the range.
    for (const int slot : {1, 63, 64, -1}) {
        engine().clearModRoute(slot);
        EXPECT_EQ(snapshot(), before) << slot;
    }
}

TEST_F(EngineRoutes, ClearingRemovesTheRouteAndRebuilds) {
    ASSERT_TRUE(engine().setModRoute(ModSource::Lfo1, ModDestination::Cutoff, 0));
    ASSERT_TRUE(engine().setModRoute(ModSource::Env2, ModDestination::Pan, 1));
    ASSERT_TRUE(engine().setModRoute(ModSource::ModWheel, ModDestination::StompDrive, 2));
    ASSERT_TRUE(engine().setModRoute(ModSource::Gate, ModDestination::Amp, 3));
    settle();

    engine().clearModRoute(0);  // StompDrive fills the hole; the rebuild puts it behind Amp
    EXPECT_EQ(engine().routeSlots()[0], 0u);
    EXPECT_EQ(engine().appliedGen(), -1);
    EXPECT_EQ(destsInPoolOrder(),
              (std::vector<ModDestination>{ModDestination::Pan, ModDestination::Amp, ModDestination::StompDrive}));
    // Three per-voice routes less the cleared one. The count is also the index where block-rate
    // routes begin.
    EXPECT_EQ(pool().perVoiceCount(), 2);

    engine().clearModRoute(2);  // the last block-rate route
    // With no block-rate route left the per-voice part spans the whole pool, and ModWheel's mark
    // leaves the global sources.
    EXPECT_EQ(pool().perVoiceCount(), pool().count());
    EXPECT_EQ(pool().globalSources().word(0), 0u);
}

TEST_F(EngineRoutes, TwoRoutesToOneDestinationAreListedOnce) {
    ASSERT_TRUE(engine().setModRoute(ModSource::Lfo1, ModDestination::Cutoff, 0));
    ASSERT_TRUE(engine().setModRoute(ModSource::Env2, ModDestination::Cutoff, 1));
    ASSERT_TRUE(engine().setModRoute(ModSource::Lfo2, ModDestination::EnsRate, 2));  // inert, still placed
    EXPECT_EQ(pool().count(), 3);
    EXPECT_EQ(pool().perVoiceCount(), 2);
    // Two cutoff routes and one EnsRate route make two destinations. Fatal on a mismatch, because
    // the next lines index both entries.
    ASSERT_EQ(pool().distinctCount(), 2);
    EXPECT_EQ(pool().distinctDests()[0], 0);
    EXPECT_EQ(pool().distinctDests()[1], 48);
    // Cutoff is the per-voice one and stands ahead of the block-rate EnsRate, as the routes do.
    EXPECT_EQ(pool().perVoiceDistinctCount(), 1);
}

// The host pushes all 64 slots, set or cleared, before rendering: afterwards every enabled slot
// holds exactly its own route, per-voice routes first, and the push allocates nothing.
TEST_F(EngineRoutes, AHostPushLeavesOneRoutePerEnabledSlot) {
    // Fills every slot with an old route first, from the top down, so that each step of the push
    // has something to replace or clear.
    for (int slot = 63; slot >= 0; --slot)
        ASSERT_TRUE(engine().setModRoute(ModSource::Lfo1, static_cast<ModDestination>(slot), slot));

    vn::test::AllocGuard g;
    for (int slot = 0; slot < 64; ++slot) {
        // Clears 22 slots, 0 to 63 in threes, and sets the other 42. Their destinations run from
        // 101 to 162, clear of the retired 177 to 180.
        if (slot % 3 == 0)
            engine().clearModRoute(slot);
        else
            ASSERT_TRUE(engine().setModRoute(ModSource::Env1, static_cast<ModDestination>(slot + 100), slot));
    }
    EXPECT_EQ(g.count(), 0u);

    int enabled = 0, perVoice = 0;
    for (int slot = 0; slot < 64; ++slot) {
        if (slot % 3 == 0) {
            EXPECT_EQ(engine().routeSlots()[static_cast<std::size_t>(slot)], 0u) << slot;
            continue;
        }
        ++enabled;
        const auto& r = routeInSlot(slot);
        EXPECT_EQ(r.source, 1) << slot;
        EXPECT_EQ(r.destination, slot + 100) << slot;
        // The expected split is counted from the destination table, independently of the matrix
        // under test.
        if (!vn::isBlockRate(vn::kModDestInfo[static_cast<std::size_t>(slot + 100)].rate)) ++perVoice;
    }
    // Equal counts show that no old route survived beside the new ones.
    EXPECT_EQ(pool().count(), enabled);
    EXPECT_EQ(pool().perVoiceCount(), perVoice);
    // A destination is marked global exactly when its route lies at or past the split.
    for (int i = 0; i < pool().count(); ++i)
        EXPECT_EQ(pool().globalDests().test(pool().route(i).destination), i >= perVoice) << i;
}

TEST_F(EngineRoutes, NoiseOutputCountsAsPatchedByJackAudioJackOrRoute) {
    EXPECT_FALSE(engine().updateNoiseOutPatched());

    // The route operations re-run the test themselves.
    ASSERT_TRUE(engine().setModRoute(ModSource::Noise, ModDestination::Pan, 4));
    // Read through the getter with no update call between, which shows that setModRoute refreshed
    // it.
    EXPECT_TRUE(engine().noiseOutPatched());
    engine().clearModRoute(4);
    EXPECT_FALSE(engine().noiseOutPatched());

    struct Case {
        const char* id;
        float value;
        bool patched;
    };
    // Values round to the nearest entry: 17.5 and 18.49 select 18, while 18.5 selects 19. The
    // noise is entry 18 in the first lists and 13 in shape1_in and osc4_fm_in, where 12.5 still
    // reaches it and 12.4 does not.
    const Case cases[] = {
        {"comb_a", 18.0f, true},    {"comb_a", 17.5f, true},    {"comb_a", 18.49f, true},
        {"comb_a", 18.5f, false},   {"comb_a", 17.0f, false},   {"sh_clock", 18.0f, true},
        {"outb_pan_src", 18.0f, true}, {"shape1_in", 13.0f, true}, {"osc4_fm_in", 12.5f, true},
        {"shape1_in", 12.4f, false}, {"cab_size_mod_src", 4.0f, false},  // not a jack list
    };
    for (const Case& c : cases) {
        setParam(c.id, c.value);
        // A plain parameter write does not re-run the test, so it is called here. The next line
        // checks that the result was stored as well as returned.
        EXPECT_EQ(engine().updateNoiseOutPatched(), c.patched) << c.id << " " << c.value;
        EXPECT_EQ(engine().noiseOutPatched(), c.patched);
        // Unplugs the jack again, or an earlier row such as outb_pan_src at 18 would keep later
        // false rows patched.
        setParam(c.id, 0.0f);
    }
}

// A route change reaches every voice at once: the noise leaves the mix while a route consumes it.
TEST_F(EngineRoutes, RouteChangesReachEveryVoice) {
    engine().prepare(48000.0);
    auto noiseGains = [this] {
        std::vector<float> g;
        engine().voiceManager().forEachVoice([&g](vn::Voice& v) { g.push_back(v.mixer_.gain_[4]); });
        return g;
    };
    // Comparing with a vector of 64 entries checks the number of voices along with their gains.
    ASSERT_EQ(noiseGains(), std::vector<float>(64, 1.0f));
    ASSERT_TRUE(engine().setModRoute(ModSource::Noise, ModDestination::Pan, 9));
    // Nothing is rendered or applied in between, so the route call itself must have updated the
    // mixers.
    EXPECT_EQ(noiseGains(), std::vector<float>(64, 0.0f));
    engine().clearModRoute(9);
    EXPECT_EQ(noiseGains(), std::vector<float>(64, 1.0f));
}

}  // namespace
