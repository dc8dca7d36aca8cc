// Legacy parameter migrations: the ensemble into the modulation effect, the wah's voice resistor
// into resonance, the selector-and-depth pairs into routes, the legacy qualities into render
// qualities; each write handled once, also across a preparation.

#include <gtest/gtest.h>

#include <vector>

#include "alloc_guard.h"
#include "engine_params.h"

namespace {

using vn::ModDestination;
using vn::ModSource;
using vn::test::apply;
using vn::test::preparedEngine;
using vn::test::setParam;

// A parameter id with a value: either a write to make or, in the expectations, the value the
// parameter should hold.
struct Write {
    const char* id;
    float value;
};

float value(const vn::Engine& e, const char* id) { return e.params().value(e.params().indexOf(id)); }

// Writes in the given order and applies nothing, so the next catch-up sees the writes as one
// burst. The order counts where the newer of two writes wins.
void writeAll(vn::Engine& e, const std::vector<Write>& writes) {
    for (const Write& w : writes) setParam(e, w.id, w.value);
}

int routeCount(vn::Engine& e) { return e.voiceManager().modMatrix().count(); }

// Slot, source, destination and depth of a route as one comparable record.
struct SlotRoute {
    // The defaults stand for an empty slot; -1 cannot be confused with source 0 or destination 0,
    // which both occur below.
    int source = -1, destination = -1;
    float depth = 0.0f;
    // Compares the depth exactly, which is why the expected depths are spelled out as 3.7499998f
    // and not 3.75f.
    bool operator==(const SlotRoute&) const = default;
};

SlotRoute routeIn(const vn::Engine& e, int slot) {
    const vn::ModMatrix::Route* r = e.slotRoute(slot);
    return r == nullptr ? SlotRoute{} : SlotRoute{r->source, r->destination, r->depth};
}

// Lets a failed comparison print the three numbers instead of raw bytes. It has to sit in the
// namespace of SlotRoute to be found by GoogleTest.
std::ostream& operator<<(std::ostream& os, const SlotRoute& r) {
    return os << "{" << r.source << ", " << r.destination << ", " << r.depth << "}";
}

TEST(LegacyEnsemble, BecomesTheModulationEffectOnlyWhileThatIsOff) {
    auto e = preparedEngine();
    // These writes alone migrate nothing; the switch written after them sets off the move. The two
    // positions differ, so that a swap can be told from a copy.
    writeAll(*e, {{"ens_rate", 1.2f}, {"ens_depth", 0.3f}, {"ens_feedback", 0.4f}, {"ens_mix", 0.7f},
                  {"ens_spread", 0.2f}, {"ens_pos", 8.0f}, {"modfx_pos", 7.0f}});
    apply(*e, "ens_on", 1.0f);
    const Write expected[] = {{"modfx_on", 1}, {"modfx_mode", 3},       {"modfx_rate", 1.2f},
                              {"modfx_depth", 0.3f}, {"modfx_feedback", 0.4f}, {"modfx_mix", 0.7f},
                              {"modfx_spread", 0.2f}, {"modfx_pos", 8},  {"ens_pos", 7},
                              {"ens_on", 0}};
    // The positions change places, 8 to the modulation effect and 7 to the ensemble, so the two
    // effects do not end up sharing one.
    for (const Write& w : expected) EXPECT_EQ(value(*e, w.id), w.value) << w.id;
    // The migration writes parameters itself. Equal generations show that the same catch-up has
    // applied those writes too and leaves nothing pending.
    EXPECT_EQ(e->appliedGen(), static_cast<std::int64_t>(e->params().valueGen()));

    // With the modulation effect already on, only the legacy switch returns to off.
    writeAll(*e, {{"modfx_mode", 1}, {"ens_rate", 5.0f}});
    // The modulation effect is still on from the first half, so its mode, the 1.2 rate and the
    // position must survive; a second swap would bring the position back to 7.
    apply(*e, "ens_on", 1.0f);
    EXPECT_EQ(value(*e, "ens_on"), 0.0f);
    EXPECT_EQ(value(*e, "modfx_mode"), 1.0f);
    EXPECT_EQ(value(*e, "modfx_rate"), 1.2f);
    EXPECT_EQ(value(*e, "modfx_pos"), 8.0f);
}

// The expected values lie on two logarithmic stretches that meet at the default: 27000 gives 1.5 x
// ln(27/22) / ln(33/22) = 0.7576, and 50000 gives 1.5 + 2.7 x ln(50/33) / ln(100/33) = 2.5119.
TEST(LegacyWahVoice, BecomesResonanceForTheFirstModelOnly) {
    const struct Case {
        float ohms, model;
        float reso;  // expected resonance; the default 1.5 where it is left alone
    } cases[] = {
        {22000.0f, 0.0f, 0.0f},     {27000.0f, 0.0f, 0.75762773f}, {50000.0f, 0.0f, 2.5119324f},
        {100000.0f, 0.0f, 4.2f},    {33000.0f, 0.0f, 1.5f},        {100000.0f, 1.0f, 1.5f},
    };
    for (const Case& c : cases) {
        auto e = preparedEngine();
        setParam(*e, "wah_model", c.model);
        // Taken after the model is written, so the write of the resistor is the only one the count
        // below has to allow for.
        const std::uint64_t seq = e->params().writeSeq();
        apply(*e, "wah_voice", c.ohms);
        EXPECT_NEAR(value(*e, "wah_reso"), c.reso, 2e-6f) << c.ohms << " model " << c.model;
        // The legacy parameter returns to its default for either model, even where the resonance
        // was left alone.
        EXPECT_EQ(value(*e, "wah_voice"), 33000.0f) << c.ohms;
        // The default says nothing: nothing but the write itself.
        if (c.ohms == 33000.0f) {
            // Rewriting the default would show as a second step, so neither the resonance nor the
            // resistor may be written back.
            EXPECT_EQ(e->params().writeSeq(), seq + 1);
        }
    }
}

TEST(LegacyModPairs, ABurstTakesFreeSlotsInSelectorOrder) {
    auto e = preparedEngine();
    e->catchUpParams();
    // Written in the reverse order of the selectors' indices.
    writeAll(*e, {{"outb_pan_src", 2}, {"outb_pan_depth", -1.0f}, {"outa_pan_src", 1}, {"outa_pan_depth", 0.5f},
                  {"cab_size_mod_src", 2}, {"cab_size_mod_depth", 2.0f}, {"vca2_cv", 21}, {"vca1_cv", 3}});
    // The writes, whose vectors allocate, are done by now; the guard covers the migration of all
    // five pairs and the pass that applies them.
    vn::test::AllocGuard g;
    e->catchUpParams();
    EXPECT_EQ(g.count(), 0u);

    // Apart from cab_size_mod_src, a selector value of n comes out as source n - 1: 3 becomes 2
    // and 21 becomes 20. The slots follow the selectors' indices, not the order of writing.
    const SlotRoute expected[] = {
        {2, 206, 15.0f},          // vca1_cv: Env 2, full depth
        {20, 207, 15.0f},         // vca2_cv: LFO 2
        {8, 46, -7.4999995f},     // cab_size_mod_src MOD WHEEL, the depth negated: -2 / 0.26666667
        {0, 204, 3.7499998f},     // outa_pan_src LFO 1: 0.5 / 0.13333334
        {1, 205, -7.4999995f},    // outb_pan_src Env 1
    };
    ASSERT_EQ(routeCount(*e), 5);
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(routeIn(*e, s), expected[s]) << "slot " << s;
        // The depth lives in two places, the route and the slot's own parameter, and the migration
        // has to keep them equal.
        EXPECT_EQ(e->params().value(e->paramIndex().modDepth[s]), expected[s].depth) << "slot " << s;
    }
    for (const char* id : {"vca1_cv", "vca2_cv", "cab_size_mod_src", "cab_size_mod_depth", "outa_pan_src",
                           "outa_pan_depth", "outb_pan_src", "outb_pan_depth"})
        EXPECT_EQ(value(*e, id), 0.0f) << id;
    // The second pass of the same catch-up applied the routes and their depths.
    EXPECT_EQ(e->appliedGen(), static_cast<std::int64_t>(e->params().valueGen()));
}

