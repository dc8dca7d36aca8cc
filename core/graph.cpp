/*
 * Compiles an editable graph of modules into a flat list of calls. addNode, connect and the root
 * setters collect nodes and wiring; the wiring calls do nothing while an error is set.
 * recompileInto resolves pass-through wires, marks what the roots need, sorts it by dependency,
 * has layOut place outputs and inputs in one value array, then writes calls and gathers that hold
 * raw pointers into that array. isCompiledInto checks whether an earlier result still matches.
 * recompileInto and layOut share scratch lists kept in the Graph, so two compiles of one Graph
 * must not overlap.
 */
#include "graph.h"

#include <algorithm>
#include <iterator>

#include "small_nodes.h"

namespace vn {

namespace {
// A module without outputs still gets one position, so its offset points at storage of its own.
std::int32_t slotCount(const Module* m) { return std::max(1, m->numOuts()); }

// Liveness marks of a compile.
constexpr std::uint8_t kRuns = 1;     // in the run
constexpr std::uint8_t kSettles = 2;  // left to settle()
}  // namespace

// The lists here run in parallel and are indexed by node, so a list added to Graph needs its push
// here too, and a line in shrinkNodeLists.
std::int32_t Graph::addNode(Module* m) {
    const std::int32_t index = nodeCount();
    nodes.push_back(m);
    inputs.emplace_back(static_cast<std::size_t>(std::max(0, m->numIns())));
    dormant.push_back(0);
    passThrough.push_back(-1);
    ticks.push_back(&graph_detail::kVirtualTicks);
    const auto* source = dynamic_cast<const ValueSource*>(m);
    // Points at the value inside the module, and compiled gathers read through it, so the module
    // has to stay at its address while a compiled graph uses it.
    held.push_back(source != nullptr ? &source->value_ : nullptr);
    // Only value sources are marked stateless here. A display root that needs any unmarked node is
    // moved into the run by recompileInto.
    stateless.push_back(source != nullptr ? 1 : 0);
    return index;
}

void Graph::connect(std::int32_t src, std::int32_t srcPort, std::int32_t dst, std::int32_t dstPort) {
    if (error != nullptr) return;
    if (!inRange(src) || srcPort < 0 || srcPort >= nodes[src]->numOuts()) return fail(kErrRange);
    if (!inRange(dst) || dstPort < 0 || dstPort >= static_cast<std::int32_t>(inputs[dst].size()))
        return fail(kErrRange);
    if (src == dst) return fail(kErrSelf);
    Src& in = inputs[dst][dstPort];
    // An input takes one source. A second connection is refused rather than summed or swapped in.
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
    // The root reads output 0, so a node without outputs is refused here, while setScopeTap
    // accepts one because it only keeps the node running.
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
    // Adding a root twice is not an error and leaves editCount alone, so it does not make a
    // compiled graph stale.
    if (std::find(extraRoots.begin(), extraRoots.end(), node) != extraRoots.end()) return;
    extraRoots.push_back(node);
    ++editCount;
}

void Graph::addDisplayRoot(std::int32_t node) {
    if (error != nullptr) return;
    if (!inRange(node)) return fail(kErrRange);
    if (std::find(displayRoots.begin(), displayRoots.end(), node) != displayRoots.end()) return;
    displayRoots.push_back(node);
    ++editCount;
}

void Graph::setHopRoot(std::int32_t j, std::int32_t node) {
    if (error != nullptr) return;
    // A hop index or node outside the graph is refused whole; only -1 clears.
    if (j < 0 || j >= kHopRoots) return fail(kErrRange);
    // The count moves only when the stored root changes, so setting the same hop root again does
    // not call for a recompile.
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

// Marks a node whose output 0 is to be replaced by one of its own inputs. Nothing is rewired here:
// resolve follows the mark at compile time, so -1 brings the node back with its connections
// intact.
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
    // An input the node does not have is ignored and the old mark stays, whereas a bad node index
    // sets the error.
    if (input < 0 || input >= static_cast<std::int32_t>(inputs[node].size())) return;
    // A root must produce its own output, so it never becomes a wire.
    if (node == mainRoot.node || node == auxRoot.node || node == scopeRoot) return;
    if (mark != input) {
        mark = input;
        ++editCount;
    }
}

// Changes are counted apart from editCount, and setting the same state again counts nothing. A bad
// index is ignored without setting the error.
void Graph::setDormant(std::int32_t node, bool flag) {
    if (error != nullptr || !inRange(node)) return;
    const std::uint8_t v = flag ? 1 : 0;
    if (dormant[node] != v) ++dormancyEdits;
    dormant[node] = v;
}

namespace {
// Moves a list into storage of exactly its size. Unlike shrink_to_fit, a failed allocation throws,
// so the voice's construction fails as any other would.
template <typename V>
void fitExactly(V& v) {
    if (v.capacity() == v.size()) return;
    V fitted(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(fitted);
}
}  // namespace

void Graph::shrinkNodeLists() {
    fitExactly(nodes);
    fitExactly(inputs);
    fitExactly(dormant);
    fitExactly(passThrough);
    fitExactly(ticks);
    fitExactly(held);
    fitExactly(stateless);
}

// Reserves the worst case for both the compiled lists and the scratch lists, so a later
// recompileInto of the same nodes and inputs fits without allocating. Adding nodes afterwards
// calls for a new reservation.
void Graph::reserveFor(CompiledGraph& cg) const {
    const std::size_t n = nodes.size();
    std::size_t totalInputs = 0;
    std::size_t slots = 1;
    for (std::size_t i = 0; i < n; ++i) {
        totalInputs += inputs[i].size();
        slots += static_cast<std::size_t>(slotCount(nodes[i]));
    }
    slots += totalInputs;  // the input blocks, at most one position per input
    cg.nodes.reserve(n);
    cg.steps.reserve(n);
    cg.calls.reserve(n);
    cg.gathers.reserve(totalInputs);
    cg.order.reserve(n);
    cg.outOffset.reserve(n + 1);
    cg.inOffset.reserve(n);
    cg.values.reserve(slots);
    live_.reserve(n);
    inDegree_.reserve(n);
    ready_.reserve(n);
    stack_.reserve(n);
    firstInput_.reserve(n + 1);
    sources_.reserve(totalInputs);
    homeNode_.reserve(n);
    homePos_.reserve(n);
    prevOut_.reserve(n + 1);
    prevIn_.reserve(n);
    prevValues_.reserve(slots);
}

// Follows a source back through pass-through nodes to the one that really produces the value. If B
// passes its input 0 and that input is fed by A, a reader of B's output 0 gets A, and B no longer
// runs on that reader's account.
Graph::Src Graph::resolve(Src s) const {
    const std::int32_t n = nodeCount();
    // Only output 0 of a pass-through node is forwarded; the loop bound breaks wire cycles.
    for (std::int32_t guard = 0; guard <= n; ++guard) {
        if (!inRange(s.node)) break;
        const std::int32_t mark = passThrough[s.node];
        if (mark < 0 || s.port != 0) break;
        s = inputs[s.node][mark];
    }
    // An unconnected input or a port that does not exist ends as node -1, the single case the
    // later steps have to test for.
    if (!inRange(s.node) || s.port < 0 || s.port >= slotCount(nodes[s.node])) return Src{};
    return s;
}

void Graph::recompileInto(CompiledGraph& cg) const {
    // Cleared first and filled only at the very end, so each early return leaves a result that
    // isCompiledInto rejects.
    cg.made_ = {};
    cg.error = nullptr;
    cg.order.clear();
    cg.steps.clear();
    cg.calls.clear();
    cg.gathers.clear();
    cg.mainRoot = Src{};
    cg.auxRoot = Src{};
    cg.mainSlot = -1;
    cg.auxSlot = -1;
    // The output pointers start at a shared constant, so they can be read even when there is no
    // root or the compile fails.
    cg.mainOut_ = &CompiledGraph::kNoOutput;
    cg.auxOut_ = &CompiledGraph::kNoOutput;
    cg.callPairs_ = 0;
    cg.oddCall_ = false;
    cg.settleFrom_ = 0;
    cg.watchedCall_ = 0;
    cg.watchedCall2_ = 0;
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

    firstInput_.clear();
    sources_.clear();
    for (std::int32_t i = 0; i < n; ++i) {
        // The sources of node i lie in sources_ from firstInput_[i] up to firstInput_[i + 1].
        // Nodes with 2, 0 and 1 inputs give 0, 2, 2, 3; the extra last entry closes the final
        // range.
        firstInput_.push_back(static_cast<std::int32_t>(sources_.size()));
        for (const Src& s : inputs[i]) sources_.push_back(resolve(s));
    }
    firstInput_.push_back(static_cast<std::int32_t>(sources_.size()));

    // Liveness: depth-first from the roots; a dormant node is reached only as a root. A visit
    // marks what it reaches and is not in the run yet.
    live_.assign(static_cast<std::size_t>(n), 0);
    stack_.clear();
    auto visit = [&](std::int32_t root, std::uint8_t mark) {
        // A kRuns visit may pass over nodes marked kSettles and raise them, but a kSettles visit
        // stops at kRuns nodes and never lowers one. The run's roots are therefore visited before
        // the display roots.
        if (!inRange(root) || live_[root] == kRuns || live_[root] == mark) return;
        live_[root] = mark;
        stack_.push_back(root);
        while (!stack_.empty()) {
            const std::int32_t m = stack_.back();
            stack_.pop_back();
            for (std::int32_t k = firstInput_[m]; k < firstInput_[m + 1]; ++k) {
                const std::int32_t src = sources_[static_cast<std::size_t>(k)].node;
                if (src >= 0 && live_[src] != kRuns && live_[src] != mark && dormant[src] == 0) {
                    live_[src] = mark;
                    stack_.push_back(src);
                }
            }
        }
    };
    visit(mainRoot.node, kRuns);
    visit(auxRoot.node, kRuns);
    visit(scopeRoot, kRuns);
    for (std::int32_t r : extraRoots) visit(r, kRuns);
    for (std::int32_t r : hopRoots) visit(r, kRuns);
    // A display root waits for settle() only when nothing it alone needs keeps state.
    for (std::int32_t r : displayRoots) {
        visit(r, kSettles);
        for (std::int32_t i = 0; i < n; ++i) {
            // Earlier display roots left only stateless nodes marked kSettles, so a node with
            // state found here was reached from r. The second visit then raises everything r needs
            // into the run.
            if (live_[i] == kSettles && stateless[i] == 0) {
                visit(r, kRuns);
                break;
            }
        }
    }

    // Kahn's algorithm, lowest index first: the smallest order that respects every dependency.
    inDegree_.assign(static_cast<std::size_t>(n), 0);
    ready_.clear();
    std::int32_t liveCount = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (live_[i] == 0) continue;
        ++liveCount;
        for (std::int32_t k = firstInput_[i]; k < firstInput_[i + 1]; ++k) {
            const std::int32_t src = sources_[static_cast<std::size_t>(k)].node;
            // Counts connections, not distinct sources: a node reading one source at two inputs
            // counts 2, and the loop that takes the source subtracts twice.
            if (src >= 0 && live_[src] != 0) ++inDegree_[i];
        }
        if (inDegree_[i] == 0) ready_.push_back(i);
    }
    while (!ready_.empty()) {
        std::size_t best = 0;
        // ready_ is unsorted, because removal fills the gap with the last entry, so the lowest
        // index is searched for each time. This makes the order depend only on the graph.
        for (std::size_t k = 1; k < ready_.size(); ++k)
            if (ready_[k] < ready_[best]) best = k;
        const std::int32_t taken = ready_[best];
        ready_[best] = ready_.back();
        ready_.pop_back();
        cg.order.push_back(taken);
        for (std::int32_t i = 0; i < n; ++i) {
            if (live_[i] == 0) continue;
            for (std::int32_t k = firstInput_[i]; k < firstInput_[i + 1]; ++k)
                if (sources_[static_cast<std::size_t>(k)].node == taken && --inDegree_[i] == 0) ready_.push_back(i);
        }
    }
    // Nodes on a cycle, and those fed by one, never get down to 0 open inputs, so the order comes
    // out shorter than the live count.
    const bool cycle = static_cast<std::int32_t>(cg.order.size()) < liveCount;
    if (cycle) {
        cg.error = kErrCycle;
        cg.order.clear();
        std::fill(live_.begin(), live_.end(), std::uint8_t{0});  // nothing runs
    }
    // The run's nodes first, then settle()'s: nothing in the run reads a node left to settle(),
    // so both parts keep the dependency order and the run keeps its order among its own nodes.
    ready_.clear();
    // Running nodes are packed forward in place, which works because the write index never passes
    // the read position. With node 2 left to settle, the order 0, 2, 3, 5 becomes 0, 3, 5, 2.
    std::size_t runCount = 0;
    for (const std::int32_t m : cg.order) {
        if (live_[m] == kRuns)
            cg.order[runCount++] = m;
        else
            ready_.push_back(m);
    }
    std::copy(ready_.begin(), ready_.end(), cg.order.begin() + static_cast<std::ptrdiff_t>(runCount));

