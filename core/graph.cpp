#include "graph.h"

#include <algorithm>
#include <array>
#include <utility>

#include "small_nodes.h"

namespace vn {

namespace {
std::int32_t slotCount(const Module* m) { return std::max(1, m->numOuts()); }
}  // namespace

namespace graph_detail {

namespace {
template <int... N>
constexpr std::array<TickFn, sizeof...(N)> virtualTicks(std::integer_sequence<int, N...>) {
    return {&tickVirtual<N>...};
}
constexpr auto kVirtualTicks = virtualTicks(std::make_integer_sequence<int, Module::kMaxInputs + 1>{});
}  // namespace

TickFn virtualTickFor(int n) {
    return kVirtualTicks[static_cast<std::size_t>(std::clamp(n, 0, Module::kMaxInputs))];
}

}  // namespace graph_detail

std::int32_t Graph::addNode(Module* m) {
    const std::int32_t index = nodeCount();
    nodes.push_back(m);
    inputs.emplace_back(static_cast<std::size_t>(std::max(0, m->numIns())));
    dormant.push_back(0);
    passThrough.push_back(-1);
    ticks.push_back(graph_detail::virtualTickFor(m->numIns()));
    const auto* source = dynamic_cast<const ValueSource*>(m);
    held.push_back(source != nullptr ? &source->value_ : nullptr);
    return index;
}

void Graph::connect(std::int32_t src, std::int32_t srcPort, std::int32_t dst, std::int32_t dstPort) {
    if (error != nullptr) return;
    if (!inRange(src) || srcPort < 0 || srcPort >= nodes[src]->numOuts()) return fail(kErrRange);
    if (!inRange(dst) || dstPort < 0 || dstPort >= static_cast<std::int32_t>(inputs[dst].size()))
        return fail(kErrRange);
    if (src == dst) return fail(kErrSelf);
    Src& in = inputs[dst][dstPort];
    if (in.node != -1) return fail(kErrDuplicate);
    in = Src{src, srcPort};
    ++editCount;
}

void Graph::setOutput(std::int32_t node) {
    if (error != nullptr) return;
    if (node == -1) {
        mainRoot = Src{};
        return;
    }
    if (!inRange(node) || nodes[node]->numOuts() < 1) return fail(kErrRange);
    mainRoot = Src{node, 0};
    ++editCount;
}

void Graph::setAuxOutput(std::int32_t node) {
    if (error != nullptr) return;
    ++editCount;
    if (node == -1) {
        auxRoot = Src{};
        return;
    }
    if (!inRange(node) || nodes[node]->numOuts() < 1) return fail(kErrRange);
    auxRoot = Src{node, 0};
}

void Graph::setScopeTap(std::int32_t node) {
    if (error != nullptr) return;
    ++editCount;
    if (node == -1) {
        scopeRoot = -1;
        return;
    }
    if (!inRange(node)) return fail(kErrRange);
    scopeRoot = node;
}

void Graph::addRoot(std::int32_t node) {
    if (error != nullptr) return;
    if (!inRange(node)) return fail(kErrRange);
    if (std::find(extraRoots.begin(), extraRoots.end(), node) != extraRoots.end()) return;
    extraRoots.push_back(node);
    ++editCount;
}

void Graph::setHopRoot(std::int32_t j, std::int32_t node) {
    if (error != nullptr) return;
    // A hop index or node outside the graph is refused whole; only -1 clears.
    if (j < 0 || j >= kHopRoots) return fail(kErrRange);
    if (node == -1) {
        if (hopRoots[j] != -1) {
            hopRoots[j] = -1;
            ++editCount;
        }
        return;
    }
    if (!inRange(node)) return fail(kErrRange);
    if (hopRoots[j] != node) {
        hopRoots[j] = node;
        ++editCount;
    }
}

void Graph::setPassThrough(std::int32_t node, std::int32_t input) {
    if (error != nullptr) return;
    if (node == -1) return;  // no node: nothing to mark
    if (!inRange(node)) return fail(kErrRange);
    std::int32_t& mark = passThrough[node];
    if (input == -1) {
        if (mark != -1) {
            mark = -1;
            ++editCount;
        }
        return;
    }
    if (input < 0 || input >= static_cast<std::int32_t>(inputs[node].size())) return;
    // A root must produce its own output, so it never becomes a wire.
    if (node == mainRoot.node || node == auxRoot.node || node == scopeRoot) return;
    if (mark != input) {
        mark = input;
        ++editCount;
    }
}

void Graph::setDormant(std::int32_t node, bool flag) {
    if (error != nullptr || !inRange(node)) return;
    dormant[node] = flag ? 1 : 0;
}

void Graph::reserveFor(CompiledGraph& cg) const {
    const std::size_t n = nodes.size();
    std::size_t totalInputs = 0;
    std::size_t slots = 1;
    for (std::size_t i = 0; i < n; ++i) {
        totalInputs += inputs[i].size();
        slots += static_cast<std::size_t>(slotCount(nodes[i]));
    }
    cg.nodes.reserve(n);
    cg.steps.reserve(n);
    cg.copies.reserve(n);
    cg.calls.reserve(n);
    cg.order.reserve(n);
    cg.inputSlots.reserve(totalInputs);
    cg.outOffset.reserve(n + 1);
    cg.values.reserve(slots);
    live_.reserve(n);
    inDegree_.reserve(n);
    ready_.reserve(n);
    stack_.reserve(n);
    firstInput_.reserve(n);
}

std::int32_t Graph::resolve(Src s, const CompiledGraph& cg, std::int32_t& srcNode) const {
    const std::int32_t n = nodeCount();
    // Only output 0 of a pass-through node is forwarded; the loop bound breaks wire cycles.
    for (std::int32_t guard = 0; guard <= n; ++guard) {
        if (!inRange(s.node)) break;
        const std::int32_t mark = passThrough[s.node];
        if (mark < 0 || s.port != 0) break;
        s = inputs[s.node][mark];
    }
    if (!inRange(s.node) || s.port < 0 || s.port >= slotCount(nodes[s.node])) {
        srcNode = -1;
        return 0;
    }
    srcNode = s.node;
    return cg.outOffset[s.node] + s.port;
}

void Graph::recompileInto(CompiledGraph& cg) const {
    cg.error = nullptr;
    cg.order.clear();
    cg.steps.clear();
    cg.copies.clear();
    cg.calls.clear();
    cg.mainRoot = Src{};
    cg.auxRoot = Src{};
    cg.mainSlot = -1;
    cg.auxSlot = -1;
    if (error != nullptr) {
        cg.error = error;
        return;
    }

    const std::int32_t n = nodeCount();
    cg.nodes.assign(nodes.begin(), nodes.end());
    cg.mainRoot = mainRoot;
    cg.auxRoot = auxRoot;

    for (std::int32_t i = 0; i < n; ++i) {
        if (inputs[i].size() > static_cast<std::size_t>(Module::kMaxInputs)) {
            cg.error = kErrPorts;
            cg.mainRoot.node = -1;
            cg.auxRoot.node = -1;
            return;
        }
    }

    // Slot layout; an unchanged layout keeps its values, so a recompile does not click.
    cg.outOffset.clear();
    std::int32_t next = 1;
    for (std::int32_t i = 0; i < n; ++i) {
        cg.outOffset.push_back(next);
        next += slotCount(nodes[i]);
    }
    cg.outOffset.push_back(next);
    if (cg.values.size() != static_cast<std::size_t>(next)) cg.values.assign(static_cast<std::size_t>(next), 0.0f);

    cg.inputSlots.clear();
    firstInput_.clear();
    std::int32_t unused = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        firstInput_.push_back(static_cast<std::int32_t>(cg.inputSlots.size()));
        for (const Src& s : inputs[i]) cg.inputSlots.push_back(resolve(s, cg, unused));
    }