// Once a pair has made a route it stays bound to that slot, and later writes to either half change
// the route in place. This must work although both legacy parameters read 0 after each pass.
TEST(LegacyModPairs, ABoundPairKeepsSteeringItsRoute) {
    auto e = preparedEngine();
    setParam(*e, "outa_pan_src", 1);  // LFO 1
    apply(*e, "outa_pan_depth", 0.5f);
    ASSERT_EQ(routeIn(*e, 0), (SlotRoute{0, 204, 3.7499998f}));

    // The steps build on each other in one engine: the second finds the depth the first one left,
    // and the fourth revives the route the third silenced.
    const struct Step {
        const char* what;
        std::vector<Write> writes;
        SlotRoute slot0;
    } steps[] = {
        {"a depth alone keeps the source", {{"outa_pan_depth", 1.0f}}, {0, 204, 7.4999995f}},
        {"a source alone keeps the depth", {{"outa_pan_src", 3}}, {2, 204, 7.4999995f}},
        {"a zero depth silences the route", {{"outa_pan_depth", 0.0f}}, {2, 204, 0.0f}},
        {"a source and a depth bring it back", {{"outa_pan_src", 1}, {"outa_pan_depth", -0.5f}},
         {0, 204, -3.7499998f}},
        {"the selector's OFF silences it", {{"outa_pan_src", 0}}, {0, 204, 0.0f}},
    };
    for (const Step& s : steps) {
        writeAll(*e, s.writes);
        // Some steps write 0 to a parameter that already holds 0 and still expect an effect, so
        // the write itself has to be noticed, not a change of value.
        e->catchUpParams();
        EXPECT_EQ(routeIn(*e, 0), s.slot0) << s.what;
        EXPECT_EQ(e->params().value(e->paramIndex().modDepth[0]), s.slot0.depth) << s.what;
        // Silencing sets the depth to 0 but keeps the route, so the slot stays occupied and the
        // pair stays bound to it.
        EXPECT_EQ(routeCount(*e), 1) << s.what;
        EXPECT_EQ(value(*e, "outa_pan_src"), 0.0f) << s.what;
        EXPECT_EQ(value(*e, "outa_pan_depth"), 0.0f) << s.what;
    }

    // Once the slot holds another route, the pair no longer owns it and starts a new one.
    ASSERT_TRUE(e->setModRoute(ModSource::Lfo2, ModDestination::Cutoff, 0));
    setParam(*e, "outa_pan_src", 2);
    apply(*e, "outa_pan_depth", 0.25f);
    // The new occupant keeps the depth of 0 left by the last step; the pair's 0.25 must not land
    // here. It goes to the next free slot instead, as 0.25 / 0.13333334 = 1.875.
    EXPECT_EQ(routeIn(*e, 0), (SlotRoute{20, 0, 0.0f}));
    EXPECT_EQ(routeIn(*e, 1), (SlotRoute{1, 204, 0.25f / 0.13333334f}));
}

