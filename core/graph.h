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

// How the run calls one node: gathers the node's inputs from the value buffer `v` through its input
// slot indices `src` and ticks it into `out`. Bound once, when the node is added.
using TickFn = void (*)(Module* node, const float* v, const std::int32_t* src, float* out);

namespace graph_detail {

// in[i] = v[src[i]] for i < n (n <= kMaxInputs, as the compile guarantees): one jump, then
// straight copies; a constant n leaves only the copies.
inline void gather(float* in, const float* v, const std::int32_t* src, int n) {
    static_assert(Module::kMaxInputs == 16);
    switch (n) {
        case 16: in[15] = v[src[15]]; [[fallthrough]];
        case 15: in[14] = v[src[14]]; [[fallthrough]];
        case 14: in[13] = v[src[13]]; [[fallthrough]];
        case 13: in[12] = v[src[12]]; [[fallthrough]];
        case 12: in[11] = v[src[11]]; [[fallthrough]];
        case 11: in[10] = v[src[10]]; [[fallthrough]];
        case 10: in[9] = v[src[9]]; [[fallthrough]];
        case 9: in[8] = v[src[8]]; [[fallthrough]];
        case 8: in[7] = v[src[7]]; [[fallthrough]];
        case 7: in[6] = v[src[6]]; [[fallthrough]];
        case 6: in[5] = v[src[5]]; [[fallthrough]];
        case 5: in[4] = v[src[4]]; [[fallthrough]];
        case 4: in[3] = v[src[3]]; [[fallthrough]];
        case 3: in[2] = v[src[2]]; [[fallthrough]];
        case 2: in[1] = v[src[1]]; [[fallthrough]];
        case 1: in[0] = v[src[0]]; [[fallthrough]];
        default: break;
    }
}

// Any node: its input count as a template argument, then the virtual tick.
template <int N>
void tickVirtual(Module* node, const float* v, const std::int32_t* src, float* out) {
    if constexpr (N == 0) {
        node->tick(nullptr, out);
    } else {
        float in[N];
        gather(in, v, src, N);
        node->tick(in, out);
    }
}

// A node whose dynamic type is exactly T: T's own tick, called directly (inlined where T defines
// it in its header). The input count is T's constant, so the gather is straight copies; a node
// without inputs gets no array.
template <typename T>
void tickDirect(Module* node, const float* v, const std::int32_t* src, float* out) {
    T* t = static_cast<T*>(node);
    const int n = t->T::numIns();
    if (n == 0) return t->T::tick(nullptr, out);
    float in[Module::kMaxInputs];
    gather(in, v, src, n);
    t->T::tick(in, out);
}

// The virtual tick for a node of n inputs (0..kMaxInputs; more never compiles).
TickFn virtualTickFor(int n);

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
        if (typeid(*m) == typeid(T)) ticks.back() = &graph_detail::tickDirect<T>;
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
    // The source node of feedback hop j (0..15), kept live; -1 clears it.
    void setHopRoot(std::int32_t j, std::int32_t node);
    // Marks node as a plain wire from one of its inputs; input -1 clears the mark. Refused
    // silently on roots and on inputs the node does not have.
    void setPassThrough(std::int32_t node, std::int32_t input);
    // A dormant node runs only when a root names it; no count change, no error.
    void setDormant(std::int32_t node, bool flag);

    // Reserves every list a compile fills, never shrinking, so that later compiles allocate
    // nothing. Call after the last addNode. May allocate: prepare() only.
    void reserveFor(CompiledGraph& cg) const;
    // Compiles into cg; the result and any error are in cg. Allocation-free after reserveFor.
    void recompileInto(CompiledGraph& cg) const;

    std::int32_t nodeCount() const { return static_cast<std::int32_t>(nodes.size()); }

private:
    // Resolves an input through pass-through nodes to its value slot; srcNode is -1 for none.
    std::int32_t resolve(Src s, const CompiledGraph& cg, std::int32_t& srcNode) const;
    void fail(const char* e) { error = e; }
    bool inRange(std::int32_t node) const { return node >= 0 && node < nodeCount(); }