    if (mainRoot.node != -1 && inRange(mainRoot.node)) cg.mainSlot = cg.outOffset[mainRoot.node] + mainRoot.port;
    if (auxRoot.node != -1 && inRange(auxRoot.node)) cg.auxSlot = cg.outOffset[auxRoot.node] + auxRoot.port;

    // Liveness: depth-first from the roots; a dormant node is reached only as a root.
    live_.assign(static_cast<std::size_t>(n), 0);
    stack_.clear();
    auto visitRoot = [&](std::int32_t root) {
        if (!inRange(root) || live_[root] != 0) return;
        live_[root] = 1;
        stack_.push_back(root);
        while (!stack_.empty()) {
            const std::int32_t m = stack_.back();
            stack_.pop_back();
            for (const Src& s : inputs[m]) {
                std::int32_t src = -1;
                resolve(s, cg, src);
                if (src >= 0 && live_[src] == 0 && dormant[src] == 0) {
                    live_[src] = 1;
                    stack_.push_back(src);
                }
            }
        }
    };
    visitRoot(mainRoot.node);
    visitRoot(auxRoot.node);
    visitRoot(scopeRoot);
    for (std::int32_t r : extraRoots) visitRoot(r);
    for (std::int32_t r : hopRoots) visitRoot(r);

