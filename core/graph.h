#pragma once
// A voice's module graph: the editable description (Graph) and its compiled run (CompiledGraph).
// One voice sample is CompiledGraph::run(): a flat loop of tick calls, no allocation, no lookups.

#include <cmath>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "module.h"
#include "small_nodes.h"
#include "soft_limit.h"

namespace vn {

class CompiledGraph;
struct GraphCall;

// How the run calls one node. Bound once, when the node is added.
using TickFn = void (*)(const GraphCall& call);

// One float moved before the run reads it.
struct GraphCopy {
    const float* from = nullptr;
    float* to = nullptr;
};

// One node's tick in the run. Its inputs sit side by side in its input block `in` (null for a
// node without inputs): most producers write straight into it; the others' values are copied in
// by the `gather` list first.
struct GraphCall {
    TickFn tick = nullptr;
    Module* node = nullptr;
    const float* in = nullptr;
    float* out = nullptr;
    const GraphCopy* gather = nullptr;
    std::int32_t gatherCount = 0;
};

namespace graph_detail {

// Copies the call's G gathers (any number for G < 0): a fixed count leaves straight copies.
template <int G>
void gather(const GraphCall& c) {
    if constexpr (G < 0) {
        for (std::int32_t i = 0; i < c.gatherCount; ++i) *c.gather[i].to = *c.gather[i].from;
    } else {
        for (int i = 0; i < G; ++i) *c.gather[i].to = *c.gather[i].from;
    }
}

// Any node: the virtual tick.
template <int G>
void tickVirtual(const GraphCall& c) {
    gather<G>(c);
    c.node->tick(c.in, c.out);
}

// A node whose dynamic type is exactly T: T's own tick, called directly (inlined where T defines
// it in its header).
template <typename T, int G>
void tickDirect(const GraphCall& c) {
    gather<G>(c);
    static_cast<T*>(c.node)->T::tick(c.in, c.out);
}

// A node's tick functions by its gather count: none, one, two, any number.
struct NodeTicks {
    TickFn byGathers[4] = {};
    TickFn forGathers(std::int32_t n) const { return byGathers[n < 3 ? n : 3]; }
};

inline constexpr NodeTicks kVirtualTicks{{&tickVirtual<0>, &tickVirtual<1>, &tickVirtual<2>, &tickVirtual<-1>}};
template <typename T>
inline constexpr NodeTicks kDirectTicks{{&tickDirect<T, 0>, &tickDirect<T, 1>, &tickDirect<T, 2>, &tickDirect<T, -1>}};

}  // namespace graph_detail

// What a feedback hop stores: non-finite becomes 0, beyond 3 in magnitude bends softly toward 5.
inline float hopLimit(float x) { return std::isfinite(x) ? softLimit(x) : 0.0f; }

class Graph {
public:
    // Output `port` of node `node`; node -1 is unconnected.
    struct Src {
        std::int32_t node = -1;
        std::int32_t port = 0;
    };

    static constexpr int kHopRoots = 16;

    // Edit errors, stored in `error`; the first one sticks and fails every later compile.
    static constexpr const char* kErrRange = "range";
    static constexpr const char* kErrSelf = "self";
    static constexpr const char* kErrDuplicate = "duplicate";
    // Compile errors, stored in the compiled graph.
    static constexpr const char* kErrPorts = "ports";
    static constexpr const char* kErrCycle = "cycle";

    // All edits may allocate only while the graph is built (addNode, addRoot); the others never do.
    // Unless noted, an edit does nothing while `error` is set.

