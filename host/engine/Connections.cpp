// Connections: connecting and disconnecting plugs, their checks, and the cycle search where the order has none.
#include "SessionState.h"

#include <algorithm>
#include <string>

namespace host {

namespace {

bool isAncestor(const Attribute* maybeAncestor, const Attribute* a) {
    for (const Attribute* up = a->parent; up; up = up->parent)
        if (up == maybeAncestor) return true;
    return false;
}

// Why `a` cannot feed `b`; empty when it can: the same kind of value, and
// for compounds as many children, child for child.
std::string mismatch(const Attribute* a, const Attribute* b) {
    if (a->fn != b->fn) return "a " + a->typeName() + " cannot feed a " + b->typeName();
    if (!a->isCompound()) return std::string();
    const std::size_t from = a->children.size(), to = b->children.size();
    if (from != to)
        return "a compound of " + std::to_string(from) + (from == 1 ? " child" : " children") +
               " cannot feed one of " + std::to_string(to);
    for (std::size_t i = 0; i < from; ++i) {
        const std::string why = mismatch(a->children[i], b->children[i]);
        if (!why.empty())
            return "child " + a->children[i]->longName + " cannot feed child " + b->children[i]->longName + ": " + why;
    }
    return std::string();
}

}  // namespace

void SessionState::refreshFed(Node* node, Attribute* attribute) {
    node->slot(attribute).fed = static_cast<bool>(sourceOf(node, attribute));
    for (Attribute* c : attribute->children) refreshFed(node, c);
}

// A connection from `source` to `destination` closes a cycle when a change
// of the destination would come back to the source's family: through what
// each plug's family affects on its node, and through connections. The walk
// goes both ways at once, forward from the destination and backward from
// the source's family, a step each in turn, and ends when they meet (a
// cycle) or either side runs out (none): its cost is that of the smaller
// side, so a chain connected from its tail, where all lies downstream, costs
// as little as one connected from its head, where all lies upstream.
bool SessionState::wouldCycle(PlugRef source, PlugRef destination) {
    const std::uint32_t ahead = nextGeneration();
    const std::uint32_t behind = nextGeneration();
    std::vector<PlugRef>& forward = work_;
    std::vector<PlugRef>& backward = workBack_;
    forward.clear();
    backward.clear();
    bool met = false;
    auto mark = [&](Node* n, Attribute* a, std::uint32_t own, std::uint32_t other, std::vector<PlugRef>& side) {
        Slot& slot = n->slot(a);
        if (slot.visit == own) return;
        if (slot.visit == other) met = true;
        slot.visit = own;
        side.push_back(PlugRef{n, a});
    };
    for (Attribute* c : source.attribute->graph.family) mark(source.node, c, behind, ahead, backward);
    mark(destination.node, destination.attribute, ahead, behind, forward);
    while (!met && !forward.empty() && !backward.empty()) {
        const PlugRef p = forward.back();
        forward.pop_back();
        for (Attribute* o : p.attribute->graph.hops) mark(p.node, o, ahead, behind, forward);
        for (Attribute* c : p.attribute->graph.family)
            for (const PlugRef& d : p.node->destinations[c->index]) mark(d.node, d.attribute, ahead, behind, forward);
        if (met || forward.empty()) break;
        const PlugRef q = backward.back();
        backward.pop_back();
        for (Attribute* f : q.attribute->graph.hopsFrom) mark(q.node, f, behind, ahead, backward);
        if (const PlugRef& from = q.node->sources[q.attribute->index])
            for (Attribute* c : from.attribute->graph.family) mark(from.node, c, behind, ahead, backward);
    }
    return met;
}

namespace {

// kUnknownParameter leaves the decision to the host, which allows.
bool allowed(Status status, bool legal, Status* refusal) {
    if (status == Status::kUnknownParameter) return true;
    if (!status) {
        *refusal = status;
        return false;
    }
    if (!legal) *refusal = Status::kInvalidParameter;
    return legal;
}

// connectionMade / connectionBroken on both nodes; what they answer changes nothing.
void notifyConnection(PlugRef source, PlugRef destination, bool made) {
    (void)gLayer->connection(source.node->impl, source.node->handle(), source.attribute->handle(),
                             destination.node->handle(), destination.attribute->handle(), 1, made);
    (void)gLayer->connection(destination.node->impl, destination.node->handle(), destination.attribute->handle(),
                             source.node->handle(), source.attribute->handle(), 0, made);
}

}  // namespace

Result SessionState::connect(PlugRef source, PlugRef destination) {
    std::string from = plugName(source.node, source.attribute);
    std::string to = plugName(destination.node, destination.attribute);
    std::string what = "cannot connect " + from + " to " + to + ": ";
    if (!source.attribute->readable) return Result::fail(Status::kInvalidParameter, what + from + " is not readable");
    if (!destination.attribute->writable)
        return Result::fail(Status::kInvalidParameter, what + to + " is not writable");
    if (PlugRef in = sourceOf(destination.node, destination.attribute))
        return Result::fail(Status::kInvalidParameter,
                            what + to + " is already connected from " + plugName(in.node, in.attribute));
    if (PlugRef below = incomingBelow(destination.node, destination.attribute))
        return Result::fail(Status::kInvalidParameter,
                            what + plugName(below.node, below.attribute) + " already has an incoming connection");
    const std::string why = mismatch(source.attribute, destination.attribute);
    if (!why.empty()) return Result::fail(Status::kInvalidParameter, what + why);
    const std::uint32_t fromNode = source.node->number, toNode = destination.node->number;
    const unsigned fromAttribute = source.attribute->index, toAttribute = destination.attribute->index;
    const ConnectionOrder::Verdict verdict = order_.check(fromNode, fromAttribute, toNode, toAttribute);
    const bool cycle = verdict == ConnectionOrder::Verdict::unknown ? wouldCycle(source, destination)
                                                                     : verdict == ConnectionOrder::Verdict::cycle;
    if (cycle) return Result::fail(Status::kInvalidParameter, what + "it would make a cycle");

    Status refusal;
    int legal = 1;
    Status asked = Status::fromInt(gLayer->legal_connection(source.node->impl, source.node->handle(),
                                                            source.attribute->handle(), destination.node->handle(),
                                                            destination.attribute->handle(), 1, &legal));
    if (!allowed(asked, legal != 0, &refusal))
        return Result::fail(refusal, what + "node " + source.node->name + " refuses it");
    legal = 1;
    asked = Status::fromInt(gLayer->legal_connection(destination.node->impl, destination.node->handle(),
                                                     destination.attribute->handle(), source.node->handle(),
                                                     source.attribute->handle(), 0, &legal));
    if (!allowed(asked, legal != 0, &refusal))
        return Result::fail(refusal, what + "node " + destination.node->name + " refuses it");

    // Recorded first: where memory runs out, nothing is made.
    order_.link(fromNode, fromAttribute, toNode, toAttribute);
    try {
        source.node->destinations[source.attribute->index].push_back(destination);
    } catch (...) {
        order_.unlink(fromNode, fromAttribute, toNode, toAttribute);
        throw;
    }
    destination.node->sources[destination.attribute->index] = source;
    if (verdict == ConnectionOrder::Verdict::acyclic) order_.follow(fromNode, toNode);
    ++source.node->outgoing;
    ++destination.node->incoming;
    // A mark left from an earlier connection says nothing of this one.
    destination.node->slot(destination.attribute).spread = 0;
    refreshFed(destination.node, destination.attribute);
    notifyConnection(source, destination, true);
    propagate(destination.node, destination.attribute, false);
    return Result::ok();
}

Result SessionState::disconnect(PlugRef source, PlugRef destination) {
    PlugRef& in = destination.node->sources[destination.attribute->index];
    if (in.node != source.node || in.attribute != source.attribute)
        return Result::fail(Status::kNotFound, "cannot disconnect " + plugName(source.node, source.attribute) +
                                                    " from " + plugName(destination.node, destination.attribute) +
                                                    ": they are not connected");
    in = PlugRef{};
    refreshFed(destination.node, destination.attribute);
    auto& out = source.node->destinations[source.attribute->index];
    const std::size_t before = out.size();
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const PlugRef& d) {
                                 return d.node == destination.node && d.attribute == destination.attribute;
                             }),
              out.end());
    source.node->outgoing -= before - out.size();
    --destination.node->incoming;
    order_.unlink(source.node->number, source.attribute->index, destination.node->number, destination.attribute->index);
    notifyConnection(source, destination, false);
    // The destination keeps the value it last received and is its own again.
    forFamily(destination.attribute, [&](Attribute* c) {
        Slot& slot = destination.node->slot(c);
        if (isAncestor(c, destination.attribute) || c->computed || !slot.dirty) return;
        slot.dirty = false;
        cleaned(destination.node, c);
    });
    propagate(destination.node, destination.attribute, true);
    return Result::ok();
}

void SessionState::breakConnections(Node* node) {
    for (std::size_t i = 0; i < node->slots.size(); ++i) {
        Attribute* a = node->type->attribute(static_cast<unsigned>(i));
        if (node->sources[i]) (void)disconnect(node->sources[i], PlugRef{node, a});
        std::vector<PlugRef> outgoing = node->destinations[i];
        for (const PlugRef& d : outgoing) (void)disconnect(PlugRef{node, a}, d);
    }
}

}  // namespace host