TEST(LegacyModPairs, AFailedPairLeavesNoDepthBehindAndWaitsForItsNextWrite) {
    // A refused source (the retired Ramp 2): neither an empty slot nor a bound route takes the depth.
    {
        auto e = preparedEngine();
        apply(*e, "vca1_cv", 14);  // Ramp 2
        EXPECT_EQ(routeCount(*e), 0);
        // A refused selector keeps its value, whereas one that has been migrated is set back to 0.
        EXPECT_EQ(value(*e, "vca1_cv"), 14.0f);
        EXPECT_EQ(value(*e, "mod1_depth"), 0.0f);

        setParam(*e, "outa_pan_src", 1);
        apply(*e, "outa_pan_depth", 0.5f);
        setParam(*e, "outa_pan_src", 14);
        // The pair is bound by now, yet with a refused source its new depth of 0.9 is held back as
        // well, and the route stays as it was.
        apply(*e, "outa_pan_depth", 0.9f);
        EXPECT_EQ(routeIn(*e, 0), (SlotRoute{0, 204, 3.7499998f}));
        EXPECT_EQ(value(*e, "mod1_depth"), 3.7499998f);
        EXPECT_EQ(value(*e, "outa_pan_src"), 14.0f);
    }
    // No free slot: nothing is written, and the pair waits for a new write even once a slot frees.
    {
        auto e = preparedEngine();
        for (int s = 0; s < vn::Engine::kRouteSlots; ++s)
            ASSERT_TRUE(e->setModRoute(ModSource::Lfo1, ModDestination::Cutoff, s));
        const std::uint64_t seq = e->params().writeSeq();
        setParam(*e, "outa_pan_src", 1);
        apply(*e, "outa_pan_depth", 0.5f);
        // Exactly the two writes made by the test; a migration that finds no slot writes no
        // parameter.
        EXPECT_EQ(e->params().writeSeq(), seq + 2);
        EXPECT_EQ(value(*e, "outa_pan_src"), 1.0f);
        EXPECT_EQ(value(*e, "outa_pan_depth"), 0.5f);

        e->clearModRoute(40);
        // A slot is free now, but the pair has not been written since its attempt, so this pass
        // must not try again.
        e->catchUpParams();
        EXPECT_EQ(e->slotRoute(40), nullptr);
        // The same value as before, yet a new write, and enough to bring the waiting source along
        // into the freed slot.
        apply(*e, "outa_pan_depth", 0.5f);
        EXPECT_EQ(routeIn(*e, 40), (SlotRoute{0, 204, 3.7499998f}));
    }
}

