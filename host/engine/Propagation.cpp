// Dirty propagation: each node type's reach, worked out once, and a change's walk along it.
#include "SessionState.h"

#include <algorithm>
#include <atomic>

namespace host {

void SessionState::markCreated(Node* node) {
    for (std::size_t i = 0; i < node->slots.size(); ++i)
        node->slots[i].dirty = node->type->attribute(static_cast<unsigned>(i))->computed;
}

void prepareReach(NodeType& type) {
    // The attributes come with their lists empty (a type's end empties them).
    // Each list is sized before it is filled: a type's registration then
    // costs one allocation per list, not one per doubling.
    const std::size_t count = type.attributes.size();
    std::vector<char> seen(count);
    std::vector<Attribute*> reach;
    for (std::size_t i = 0; i < count; ++i) {
        Attribute* a = type.attribute(static_cast<unsigned>(i));
        std::fill(seen.begin(), seen.end(), 0);
        reach.clear();
        reach.reserve(count);
        // A parent or child left out of the type has no slot on its nodes.
        auto add = [&](Attribute* c) {
            if (c->type != &type || seen[c->index]) return;
            seen[c->index] = 1;
            reach.push_back(c);
        };
        forFamily(a, add);
        a->graph.reachFamily = static_cast<unsigned>(reach.size());
        for (std::size_t k = 0; k < reach.size(); ++k)
            for (Attribute* o : reach[k]->affects) forFamily(o, add);
        std::size_t outputs = 0;
        for (std::size_t k = a->graph.reachFamily; k < reach.size(); ++k) outputs += reach[k]->computed;
        a->graph.reachOutputs.reserve(outputs);
        a->graph.reachOthers.reserve(reach.size() - a->graph.reachFamily - outputs);
        for (std::size_t k = a->graph.reachFamily; k < reach.size(); ++k)
            (reach[k]->computed ? a->graph.reachOutputs : a->graph.reachOthers).push_back(reach[k]->index);
        a->graph.reach.assign(reach.begin(), reach.end());
    }
    std::vector<std::size_t> feeders(count), reachedBy(count), hopsFrom(count);
    for (Attribute* a : type.attributes) {
        a->graph.family.assign(a->graph.reach.begin(), a->graph.reach.begin() + a->graph.reachFamily);
        std::size_t most = 0;
        for (Attribute* c : a->graph.family) most += c->affects.size();
        a->graph.hops.reserve(most);
        for (Attribute* c : a->graph.family)
            for (Attribute* o : c->affects)
                if (o->type == &type && std::find(a->graph.hops.begin(), a->graph.hops.end(), o) == a->graph.hops.end())
                    a->graph.hops.push_back(o);
        for (std::size_t k = a->graph.reachFamily; k < a->graph.reach.size(); ++k) ++feeders[a->graph.reach[k]->index];
        for (Attribute* r : a->graph.reach) ++reachedBy[r->index];
        for (Attribute* o : a->graph.hops) ++hopsFrom[o->index];
    }
    for (Attribute* a : type.attributes) {
        a->graph.feeders.reserve(feeders[a->index]);
        a->graph.reachedBy.reserve(reachedBy[a->index]);
        a->graph.hopsFrom.reserve(hopsFrom[a->index]);
    }
    for (Attribute* a : type.attributes) {
        for (std::size_t k = a->graph.reachFamily; k < a->graph.reach.size(); ++k) a->graph.reach[k]->graph.feeders.push_back(a);
        for (Attribute* r : a->graph.reach) r->graph.reachedBy.push_back(a);
        for (Attribute* o : a->graph.hops) o->graph.hopsFrom.push_back(a);
    }
}

// A change walks the type's reach inside a node and the connections out of
// it. Where it enters a node through a connection whose destination carries
// the spread mark, it stops: the mark says that everything the destination
// feeds, through any number of nodes, is out of date already, so the walk
// would change nothing. That holds because
//   - only this walk sets the mark, on a destination it has entered, and it
//     then puts out of date all that the destination feeds (or stops at a
//     destination marked already, which holds the same);
//   - whenever a slot becomes clean (a compute's setClean, a pull through a
//     connection, a set, a disconnection; in whatever order, for the
//     requested plug alone or a compound's child alone), `cleaned` takes the
//     mark off every destination whose change reaches the slot, on its node
//     and upstream through marked destinations (an unmarked one has no mark
//     behind it that reaches the slot: marks downstream of a mark are set);
//   - connecting takes an old mark off the new destination and puts it and
//     all it feeds out of date; a disconnected input's mark is never read.
// A failed compute only makes slots out of date again, which breaks nothing;
// a walk cut short (out of memory) forgets every mark.
// So setting the head of a long chain over and over, or building a chain
// from its tail, walks a few nodes each time, not the whole downstream.
void SessionState::propagate(Node* node, Attribute* attribute, bool origin) {
    if (origin && node->outgoing == 0) {
        // Nothing leads out of the node: its reach holds each slot once, so
        // there is nothing to mark as visited.
        Slot* slots = node->slots.data();
        for (unsigned i : attribute->graph.reachOutputs) slots[i].dirty = true;
        for (unsigned i : attribute->graph.reachOthers)
            if (slots[i].fed) slots[i].dirty = true;
        return;
    }
    std::uint32_t gen = nextGeneration();
    const std::uint32_t mark = spreadMark_.load(std::memory_order_relaxed);
    work_.clear();
    // Inside a node the way is the type's, worked out once; only connections
    // lead on to other nodes.
    auto visit = [&](Node* n, Attribute* a, bool isOrigin) {
        if (!isOrigin) {
            Slot& entry = n->slot(a);
            if (entry.spread == mark) return;
            entry.spread = mark;
        }
        const std::vector<Attribute*>& reach = a->graph.reach;
        const std::size_t family = isOrigin ? a->graph.reachFamily : 0;
        for (std::size_t i = 0; i < reach.size(); ++i) {
            Attribute* c = reach[i];
            Slot& slot = n->slot(c);
            if (slot.visit == gen) continue;
            slot.visit = gen;
            if (i >= family && (c->computed || slot.fed)) slot.dirty = true;
            for (const PlugRef& d : n->destinations[c->index]) work_.push_back(d);
        }
    };
    try {
        visit(node, attribute, origin);
        while (!work_.empty()) {
            PlugRef p = work_.back();
            work_.pop_back();
            visit(p.node, p.attribute, false);
        }
    } catch (...) {
        forgetMarks();
        throw;
    }
}

void SessionState::forgetMarks() {
    std::uint32_t next = spreadMark_.load(std::memory_order_relaxed) + 1;
    spreadMark_.store(next == 0 ? 1 : next, std::memory_order_relaxed);
}

namespace {
// The destinations whose marks a clean slot takes off, still to follow upstream.
thread_local std::vector<PlugRef> tUnspread;
}  // namespace

void SessionState::unspread(Node* node, Attribute* attribute) {
    std::vector<PlugRef>& pending = tUnspread;
    const std::uint32_t mark = spreadMark_.load(std::memory_order_relaxed);
    bool outOfMemory = false;
    auto drop = [&](Node* n, Attribute* x) {
        for (Attribute* d : x->graph.reachedBy) {
            Slot& slot = n->slot(d);
            if (slot.spread != mark) continue;
            slot.spread = 0;
            try {
                pending.push_back(PlugRef{n, d});
            } catch (...) {
                outOfMemory = true;
            }
        }
    };
    pending.clear();
    drop(node, attribute);
    while (!pending.empty() && !outOfMemory) {
        const PlugRef entry = pending.back();
        pending.pop_back();
        if (const PlugRef& source = entry.node->sources[entry.attribute->index]) drop(source.node, source.attribute);
    }
    if (outOfMemory) {
        // Not followed to the end: no mark can be trusted, so none is.
        forgetMarks();
        pending.clear();
    }
}

}  // namespace host
