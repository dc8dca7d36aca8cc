#include "graph.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "alloc_guard.h"
#include "small_nodes.h"

namespace {

using vn::CompiledGraph;
using vn::Graph;

// A stand-in node: output k = bias + the sum of its inputs + k; counts its ticks.
class TestNode final : public vn::Module {
public:
    TestNode(int ins, int outs, float bias = 0.0f) : ins_(ins), outs_(outs), bias_(bias) {}
    int numIns() const override { return ins_; }
    int numOuts() const override { return outs_; }
    void tick(const float* in, float* out) override {
        float s = bias_;
        for (int i = 0; i < ins_; ++i) s += in[i];
        for (int k = 0; k < outs_; ++k) out[k] = s + static_cast<float>(k);
        ++ticks;
    }
    int ticks = 0;

private:
    int ins_, outs_;
    float bias_;
};

std::string err(const char* e) { return e == nullptr ? "" : e; }

TEST(GraphTest, EmptyGraphCompilesToNoStepsAndOneSlot) {
    Graph g;
    CompiledGraph cg;
    g.recompileInto(cg);
    EXPECT_EQ(cg.error, nullptr);
    EXPECT_TRUE(cg.steps.empty());
    ASSERT_EQ(cg.outOffset.size(), 1u);
    EXPECT_EQ(cg.outOffset[0], 1);
    EXPECT_EQ(cg.values.size(), 1u);
    EXPECT_EQ(cg.mainSlot, -1);
    EXPECT_EQ(cg.mainOut(), 0.0f);
}

TEST(GraphTest, ConnectChecksInOrderAndRecordsTheFirstFailure) {
    struct Case {
        int src, srcPort, dst, dstPort;
        const char* expected;
    };
    // Node 0: no inputs, two outputs. Node 1: two inputs, one output (input 0 already wired).
    const Case cases[] = {
        {-1, 0, 1, 1, "range"}, {2, 0, 1, 1, "range"},  {0, 2, 1, 1, "range"},   {0, -1, 1, 1, "range"},
        {0, 0, -1, 0, "range"}, {0, 0, 2, 0, "range"},  {0, 0, 1, 2, "range"},   {0, 0, 1, -1, "range"},
        {1, 0, 1, 1, "self"},   {7, 0, 7, 0, "range"},  {1, 0, 1, 0, "self"},    {0, 1, 1, 0, "duplicate"},
        {0, 1, 1, 1, ""},
    };
    for (const Case& c : cases) {
        TestNode a(0, 2), b(2, 1);
        Graph g;
        g.addNode(&a);
        g.addNode(&b);
        g.connect(0, 0, 1, 0);
        const std::uint32_t before = g.editCount;
        g.connect(c.src, c.srcPort, c.dst, c.dstPort);
        EXPECT_EQ(err(g.error), c.expected) << c.src << "." << c.srcPort << " -> " << c.dst << "." << c.dstPort;
        EXPECT_EQ(g.editCount, before + (c.expected[0] == '\0' ? 1u : 0u));
    }
}

TEST(GraphTest, FirstErrorSticksThroughLaterEditsAndCompiles) {
    TestNode a(0, 1), b(1, 1), c(1, 1);
    Graph g;
    g.addNode(&a);
    g.addNode(&b);
    g.connect(0, 0, 1, 0);
    g.connect(0, 0, 1, 0);
    ASSERT_EQ(err(g.error), "duplicate");
    const std::uint32_t count = g.editCount;

    g.connect(99, 0, 1, 0);  // would be "range"
    g.setOutput(1);
    g.setAuxOutput(1);
    g.setScopeTap(1);
    g.addRoot(1);
    g.addDisplayRoot(1);
    g.setHopRoot(0, 1);
    g.setPassThrough(1, 0);
    EXPECT_EQ(err(g.error), "duplicate");
    EXPECT_EQ(g.editCount, count);
    EXPECT_EQ(g.mainRoot.node, -1);
    EXPECT_TRUE(g.extraRoots.empty());
    EXPECT_TRUE(g.displayRoots.empty());

    EXPECT_EQ(g.addNode(&c), 2);  // adding nodes ignores the error

    CompiledGraph cg;
    g.recompileInto(cg);
    EXPECT_EQ(err(cg.error), "duplicate");
    EXPECT_TRUE(cg.steps.empty());
}

TEST(GraphTest, RootAndMarkEditsCountOnlyRealChangesAndRefuseNodesOutsideTheGraph) {
    struct Case {
        const char* name;
        std::function<void(Graph&)> edit;
        const char* error;
        std::uint32_t counted;
    };
    // Nodes: 0 (no inputs, no outputs), 1 (one input, one output), 2 (two inputs, one output).
    const Case cases[] = {
        {"output", [](Graph& g) { g.setOutput(1); }, "", 1},
        {"output cleared", [](Graph& g) { g.setOutput(-1); }, "", 0},
        {"output without outputs", [](Graph& g) { g.setOutput(0); }, "range", 0},
        {"output below -1", [](Graph& g) { g.setOutput(-2); }, "range", 0},
        {"aux", [](Graph& g) { g.setAuxOutput(2); }, "", 1},
        {"aux cleared", [](Graph& g) { g.setAuxOutput(-1); }, "", 1},
        {"aux refused still counts", [](Graph& g) { g.setAuxOutput(3); }, "range", 1},
        {"scope", [](Graph& g) { g.setScopeTap(0); }, "", 1},
        {"scope refused still counts", [](Graph& g) { g.setScopeTap(-5); }, "range", 1},
        {"root twice", [](Graph& g) { g.addRoot(2); g.addRoot(2); }, "", 1},
        {"root outside", [](Graph& g) { g.addRoot(3); }, "range", 0},
        {"display root twice", [](Graph& g) { g.addDisplayRoot(2); g.addDisplayRoot(2); }, "", 1},
        {"display root outside", [](Graph& g) { g.addDisplayRoot(-1); }, "range", 0},
        {"hop root set and repeated", [](Graph& g) { g.setHopRoot(4, 2); g.setHopRoot(4, 2); }, "", 1},
        {"hop root cleared when unset", [](Graph& g) { g.setHopRoot(4, -1); }, "", 0},
        {"hop root set then cleared", [](Graph& g) { g.setHopRoot(4, 2); g.setHopRoot(4, -1); }, "", 2},
        {"hop root at node count", [](Graph& g) { g.setHopRoot(0, 3); }, "range", 0},
        {"hop root below -1", [](Graph& g) { g.setHopRoot(0, -2); }, "range", 0},
        {"hop index outside", [](Graph& g) { g.setHopRoot(16, 1); }, "range", 0},
        {"pass-through", [](Graph& g) { g.setPassThrough(2, 1); g.setPassThrough(2, 1); }, "", 1},
        {"pass-through cleared", [](Graph& g) { g.setPassThrough(2, 1); g.setPassThrough(2, -1); }, "", 2},
        {"pass-through missing input ignored", [](Graph& g) { g.setPassThrough(2, 2); }, "", 0},
        {"pass-through on a root ignored", [](Graph& g) { g.setOutput(1); g.setPassThrough(1, 0); }, "", 1},
        {"pass-through on the scope ignored", [](Graph& g) { g.setScopeTap(1); g.setPassThrough(1, 0); }, "", 1},
        {"pass-through no node", [](Graph& g) { g.setPassThrough(-1, 0); }, "", 0},
        {"pass-through node below -1", [](Graph& g) { g.setPassThrough(-2, 0); }, "range", 0},
        {"pass-through node at node count", [](Graph& g) { g.setPassThrough(3, 0); }, "range", 0},
        {"dormant", [](Graph& g) { g.setDormant(1, true); g.setDormant(7, true); }, "", 0},
    };
    for (const Case& c : cases) {
        TestNode n0(0, 0), n1(1, 1), n2(2, 1);
        Graph g;
        g.addNode(&n0);
        g.addNode(&n1);
        g.addNode(&n2);
        c.edit(g);
        EXPECT_EQ(err(g.error), c.error) << c.name;
        EXPECT_EQ(g.editCount, c.counted) << c.name;
    }
}

TEST(GraphTest, RunOrderTakesTheLowestReadyIndexFirst) {
    // 0 <- (3, 1), 1 <- 2. Depth-first would give 3, 2, 1, 0; the lowest ready index gives 2, 1, 3, 0.
    TestNode n0(2, 1), n1(1, 1), n2(0, 1, 1.0f), n3(0, 1, 10.0f), idle(0, 1);
    Graph g;
    for (vn::Module* m : std::vector<vn::Module*>{&n0, &n1, &n2, &n3, &idle}) g.addNode(m);
    g.connect(3, 0, 0, 0);
    g.connect(1, 0, 0, 1);
    g.connect(2, 0, 1, 0);
    g.setOutput(0);
    CompiledGraph cg;
    g.recompileInto(cg);
    ASSERT_EQ(cg.error, nullptr);
    EXPECT_EQ(cg.order, (std::vector<std::int32_t>{2, 1, 3, 0}));
    ASSERT_EQ(cg.steps.size(), 4u);
    cg.run();
    EXPECT_EQ(cg.mainOut(), 11.0f);
    EXPECT_EQ(idle.ticks, 0);  // no root reaches it
}

TEST(GraphTest, PassThroughForwardsOutputZeroOnly) {
    // src -> p1 -> p2 -> reader; p1 and p2 pass input 0 through; a second reader takes p2's output 1.
    TestNode src(0, 1, 5.0f), p1(1, 2, 100.0f), p2(1, 2, 1000.0f), reader(1, 1), reader1(1, 1), open(1, 1, 7.0f),
        openReader(1, 1);
    Graph g;
    const int s = g.addNode(&src), a = g.addNode(&p1), b = g.addNode(&p2), r = g.addNode(&reader),
              r1 = g.addNode(&reader1), o = g.addNode(&open), orr = g.addNode(&openReader);
    g.connect(s, 0, a, 0);
    g.connect(a, 0, b, 0);
    g.connect(b, 0, r, 0);
    g.connect(o, 0, orr, 0);
    g.setPassThrough(a, 0);
    g.setPassThrough(b, 0);
    g.setPassThrough(o, 0);  // its passed input is unconnected
    g.addRoot(r);
    g.addRoot(orr);
    CompiledGraph cg;
    g.recompileInto(cg);
    ASSERT_EQ(cg.error, nullptr);
    EXPECT_EQ(cg.order, (std::vector<std::int32_t>{s, r, orr}));
    cg.run();
    EXPECT_EQ(cg.values[static_cast<std::size_t>(cg.outOffset[r])], 5.0f);  // reads src through two wires
    EXPECT_EQ(cg.values[static_cast<std::size_t>(cg.outOffset[orr])], 0.0f);  // reads slot 0
    EXPECT_EQ(p1.ticks + p2.ticks + open.ticks, 0);

    // Output 1 of a pass-through node is the node itself, which then runs.
    g.connect(b, 1, r1, 0);
    g.addRoot(r1);
    g.recompileInto(cg);
    ASSERT_EQ(cg.error, nullptr);
    cg.run();
    EXPECT_EQ(p2.ticks, 1);
    EXPECT_EQ(p1.ticks, 0);
    EXPECT_EQ(cg.values[static_cast<std::size_t>(cg.outOffset[r1])], 1000.0f + 5.0f + 1.0f);
}

TEST(GraphTest, DormantNodesSleepUnlessARootNamesThem) {
    TestNode a(0, 2, 3.0f), b(1, 1), c(0, 1, 4.0f);
    Graph g;
    g.addNode(&a);
    g.addNode(&b);
    g.addNode(&c);
    g.connect(0, 1, 1, 0);
    g.setOutput(1);
    g.addRoot(2);
    CompiledGraph cg;
    g.recompileInto(cg);
    cg.run();
    EXPECT_EQ(cg.mainOut(), 4.0f);

    g.setDormant(0, true);
    g.setDormant(2, true);  // a dormant root still runs
    g.recompileInto(cg);
    ASSERT_EQ(cg.error, nullptr);
    EXPECT_EQ(cg.order, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(cg.values[1], 0.0f);  // the sleeping node's slots are zeroed
    EXPECT_EQ(cg.values[2], 0.0f);
    cg.run();
    EXPECT_EQ(cg.mainOut(), 0.0f);
    EXPECT_EQ(a.ticks, 1);
    EXPECT_EQ(c.ticks, 2);
}

// A compile stays current until the graph changes: an edit, a dormant flag that moves, a node added,
// a failed edit, or lists moved since; a flag set to what it was is no change.
TEST(GraphTest, ACompileIsCurrentUntilTheGraphChanges) {
    TestNode a(0, 1), b(1, 1), c(0, 1);
    Graph g;
    g.addNode(&a);
    g.addNode(&b);
    g.connect(0, 0, 1, 0);
    g.setOutput(1);
    CompiledGraph cg;
    EXPECT_FALSE(g.isCompiledInto(cg));
    g.recompileInto(cg);
    EXPECT_TRUE(g.isCompiledInto(cg));
    g.setDormant(0, false);
    EXPECT_TRUE(g.isCompiledInto(cg));
    g.setDormant(0, true);
    EXPECT_FALSE(g.isCompiledInto(cg));
    g.recompileInto(cg);
    g.setOutput(0);
    EXPECT_FALSE(g.isCompiledInto(cg));
    g.recompileInto(cg);
    CompiledGraph other;
    EXPECT_FALSE(g.isCompiledInto(other));
    cg.values.shrink_to_fit();
    cg.values.reserve(cg.values.size() + 64);  // the calls would point at freed storage
    EXPECT_FALSE(g.isCompiledInto(cg));
    g.recompileInto(cg);
    g.addNode(&c);
    EXPECT_FALSE(g.isCompiledInto(cg));
    g.recompileInto(cg);
    g.connect(2, 0, 2, 0);  // refused: it has no input
    EXPECT_FALSE(g.isCompiledInto(cg));
}

// A display root: left out of the run while only stateless nodes serve it alone, then settle()
// gives what running it would have given, dormant inputs reading 0. A running reader or a stateful
// node only it needs puts it back into the run.
TEST(GraphTest, DisplayRootSettlesAfterTheRunOnlyWhenStateless) {
    struct Rig {
        vn::DriftSource a, b, asleep;
        vn::Scale scale;
        vn::Sum sum;
        TestNode main{1, 1, 0.5f}, stateful{0, 1, 2.0f};
        Graph g;
        CompiledGraph cg;
        Rig(bool displayRoot) {
            g.addNode(&a);           // 0: read by the main root and the sum
            g.addNode(&b);           // 1: only the scale reads it
            g.addNode(&asleep);      // 2: dormant
            g.addNode(&scale);       // 3
            g.addNode(&sum);         // 4
            g.addNode(&main);        // 5
            g.addNode(&stateful);    // 6: wired into the sum by some cases
            g.connect(0, 0, 5, 0);
            g.connect(0, 0, 4, 1);
            g.connect(1, 0, 3, 0);
            g.connect(3, 0, 4, 2);
            g.connect(5, 0, 4, 3);
            g.connect(2, 0, 4, 5);
            g.setDormant(2, true);
            g.setOutput(5);
            displayRoot ? g.addDisplayRoot(4) : g.addRoot(4);
            g.reserveFor(cg);
            scale.gain_ = 1.5f;
            asleep.value_ = 9.0f;
        }
        void run(float x, float y) {
            a.value_ = x;
            b.value_ = y;
            cg.run();
        }
        float sumOut() const { return cg.output(4); }
    };
    Rig ref(false), lazy(true);
    for (Rig* r : {&ref, &lazy}) r->g.recompileInto(r->cg);
    ASSERT_EQ(lazy.cg.error, nullptr);
    EXPECT_EQ(lazy.cg.order, (std::vector<std::int32_t>{0, 5, 1, 3, 4}));  // the run's nodes first
    ref.run(0.25f, -3.0f);
    lazy.run(0.25f, -3.0f);
    EXPECT_EQ(lazy.sumOut(), 0.0f);  // not in the run
    lazy.cg.settle();
    EXPECT_EQ(lazy.sumOut(), ref.sumOut());
    EXPECT_EQ(lazy.sumOut(), 0.25f + 1.5f * -3.0f + 0.75f);

    // A stateful node only the sum needs: the sum runs.
    for (Rig* r : {&ref, &lazy}) {
        r->g.connect(6, 0, 4, 4);
        r->g.recompileInto(r->cg);
        r->run(-1.0f, 2.0f);
    }
    EXPECT_EQ(lazy.stateful.ticks, 1);
    EXPECT_EQ(lazy.sumOut(), ref.sumOut());
    EXPECT_EQ(lazy.sumOut(), -1.0f + 3.0f - 0.5f + 2.0f);

    // A running reader: the sum runs.
    TestNode reader(1, 1);
    Graph& g = lazy.g;
    g.inputs[4][4] = Graph::Src{};
    const std::int32_t nr = g.addNode(&reader);
    g.connect(4, 0, nr, 0);
    g.addRoot(nr);
    g.recompileInto(lazy.cg);
    lazy.run(1.0f, 1.0f);
    EXPECT_EQ(lazy.stateful.ticks, 1);
    EXPECT_EQ(reader.ticks, 1);
    EXPECT_EQ(lazy.sumOut(), 1.0f + 1.5f + 1.5f);
}

TEST(GraphTest, MutualFeedIsACycleButAHopBreaksIt) {
    TestNode a(1, 1, 1.0f), b(1, 1);
    vn::FeedbackHop hop;
    Graph g;
    g.addNode(&a);
    g.addNode(&b);
    const int h = g.addNode(&hop);
    g.connect(0, 0, 1, 0);
    g.connect(1, 0, 0, 0);
    g.setOutput(1);
    CompiledGraph cg;
    g.reserveFor(cg);
    g.recompileInto(cg);
    EXPECT_EQ(err(cg.error), "cycle");
    EXPECT_TRUE(cg.steps.empty());
    EXPECT_TRUE(cg.order.empty());

    // The same loop with b -> a replaced by a hop that replays b one sample later.
    g.inputs[0][0] = Graph::Src{h, 0};
    hop.source_ = 1;
    g.setHopRoot(0, 1);
    g.recompileInto(cg);
    ASSERT_EQ(cg.error, nullptr);
    std::vector<float> outs;
    for (int i = 0; i < 5; ++i) {
        cg.run();
        cg.feedHops(&hop, 1);
        outs.push_back(cg.mainOut());
    }
    // The hop replays 4 as 3.9242344 once the loop passes 3.
    EXPECT_EQ(outs, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 1.0f + 3.9242344f}));
}