TEST(LegacyQuality, MigratesByNameWhileTheResolutionReadsTheSolverAsAnIndex) {
    // An override of n resolves to quality n - 1, and 0 follows the base. Solver 3 migrated by
    // name therefore becomes override 5 and quality 4, but read as an index, next to an override
    // already set, it gives quality 3.
    const struct Case {
        const char* name;
        std::vector<Write> writes;  // in this order, then one catch-up
        float renderQuality, filter1Quality, filter2Quality;  // the parameters afterwards
        int base, filter1, filter2;                           // the resolved qualities
    } cases[] = {
        {"solver MASTER into a FOLLOW override: MASTER", {{"solver", 3}}, 2, 5, 0, 2, 4, 2},
        {"solver MASTER LITE by name", {{"solver", 2}}, 2, 4, 0, 2, 3, 2},
        {"solver2 ECO", {{"solver2", 0}}, 2, 0, 1, 2, 2, 0},
        {"an override already set: the solver read as an index, MASTER is MASTER LITE",
         {{"filter1_quality", 1}, {"solver", 3}}, 2, 1, 0, 2, 3, 2},
        {"an override already set: MASTER LITE as an index is STUDIO",
         {{"filter2_quality", 5}, {"solver2", 2}}, 2, 0, 5, 2, 2, 2},
        {"solver STUDIO is its default and never migrates; as an index it is STUDIO LITE",
         {{"solver", 1}}, 2, 0, 0, 2, 1, 2},
        {"engine_quality LIVE while render_quality is STUDIO", {{"engine_quality", 0}}, 0, 0, 0, 0, 0, 0},
        {"engine_quality LIVE after render_quality MASTER: no migration, the newer LIVE wins",
         {{"render_quality", 4}, {"engine_quality", 0}}, 4, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto e = preparedEngine();
        writeAll(*e, c.writes);
        e->catchUpParams();
        // The parameter and the resolved quality are checked apart because they can differ: in the
        // last case render_quality stays at 4 while the base quality is 0, as the newer write
        // decides.
        EXPECT_EQ(value(*e, "render_quality"), c.renderQuality) << c.name;
        EXPECT_EQ(value(*e, "filter1_quality"), c.filter1Quality) << c.name;
        EXPECT_EQ(value(*e, "filter2_quality"), c.filter2Quality) << c.name;
        EXPECT_EQ(e->baseQuality(), c.base) << c.name;
        EXPECT_EQ(e->filterQuality(0), c.filter1) << c.name;
        EXPECT_EQ(e->filterQuality(1), c.filter2) << c.name;
        // The voices' context must carry the same base quality that the engine reports.
        EXPECT_EQ(e->voiceManager().context().quality, c.base) << c.name;
        // Unlike the pairs and the wah resistor, the legacy qualities keep the value written to
        // them.
        for (const Write& w : c.writes) EXPECT_EQ(value(*e, w.id), w.value) << c.name << ": " << w.id;
    }
}

TEST(LegacyMigrations, APreparationNeitherRepeatsNorOverrulesThem) {
    auto e = preparedEngine();
    // Both quality parameters keep their values after migrating, so a preparation that forgot what
    // has been handled would find them ready to migrate again.
    writeAll(*e, {{"outa_pan_src", 1}, {"outa_pan_depth", 0.5f}, {"vca1_cv", 2}, {"ens_on", 1},
                  {"wah_voice", 50000.0f}, {"engine_quality", 0}, {"solver", 3}});
    e->catchUpParams();
    // The counts and values here are preconditions: without the migrations having run, the edits
    // below would prove nothing.
    ASSERT_EQ(routeCount(*e), 2);
    ASSERT_EQ(value(*e, "render_quality"), 0.0f);
    ASSERT_EQ(value(*e, "filter1_quality"), 5.0f);

    // Newer edits of what the migrations wrote, then a new rate.
    const Write edits[] = {{"mod1_depth", 5.0f},      {"mod2_depth", -2.0f},  {"modfx_rate", 2.0f},
                           {"modfx_on", 0.0f},        {"wah_reso", 3.0f},     {"render_quality", 2.0f},
                           {"filter1_quality", 0.0f}};
    for (const Write& w : edits) setParam(*e, w.id, w.value);
    // Preparing at a new rate followed by a catch-up is where repeated migrations would show, by
    // overwriting the edits or adding routes.
    e->prepare(44100.0);
    e->catchUpParams();

    for (const Write& w : edits) EXPECT_EQ(value(*e, w.id), w.value) << w.id;
    EXPECT_EQ(routeCount(*e), 2);
    // vca1_cv took slot 0 although it was written after the pan pair, so mod1_depth belongs to it
    // and mod2_depth to the pan route.
    EXPECT_EQ(routeIn(*e, 0), (SlotRoute{1, 206, 5.0f}));
    EXPECT_EQ(routeIn(*e, 1), (SlotRoute{0, 204, -2.0f}));
    // engine_quality still holds 0, but the edit of render_quality is newer and must go on
    // deciding after the preparation.
    EXPECT_EQ(e->baseQuality(), 2);

    // The pairs still steer the routes they made.
    apply(*e, "outa_pan_depth", 1.0f);
    EXPECT_EQ(routeCount(*e), 2);
    // The pair replaces the edited -2 with 1 / 0.13333334, about 7.5, in the slot it was bound to
    // before the preparation.
    EXPECT_EQ(routeIn(*e, 1), (SlotRoute{0, 204, 7.4999995f}));
}

}  // namespace