    // Appends a node with all inputs unconnected and returns its index; ignores `error`.
    // May allocate: construction only. The run calls it through Module::tick.
    std::int32_t addNode(Module* m);
    // The same for a module held as a T: when its dynamic type is exactly T (a module held by
    // value, or a final class), the run calls T's own tick without the virtual dispatch.
    template <typename T>
    std::int32_t addNode(T* m) {
        const std::int32_t index = addNode(static_cast<Module*>(m));
        if (typeid(*m) == typeid(T)) {
            ticks.back() = &graph_detail::kDirectTicks<T>;
            if constexpr (requires { T::kStateless; }) stateless.back() = T::kStateless ? 1 : 0;
        }
        return index;
    }
    // Wires input dstPort of dst to output srcPort of src, once.
    void connect(std::int32_t src, std::int32_t srcPort, std::int32_t dst, std::int32_t dstPort);
    // Main root {node, 0}; -1 clears it.
    void setOutput(std::int32_t node);
    // Aux root {node, 0}; -1 clears it. Counts as an edit even when it fails.
    void setAuxOutput(std::int32_t node);
    // Keeps a node live for the oscilloscope; -1 clears it. Counts as an edit even when it fails.
    void setScopeTap(std::int32_t node);
    // A node that always runs. May allocate: construction only.
    void addRoot(std::int32_t node);
    // A node whose output only a display reads, between runs. It runs in the run while something
    // running reads it, or while it or a node only it needs keeps state; otherwise the run leaves
    // it out and CompiledGraph::settle() computes it after the last run, from the same inputs.
    // May allocate: construction only.
    void addDisplayRoot(std::int32_t node);
    // The source node of feedback hop j (0..15), kept live; -1 clears it.
    void setHopRoot(std::int32_t j, std::int32_t node);
    // Marks node as a plain wire from one of its inputs; input -1 clears the mark. Refused
    // silently on roots and on inputs the node does not have.
    void setPassThrough(std::int32_t node, std::int32_t input);
    // A dormant node runs only when a root names it; no count change, no error.
    void setDormant(std::int32_t node, bool flag);

    // Trims the per-node lists to the node count once the last node is added: every voice keeps
    // its graph for its life. May allocate: construction only.
    void shrinkNodeLists();
    // Reserves every list a compile fills, never shrinking, so that later compiles allocate
    // nothing. Call after the last addNode. May allocate: prepare() only.
    void reserveFor(CompiledGraph& cg) const;
    // Compiles into cg; the result and any error are in cg. Allocation-free after reserveFor.
    void recompileInto(CompiledGraph& cg) const;
    // Whether cg holds what recompileInto would give it now: compiled without error from this
    // graph, unedited since, into lists that have not moved.
    bool isCompiledInto(const CompiledGraph& cg) const;

    std::int32_t nodeCount() const { return static_cast<std::int32_t>(nodes.size()); }

private:
    // Follows an input through pass-through nodes to the output it reads; node -1 for none.
    Src resolve(Src s) const;
    // Places every output and input block in cg's value buffer and carries the values over.
    void layOut(CompiledGraph& cg) const;
    void fail(const char* e) { error = e; }
    bool inRange(std::int32_t node) const { return node >= 0 && node < nodeCount(); }

    // Working storage of recompileInto, kept here so that a compile allocates nothing.
    mutable std::vector<std::uint8_t> live_;
    mutable std::vector<std::int32_t> inDegree_;
    mutable std::vector<std::int32_t> ready_;
    mutable std::vector<std::int32_t> stack_;
    mutable std::vector<std::int32_t> firstInput_;  // node count + 1 entries into sources_
    mutable std::vector<Src> sources_;             // every input, resolved
    mutable std::vector<std::int32_t> homeNode_;   // per node: the consumer holding its outputs, or -1
    mutable std::vector<std::int32_t> homePos_;    // and the input position they start at
    mutable std::vector<std::int32_t> prevOut_, prevIn_;
    mutable std::vector<float> prevValues_;

public:
    std::vector<Module*> nodes;             // not owned; the index is the node index
    std::vector<std::vector<Src>> inputs;   // per node, one entry per input
    Src mainRoot;
    Src auxRoot;
    std::int32_t scopeRoot = -1;
    std::int32_t watchedNode = -1;   // a node whose call each compile records (watchedCall)
    std::int32_t watchedNode2 = -1;  // and a second one (watchedCall2)
    std::vector<std::int32_t> extraRoots;
    std::vector<std::int32_t> displayRoots;
    std::int32_t hopRoots[kHopRoots] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<std::uint8_t> dormant;
    std::vector<std::int32_t> passThrough;  // passed input per node, or -1
    std::vector<const graph_detail::NodeTicks*> ticks;  // per node, how the run calls it; fixed by addNode
    std::vector<const float*> held;         // per node, a value source's stored float, else null
    std::vector<std::uint8_t> stateless;    // per node, its output follows from its inputs and settings
    std::uint32_t editCount = 0;            // bumped by every structural change; wraps
    std::uint32_t dormancyEdits = 0;        // bumped by every change of a dormant flag; wraps
    const char* error = nullptr;            // first failed edit; never cleared
};

class CompiledGraph {
public:
    // inStart is the first slot of the node's input block (0 without inputs).
    struct Step {
        Module* node = nullptr;
        std::int32_t inStart = 0;
        std::int32_t nIns = 0;
        std::int32_t outStart = 0;
    };
    using Copy = GraphCopy;
    using Call = GraphCall;