TEST(GraphTest, HopStoresTheSoftLimitedSourceValue) {
    struct Case {
        float x, stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {std::nanf(""), 0.0f}, {inf, 0.0f},         {-inf, 0.0f},    {3.0f, 3.0f},   {-3.0f, -3.0f},
        {0.25f, 0.25f},        {-4.0f, -3.9242344f}, {10.0f, 4.996356f}, {100.0f, 5.0f}, {-1e30f, -5.0f},
    };
    for (const Case& c : cases) {
        vn::DriftSource src;
        vn::FeedbackHop hop;
        Graph g;
        g.addNode(&src);
        g.addNode(&hop);
        g.addRoot(0);
        CompiledGraph cg;
        g.recompileInto(cg);
        src.value_ = c.x;
        cg.run();
        hop.source_ = 0;
        cg.feedHops(&hop, 1);
        EXPECT_FLOAT_EQ(hop.value_, c.stored) << c.x;
        EXPECT_FLOAT_EQ(vn::hopLimit(c.x), c.stored) << c.x;
    }
    CompiledGraph empty;
    EXPECT_EQ(empty.hopValue(0), 0.0f);
}

// The run calls the tiny nodes directly, not through Module::tick: their outputs must be those of
// their own tick, unconnected inputs reading 0, and a settings change must show at the next run.
TEST(GraphTest, TinyNodesCalledDirectlyGiveTheirOwnTick) {
    vn::DriftSource a, b;
    vn::Scale scale;
    vn::EnvCutoffDepth depth;
    vn::Sum sum;
    Graph g;
    const std::int32_t na = g.addNode(&a), nb = g.addNode(&b), ns = g.addNode(&scale), nd = g.addNode(&depth),
                       nsum = g.addNode(&sum);
    g.connect(na, 0, ns, 0);
    g.connect(na, 0, nd, 0);
    g.connect(nb, 0, nd, 1);
    g.connect(na, 0, nsum, 0);
    g.connect(ns, 0, nsum, 2);
    g.connect(nd, 0, nsum, 5);  // inputs 1, 3 and 4 unconnected
    g.setOutput(nsum);
    CompiledGraph cg;
    g.recompileInto(cg);
    ASSERT_EQ(cg.steps.size(), 5u);
    for (const auto& c : {std::array<float, 5>{0.3f, -1.7f, 0.5f, 2.0f, 0.0f}, {-0.25f, 4.0f, 3.0f, -0.5f, 1.0f}}) {
        a.value_ = c[0];
        b.value_ = c[1];
        scale.gain_ = c[2];
        depth.depth_ = c[3];
        depth.select_ = static_cast<std::uint8_t>(c[4]);
        cg.run();
        float scaled = 0.0f, depthOut = 0.0f, summed = 0.0f;
        scale.tick(&c[0], &scaled);
        const float dIn[2] = {c[0], c[1]};
        depth.tick(dIn, &depthOut);
        const float sIn[6] = {c[0], 0.0f, scaled, 0.0f, 0.0f, depthOut};
        sum.tick(sIn, &summed);
        EXPECT_EQ(cg.values[static_cast<std::size_t>(cg.outOffset[static_cast<std::size_t>(ns)])], scaled);
        EXPECT_EQ(cg.values[static_cast<std::size_t>(cg.outOffset[static_cast<std::size_t>(nd)])], depthOut);
        EXPECT_EQ(cg.mainOut(), summed);
    }
}