    for (std::int32_t i = 0; i < n; ++i) {
        if (dormant[i] != 0 && live_[i] == 0) {
            std::fill(cg.values.begin() + cg.outOffset[i], cg.values.begin() + cg.outOffset[i + 1], 0.0f);
        }
    }

    // Kahn's algorithm, lowest index first: the smallest order that respects every dependency.
    inDegree_.assign(static_cast<std::size_t>(n), 0);
    ready_.clear();
    std::int32_t liveCount = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (live_[i] == 0) continue;
        ++liveCount;
        for (const Src& s : inputs[i]) {
            std::int32_t src = -1;
            resolve(s, cg, src);
            if (src >= 0 && live_[src] != 0) ++inDegree_[i];
        }
        if (inDegree_[i] == 0) ready_.push_back(i);
    }
    while (!ready_.empty()) {
        std::size_t best = 0;
        for (std::size_t k = 1; k < ready_.size(); ++k)
            if (ready_[k] < ready_[best]) best = k;
        const std::int32_t taken = ready_[best];
        ready_[best] = ready_.back();
        ready_.pop_back();
        cg.order.push_back(taken);
        for (std::int32_t i = 0; i < n; ++i) {
            if (live_[i] == 0) continue;
            for (const Src& s : inputs[i]) {
                std::int32_t src = -1;
                resolve(s, cg, src);
                if (src == taken && --inDegree_[i] == 0) ready_.push_back(i);
            }
        }
    }
    if (static_cast<std::int32_t>(cg.order.size()) < liveCount) {
        cg.error = kErrCycle;
        cg.order.clear();
        return;
    }

    const std::int32_t* slots = cg.inputSlots.data();
    float* v = cg.values.data();
    for (std::int32_t m : cg.order) {
        const std::int32_t inStart = firstInput_[m];
        const std::int32_t outStart = cg.outOffset[m];
        cg.steps.push_back(CompiledGraph::Step{nodes[m], inStart, static_cast<std::int32_t>(inputs[m].size()), outStart});
        if (held[m] != nullptr)
            cg.copies.push_back(CompiledGraph::Copy{held[m], v + outStart});
        else
            cg.calls.push_back(CompiledGraph::Call{ticks[m], nodes[m], slots + inStart, v + outStart});
    }
}

float CompiledGraph::hopValue(std::int32_t node) const {
    if (node < 0 || static_cast<std::size_t>(node) + 1 >= outOffset.size()) return 0.0f;
    const std::int32_t slot = outOffset[static_cast<std::size_t>(node)];
    if (slot < 0 || static_cast<std::size_t>(slot) >= values.size()) return 0.0f;
    return hopLimit(values[static_cast<std::size_t>(slot)]);
}

void CompiledGraph::feedHops(FeedbackHop* hops, int count) const {
    for (int j = 0; j < count; ++j) {
        if (hops[j].source_ != -1) hops[j].value_ = hopValue(hops[j].source_);
    }
}

}  // namespace vn