    layOut(cg);
    // Taken after layOut, which may move the array; the pointers stored from here on rely on it
    // staying put.
    float* v = cg.values.data();
    if (mainRoot.node != -1 && inRange(mainRoot.node)) {
        cg.mainSlot = cg.outOffset[mainRoot.node] + mainRoot.port;
        cg.mainOut_ = v + cg.mainSlot;
    }
    if (auxRoot.node != -1 && inRange(auxRoot.node)) {
        cg.auxSlot = cg.outOffset[auxRoot.node] + auxRoot.port;
        cg.auxOut_ = v + cg.auxSlot;
    }
    // With a cycle the layout and output pointers are still set, but there are no calls, so
    // nothing updates the values.
    if (cycle) return;

    std::size_t runCalls = 0;
    for (std::int32_t m : cg.order) {
        const std::int32_t nIns = firstInput_[m + 1] - firstInput_[m];
        const std::int32_t inStart = nIns > 0 ? cg.inOffset[m] : 0;
        float* out = v + cg.outOffset[m];
        cg.steps.push_back(CompiledGraph::Step{nodes[m], inStart, nIns, cg.outOffset[m]});
        // A value source homed in a reader's block is copied there by that reader's gathers.
        if (held[m] != nullptr && homeNode_[m] >= 0) continue;
        // Before the tick, the gathers copy in the inputs whose producer writes elsewhere, and
        // every value source's value (nothing changes it during a run).
        std::int32_t gathered = 0;
        for (std::int32_t i = 0; i < nIns; ++i) {
            const Src s = sources_[static_cast<std::size_t>(firstInput_[m] + i)];
            if (s.node < 0 || live_[s.node] == 0) continue;
            // True when the producer writes straight into this input. A node homed at input 3 has
            // its port 1 at input 4, where 3 + 1 matches i and no copy is needed.
            const bool home = homeNode_[s.node] == m && homePos_[s.node] + s.port == i;
            const float* from = held[s.node];
            // A value source is gathered even at home, because its own call was skipped above and
            // nothing else would write the position.
            if (from == nullptr) {
                if (home) continue;
                from = v + cg.outOffset[s.node] + s.port;
            }
            cg.gathers.push_back(CompiledGraph::Copy{from, v + inStart + i});
            ++gathered;
        }
        cg.calls.push_back(CompiledGraph::Call{ticks[m]->forGathers(gathered), nodes[m], nIns > 0 ? v + inStart : nullptr,
                                               out, nullptr, gathered});
        // Running nodes come first in the order, so the last assignment is the number of calls in
        // the run, and settle()'s calls begin at that index.
        if (live_[m] == kRuns) runCalls = cg.calls.size();
    }
    // The gather pointers are set only now, when the list has stopped growing. Each call's gathers
    // were appended together and in call order, so adding up the counts finds where each begins.
    const CompiledGraph::Copy* g = cg.gathers.data();
    for (CompiledGraph::Call& c : cg.calls) {
        c.gather = g;
        g += c.gatherCount;
    }
    // Seven calls give three pairs and one odd call.
    cg.callPairs_ = runCalls / 2;
    cg.oddCall_ = runCalls % 2 != 0;
    cg.settleFrom_ = runCalls;
    // An index equal to the number of run calls means that the watched node has no call in the
    // run.
    cg.watchedCall_ = runCalls;
    for (std::size_t k = 0; k < runCalls && inRange(watchedNode); ++k)
        if (cg.calls[k].node == nodes[watchedNode]) cg.watchedCall_ = k;
    cg.watchedCall2_ = runCalls;
    for (std::size_t k = 0; k < runCalls && inRange(watchedNode2); ++k)
        if (cg.calls[k].node == nodes[watchedNode2]) cg.watchedCall2_ = k;
    cg.made_ = {this, editCount, dormancyEdits, nodes.size(), {cg.values.data(), cg.calls.data(), cg.gathers.data()}};
}

// The list addresses are compared because the calls hold pointers into those arrays. A copied
// CompiledGraph has its lists elsewhere while its calls still point into the original, so it does
// not match.
bool Graph::isCompiledInto(const CompiledGraph& cg) const {
    const CompiledGraph::Made& m = cg.made_;
    return m.graph == this && error == nullptr && cg.error == nullptr && m.edits == editCount &&
           m.dormancy == dormancyEdits && m.nodes == nodes.size() && m.lists[0] == cg.values.data() &&
           m.lists[1] == cg.calls.data() && m.lists[2] == cg.gathers.data();
}

// Needs firstInput_, sources_, live_ and cg.order from the current compile, and the offsets and
// values of the last one still in cg. Outputs without a home come first, by node index, followed
// by one input block per ordered node.
void Graph::layOut(CompiledGraph& cg) const {
    const std::int32_t n = nodeCount();
    auto insOf = [&](std::int32_t m) { return firstInput_[m + 1] - firstInput_[m]; };

    // Homes: a running node's outputs go into the input block of the first step that reads all
    // of them, port 0 to the last, at consecutive inputs.
    homeNode_.assign(static_cast<std::size_t>(n), -1);
    homePos_.assign(static_cast<std::size_t>(n), 0);
    for (std::int32_t c : cg.order) {
        const Src* in = sources_.data() + firstInput_[c];
        const std::int32_t nIns = insOf(c);
        for (std::int32_t i = 0; i < nIns;) {
            const Src s = in[i];
            std::int32_t width = 1;
            if (s.node >= 0 && s.port == 0 && live_[s.node] != 0 && homeNode_[s.node] < 0) {
                const std::int32_t k = slotCount(nodes[s.node]);
                bool fits = i + k <= nIns;
                for (std::int32_t p = 1; fits && p < k; ++p) fits = in[i + p].node == s.node && in[i + p].port == p;
                // A producer with two outputs read at inputs 2 and 3 gets home position 2, and the
                // scan goes on at input 4. Only the first such reader becomes the home; others
                // receive gathered copies, as does a reader of just some of the ports.
                if (fits) {
                    homeNode_[s.node] = c;
                    homePos_[s.node] = i;
                    width = k;
                }
            }
            i += width;
        }
    }

    // The previous layout, to carry the values over.
    prevOut_.assign(cg.outOffset.begin(), cg.outOffset.end());
    prevIn_.assign(cg.inOffset.begin(), cg.inOffset.end());
    prevValues_.assign(cg.values.begin(), cg.values.end());
    // Old offsets mean something only for the same number of nodes. On a first compile, or after
    // nodes were added, the values start at 0.
    const bool carry = prevOut_.size() == static_cast<std::size_t>(n) + 1 &&
                       prevIn_.size() == static_cast<std::size_t>(n) &&
                       prevValues_.size() == static_cast<std::size_t>(prevOut_.back());

    cg.outOffset.assign(static_cast<std::size_t>(n) + 1, 0);
    cg.inOffset.assign(static_cast<std::size_t>(n), -1);
    // Position 0 is given to no output and no input block.
    std::int32_t next = 1;
    for (std::int32_t m = 0; m < n; ++m) {
        if (homeNode_[m] >= 0) continue;
        cg.outOffset[m] = next;
        next += slotCount(nodes[m]);
    }
    for (std::int32_t c : cg.order) {
        if (insOf(c) == 0) continue;
        cg.inOffset[c] = next;
        next += insOf(c);
    }
    // Homed outputs can be placed only once the input blocks have offsets: a block at 10 and a
    // home position of 2 give output offset 12.
    for (std::int32_t m = 0; m < n; ++m)
        if (homeNode_[m] >= 0) cg.outOffset[m] = cg.inOffset[homeNode_[m]] + homePos_[m];
    cg.outOffset[n] = next;

    // Every output and input position that is still there keeps its value, so a recompile does
    // not click.
    cg.values.assign(static_cast<std::size_t>(next), 0.0f);
    if (carry) {
        auto move = [&](std::int32_t from, std::int32_t to, std::int32_t count) {
            std::copy_n(prevValues_.begin() + from, count, cg.values.begin() + to);
        };
        for (std::int32_t m = 0; m < n; ++m)
            if (prevIn_[m] >= 0 && cg.inOffset[m] >= 0) move(prevIn_[m], cg.inOffset[m], insOf(m));
        // Outputs move after the input blocks, so where a homed output now shares a position with
        // an input, the producer's own last value wins.
        for (std::int32_t m = 0; m < n; ++m) move(prevOut_[m], cg.outOffset[m], slotCount(nodes[m]));
    }
    // A sleeping node reads 0, and so does every input that nothing running feeds.
    for (std::int32_t m = 0; m < n; ++m)
        if (dormant[m] != 0 && live_[m] == 0) std::fill_n(cg.values.begin() + cg.outOffset[m], slotCount(nodes[m]), 0.0f);
    // Has to follow the carry-over, which may have brought an old value to an input that has since
    // lost its source.
    for (std::int32_t c : cg.order) {
        for (std::int32_t i = 0; i < insOf(c); ++i) {
            const std::int32_t src = sources_[static_cast<std::size_t>(firstInput_[c] + i)].node;
            if (src < 0 || live_[src] == 0) cg.values[static_cast<std::size_t>(cg.inOffset[c] + i)] = 0.0f;
        }
    }
}

// A hop whose source is -1 keeps the value it has. hops must point to at least count entries.
void CompiledGraph::feedHops(FeedbackHop* hops, int count) const {
    for (int j = 0; j < count; ++j) {
        if (hops[j].source_ != -1) hops[j].value_ = hopValue(hops[j].source_);
    }
}

}  // namespace vn