// A node added through a pointer to a base of its class still runs its own tick: the run calls a
// class's tick directly only when the node is exactly of that class.
TEST(GraphTest, NodeHeldThroughABaseRunsItsOwnTick) {
    class Base : public vn::Module {
    public:
        int numIns() const override { return 1; }
        int numOuts() const override { return 1; }
        void tick(const float* in, float* out) override { out[0] = in[0]; }
    };
    class Doubler final : public Base {
    public:
        void tick(const float* in, float* out) override { out[0] = 2.0f * in[0]; }
    };
    vn::DriftSource src;
    Base plain;
    Doubler doubler;
    Graph g;
    const std::int32_t ns = g.addNode(&src), np = g.addNode(&plain);
    const std::int32_t nd = g.addNode(static_cast<Base*>(&doubler));
    g.connect(ns, 0, np, 0);
    g.connect(ns, 0, nd, 0);
    g.setOutput(nd);
    g.addRoot(np);
    CompiledGraph cg;
    g.recompileInto(cg);
    src.value_ = 1.5f;
    cg.run();
    EXPECT_EQ(cg.values[static_cast<std::size_t>(cg.outOffset[static_cast<std::size_t>(np)])], 1.5f);
    EXPECT_EQ(cg.mainOut(), 3.0f);
}