    // Working storage of recompileInto, kept here so that a compile allocates nothing.
    mutable std::vector<std::uint8_t> live_;
    mutable std::vector<std::int32_t> inDegree_;
    mutable std::vector<std::int32_t> ready_;
    mutable std::vector<std::int32_t> stack_;
    mutable std::vector<std::int32_t> firstInput_;

public:
    std::vector<Module*> nodes;             // not owned; the index is the node index
    std::vector<std::vector<Src>> inputs;   // per node, one entry per input
    Src mainRoot;
    Src auxRoot;
    std::int32_t scopeRoot = -1;
    std::vector<std::int32_t> extraRoots;
    std::int32_t hopRoots[kHopRoots] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<std::uint8_t> dormant;
    std::vector<std::int32_t> passThrough;  // passed input per node, or -1
    std::vector<TickFn> ticks;              // per node, how the run calls it; fixed by addNode
    std::vector<const float*> held;         // per node, a value source's stored float, else null
    std::uint32_t editCount = 0;            // bumped by every structural change; wraps
    const char* error = nullptr;            // first failed edit; never cleared
};

class CompiledGraph {
public:
    struct Step {
        Module* node = nullptr;
        std::int32_t inStart = 0;
        std::int32_t nIns = 0;
        std::int32_t outStart = 0;
    };
    // How run() performs the steps. A value source has no inputs and nothing changes its stored
    // float during a run, so its step is a plain copy, done before the others; every other step
    // is a call, in step order. The pointers address `values`, `inputSlots` and the modules, and
    // are rebuilt by every compile.
    struct Copy {
        const float* from = nullptr;
        float* to = nullptr;
    };
    struct Call {
        TickFn tick = nullptr;
        Module* node = nullptr;
        const std::int32_t* src = nullptr;
        float* out = nullptr;
    };

    CompiledGraph() = default;
    CompiledGraph(CompiledGraph&&) = default;
    CompiledGraph& operator=(CompiledGraph&&) = default;
    CompiledGraph(const CompiledGraph&) = delete;
    CompiledGraph& operator=(const CompiledGraph&) = delete;

    // One voice sample: every step, inputs gathered from the value buffer.
    // [audio thread] Never allocates.
    void run() {
        for (const Copy& c : copies) *c.to = *c.from;
        const float* v = values.data();
        for (const Call& c : calls) c.tick(c.node, v, c.src, c.out);
    }

    float mainOut() const { return mainSlot >= 0 ? values[static_cast<std::size_t>(mainSlot)] : 0.0f; }
    float auxOut() const { return auxSlot >= 0 ? values[static_cast<std::size_t>(auxSlot)] : 0.0f; }

    // Output 0 of a node as a feedback hop stores it (hopLimit); 0 for a node without a slot.
    float hopValue(std::int32_t node) const;
    // Stores hopValue(source) in every hop that has a source. Call after run(), and only while
    // cable feedback is allowed. [audio thread]
    void feedHops(FeedbackHop* hops, int count) const;

    std::vector<Module*> nodes;
    std::vector<Step> steps;
    std::vector<Copy> copies;  // the run of the value-source steps
    std::vector<Call> calls;   // the run of the other steps, in step order
    std::vector<std::int32_t> inputSlots;
    std::vector<std::int32_t> outOffset;  // node count + 1 entries; the last is the slot count
    std::vector<float> values;            // slot 0 is the constant zero of unconnected inputs
    std::vector<std::int32_t> order;
    Graph::Src mainRoot;
    Graph::Src auxRoot;
    std::int32_t mainSlot = -1;
    std::int32_t auxSlot = -1;
    const char* error = nullptr;
};

}  // namespace vn