    CompiledGraph() = default;
    CompiledGraph(CompiledGraph&&) = default;
    CompiledGraph& operator=(CompiledGraph&&) = default;
    CompiledGraph(const CompiledGraph&) = delete;
    CompiledGraph& operator=(const CompiledGraph&) = delete;

    // One voice sample: every step but settle()'s, in order. A value source has no inputs and
    // nothing changes its stored float during a run, so a step that reads one copies the float
    // itself; the source's own step is left out unless no step reads it. [audio thread] Never
    // allocates.
    void run() {
        const Call* c = calls.data();
        for (std::size_t k = callPairs_; k != 0; --k, c += 2) {  // two calls per loop test
            c[0].tick(c[0]);
            c[1].tick(c[1]);
        }
        if (oddCall_) c->tick(*c);
    }
    // The run's calls [from, to): run() in parts. [audio thread]
    void runCalls(std::size_t from, std::size_t to) {
        // A pointer walk, as in run(): indexing would reload the vector's data after every call.
        const Call* c = calls.data() + from;
        for (const Call* const end = calls.data() + to; c < end; ++c) c->tick(*c);
    }
    std::size_t runCallCount() const { return settleFrom_; }
    // The run's call of the graph's watched node, or runCallCount() when the run has none.
    std::size_t watchedCall() const { return watchedCall_; }
    // The same for the graph's second watched node.
    std::size_t watchedCall2() const { return watchedCall2_; }
    // The display roots the run leaves out, and what only they need, from the values the last
    // run left. Call after the last run, before anything writes a value source or a setting.
    // [audio thread] Never allocates.
    void settle() {
        for (std::size_t k = settleFrom_; k < calls.size(); ++k) calls[k].tick(calls[k]);
    }

    float mainOut() const { return *mainOut_; }
    float auxOut() const { return *auxOut_; }

    // Output 0 of a node; 0 for a node outside the graph.
    float output(std::int32_t node) const {
        if (node < 0 || static_cast<std::size_t>(node) + 1 >= outOffset.size()) return 0.0f;
        const auto slot = static_cast<std::size_t>(outOffset[static_cast<std::size_t>(node)]);
        return slot < values.size() ? values[slot] : 0.0f;
    }
    // Output 0 of a node as a feedback hop stores it (hopLimit).
    float hopValue(std::int32_t node) const { return hopLimit(output(node)); }
    // Stores hopValue(source) in every hop that has a source. Call after run(), and only while
    // cable feedback is allowed. [audio thread]
    void feedHops(FeedbackHop* hops, int count) const;

    // The value buffer holds slot 0 (the constant zero), the outputs of nodes that write nowhere
    // else, then one input block per step with inputs. A node's outputs sit in the block of the
    // first step that reads all of them in port order, so most inputs need no copy. The pointers
    // in calls and gathers address `values` and the modules, rebuilt by every compile.
    std::vector<Module*> nodes;
    std::vector<Step> steps;              // the run's steps, then the ones settle() takes
    std::vector<Call> calls;              // the steps, in order, but for value sources a step reads
    std::vector<Copy> gathers;            // the calls' gather lists, in call order
    std::vector<std::int32_t> outOffset;  // first output slot per node, then the slot count
    std::vector<std::int32_t> inOffset;   // first input slot per node in the run with inputs, else -1
    std::vector<float> values;
    std::vector<std::int32_t> order;      // node order of steps
    Graph::Src mainRoot;
    Graph::Src auxRoot;
    std::int32_t mainSlot = -1;
    std::int32_t auxSlot = -1;
    const char* error = nullptr;

private:
    friend class Graph;
    static constexpr float kNoOutput = 0.0f;
    const float* mainOut_ = &kNoOutput;  // values[mainSlot], or kNoOutput without a main root
    const float* auxOut_ = &kNoOutput;
    std::size_t callPairs_ = 0;   // run calls / 2
    bool oddCall_ = false;        // the run's call count is odd
    std::size_t settleFrom_ = 0;  // the first call of settle(); the run's calls come before it
    std::size_t watchedCall_ = 0;
    std::size_t watchedCall2_ = 0;
    // What the last good compile was made from, and where its lists were.
    struct Made {
        const Graph* graph = nullptr;
        std::uint32_t edits = 0, dormancy = 0;
        std::size_t nodes = 0;
        const void* lists[3] = {};  // values, calls, gathers
    };
    Made made_;
};

}  // namespace vn