// A node's outputs are written straight into the input block of the first step that reads them all
// in port order; other readers, and every reader of a value source, get a copy before their tick.
// A recompile that moves outputs keeps their values.
TEST(GraphTest, OutputsLandInTheirReadersBlocksAndMoveWithTheirValues) {
    vn::DriftSource src, lone;
    TestNode pair(0, 2, 1.0f), both(2, 1), a(1, 1), b(2, 1, 100.0f);
    Graph g;
    const std::int32_t ns = g.addNode(&src), nl = g.addNode(&lone), np = g.addNode(&pair), nq = g.addNode(&both),
                       na = g.addNode(&a), nb = g.addNode(&b);
    g.connect(np, 0, nq, 0);
    g.connect(np, 1, nq, 1);
    g.connect(ns, 0, na, 0);
    g.connect(np, 0, nb, 0);
    g.connect(ns, 0, nb, 1);
    g.setAuxOutput(nq);
    g.addRoot(na);
    g.addRoot(nb);
    g.setScopeTap(nl);  // a value source that no step reads
    CompiledGraph cg;
    g.reserveFor(cg);
    g.recompileInto(cg);
    ASSERT_EQ(cg.error, nullptr);
    EXPECT_EQ(cg.outOffset[np], cg.inOffset[nq]);  // the pair is written into its reader's block
    EXPECT_EQ(cg.outOffset[ns], cg.inOffset[na]);  // and the source's value into its first reader's
    EXPECT_EQ(cg.gathers.size(), 3u);  // a copies the source in, b the pair's output 0 and the source
    EXPECT_EQ(cg.calls.size(), 5u);    // every step but the source's, which its readers do

    src.value_ = 0.25f;
    lone.value_ = -3.0f;
    cg.run();
    auto out = [&](std::int32_t node, int port = 0) {
        return cg.values[static_cast<std::size_t>(cg.outOffset[static_cast<std::size_t>(node)] + port)];
    };
    EXPECT_EQ(out(np, 0), 1.0f);
    EXPECT_EQ(out(np, 1), 2.0f);
    EXPECT_EQ(out(nq), 3.0f);
    EXPECT_EQ(out(na), 0.25f);
    EXPECT_EQ(out(nb), 100.0f + 1.0f + 0.25f);
    EXPECT_EQ(out(ns), 0.25f);
    EXPECT_EQ(out(nl), -3.0f);

    // Without q the pair has no block to live in: its outputs move to slots of their own, values kept.
    g.setAuxOutput(-1);
    g.addRoot(np);
    g.recompileInto(cg);
    ASSERT_EQ(cg.error, nullptr);
    EXPECT_EQ(cg.inOffset[nq], -1);
    EXPECT_EQ(out(np, 0), 1.0f);
    EXPECT_EQ(out(np, 1), 2.0f);
    EXPECT_EQ(out(nb), 101.25f);
    src.value_ = 0.5f;
    cg.run();
    EXPECT_EQ(out(nb), 101.5f);
    EXPECT_EQ(out(ns), 0.5f);
}

TEST(GraphTest, MoreThanSixteenInputsFailsWithPorts) {
    TestNode wide(17, 1), src(0, 1);
    Graph g;
    g.addNode(&src);
    g.addNode(&wide);
    g.connect(0, 0, 1, 16);
    g.setOutput(1);
    CompiledGraph cg;
    g.recompileInto(cg);
    EXPECT_EQ(err(cg.error), "ports");
    EXPECT_TRUE(cg.steps.empty());
    EXPECT_EQ(cg.mainRoot.node, -1);
    EXPECT_EQ(cg.auxRoot.node, -1);
}

TEST(GraphTest, RecompileKeepsValuesAndOrderAndAllocatesNothingAfterReserve) {
    TestNode osc(0, 2, 0.5f), mix(2, 1), filt(1, 1), vca(2, 1), env(0, 1, 1.0f), spare(0, 1);
    vn::FeedbackHop hop;
    Graph g;
    for (vn::Module* m : std::vector<vn::Module*>{&osc, &mix, &filt, &vca, &env, &spare, &hop}) g.addNode(m);
    g.connect(0, 0, 1, 0);
    g.connect(5, 0, 1, 1);
    g.connect(1, 0, 2, 0);
    g.connect(2, 0, 3, 0);
    g.connect(4, 0, 3, 1);
    g.setOutput(3);
    g.addRoot(4);

    CompiledGraph cg;
    g.reserveFor(cg);
    g.recompileInto(cg);
    ASSERT_EQ(cg.error, nullptr);
    const std::vector<std::int32_t> order = cg.order;
    cg.run();
    const std::vector<float> values = cg.values;

    vn::test::AllocGuard guard;
    g.recompileInto(cg);
    EXPECT_EQ(cg.order, order);
    EXPECT_EQ(cg.values, values);  // same layout: no click
    for (int i = 0; i < 50; ++i) {
        g.setPassThrough(2, i % 2 == 0 ? 0 : -1);
        g.setDormant(5, i % 3 == 0);
        g.setHopRoot(1, i % 2 == 0 ? 2 : -1);
        g.setAuxOutput(i % 2 == 0 ? 1 : -1);
        g.setScopeTap(i % 4 == 0 ? 0 : -1);
        g.recompileInto(cg);
        ASSERT_EQ(cg.error, nullptr);
        cg.run();
        hop.source_ = 2;
        cg.feedHops(&hop, 1);
    }
    EXPECT_EQ(guard.count(), 0u);
}

TEST(GraphTest, VoiceShapedGraphCompilesToTheVoiceRunOrder) {
    // The voice's 50 nodes as stand-ins with the same port counts, its 48 fixed edges and roots.
    const int ports[50][2] = {
        {2, 2}, {2, 2}, {2, 2}, {2, 2}, {0, 1}, {8, 1}, {1, 1}, {0, 1}, {1, 1}, {0, 1},  // 0..9
        {2, 1}, {2, 1}, {0, 1}, {0, 1}, {6, 1}, {6, 1}, {2, 1}, {0, 1}, {0, 1}, {2, 1},  // 10..19
        {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {3, 1}, {2, 1}, {1, 1},  // 20..29
        {0, 1}, {2, 1}, {1, 1}, {1, 1}, {0, 1}, {2, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1},  // 30..39
        {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1},  // 40..49
    };
    struct Edge {
        int src, srcPort, dst, dstPort;
    };
    const Edge edges[] = {
        {1, 0, 0, 0},   {1, 1, 0, 1},   {2, 0, 1, 0},   {2, 1, 1, 1},   {3, 0, 2, 0},   {3, 1, 2, 1},
        {0, 0, 5, 0},   {1, 0, 5, 1},   {2, 0, 5, 2},   {3, 0, 5, 3},   {4, 0, 29, 0},  {29, 0, 5, 4},
        {23, 0, 5, 5},  {26, 0, 5, 6},  {34, 0, 5, 7},  {5, 0, 31, 0},  {30, 0, 31, 1}, {31, 0, 6, 0},
        {6, 0, 32, 0},  {32, 0, 16, 0}, {7, 0, 8, 0},   {18, 0, 10, 0}, {12, 0, 10, 1}, {18, 0, 11, 0},
        {13, 0, 11, 1}, {8, 0, 14, 0},  {10, 0, 14, 1}, {21, 0, 14, 2}, {22, 0, 14, 3}, {24, 0, 14, 4},
        {9, 0, 14, 5},  {8, 0, 15, 0},  {11, 0, 15, 1}, {21, 0, 15, 2}, {22, 0, 15, 3}, {25, 0, 15, 4},
        {9, 0, 15, 5},  {14, 0, 16, 1}, {32, 0, 27, 0}, {16, 0, 27, 1}, {15, 0, 27, 2}, {16, 0, 28, 0},
        {27, 0, 28, 1}, {28, 0, 33, 0}, {33, 0, 19, 0}, {17, 0, 19, 1}, {27, 0, 35, 0}, {17, 0, 35, 1},
    };
    std::vector<std::unique_ptr<TestNode>> modules;
    Graph g;
    for (const auto& p : ports) {
        modules.push_back(std::make_unique<TestNode>(p[0], p[1]));
        g.addNode(modules.back().get());
    }
    for (const Edge& e : edges) g.connect(e.src, e.srcPort, e.dst, e.dstPort);
    g.setOutput(19);
    g.addRoot(17);
    g.addRoot(18);
    g.addRoot(15);
    ASSERT_EQ(g.error, nullptr);
    EXPECT_EQ(g.editCount, 52u);

    CompiledGraph cg;
    g.reserveFor(cg);
    g.recompileInto(cg);
    ASSERT_EQ(cg.error, nullptr);
    EXPECT_EQ(cg.steps.size(), 34u);
    EXPECT_EQ(cg.order, (std::vector<std::int32_t>{3,  2,  1,  0,  4,  7,  8,  9,  12, 13, 17, 18,
                                                   10, 11, 21, 22, 23, 24, 14, 25, 15, 26, 29, 30,
                                                   34, 5,  31, 6,  32, 16, 27, 28, 33, 19}));
    // Slot 0, 19 output slots outside the input blocks (the 16 nodes outside the run, the first
    // oscillator's pair, which the mixer reads only in part, and VCA 1, which no step reads), and
    // one slot per input of the steps: every other output is written into a reader's block.
    EXPECT_EQ(cg.outOffset.back(), 1 + 19 + 48);
    // Second readers copy: oscillators 1 to 4 into the mixer, the LFO depth, Env 2, the drift,
    // velocity and LFO 2 terms into the second sum, filter 1 into the filter mix, the pre-filter
    // tap into filter 2.
    EXPECT_EQ(cg.gathers.size(), 11u);
}

}  // namespace
