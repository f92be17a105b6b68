// The dependency graph: dirty propagation, pull evaluation, connections and
// the value paths of setAttr / getAttr.
#include <host/Session.h>

#include <algorithm>
#include <atomic>

#include "JournalPrivate.h"
#include "SessionState.h"

namespace host {

namespace {

bool isAncestor(const Attribute* maybeAncestor, const Attribute* a) {
    for (const Attribute* up = a->parent; up; up = up->parent)
        if (up == maybeAncestor) return true;
    return false;
}

// Calls f on `a`, its descendants and its ancestors.
template <typename F>
void forFamily(Attribute* a, F&& f) {
    struct Down {
        static void walk(Attribute* x, F& g) {
            g(x);
            for (Attribute* c : x->children) walk(c, g);
        }
    };
    Down::walk(a, f);
    for (Attribute* up = a->parent; up; up = up->parent) f(up);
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

std::string SessionState::plugName(const Node* node, const Attribute* attribute) const {
    return node->name + "." + attribute->longName;
}

PlugRef SessionState::sourceOf(Node* node, Attribute* attribute) const {
    const PlugRef& direct = node->sources[attribute->index];
    if (direct) return direct;
    // A connection of a compound carries its children, child for child.
    if (attribute->parent) {
        PlugRef up = sourceOf(node, attribute->parent);
        if (up && attribute->childIndex < up.attribute->children.size())
            return PlugRef{up.node, up.attribute->child(attribute->childIndex)};
    }
    return PlugRef{};
}

void SessionState::markCreated(Node* node) {
    for (std::size_t i = 0; i < node->slots.size(); ++i)
        node->slots[i].dirty = node->type->attribute(static_cast<unsigned>(i))->computed;
}

std::uint32_t SessionState::nextGeneration() {
    if (++generation_ == 0) {
        for (auto& n : nodes_)
            for (Slot& slot : n->slots) slot.visit = 0;
        generation_ = 1;
    }
    return generation_;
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

void SessionState::refreshFed(Node* node, Attribute* attribute) {
    node->slot(attribute).fed = static_cast<bool>(sourceOf(node, attribute));
    for (Attribute* c : attribute->children) refreshFed(node, c);
}

namespace {

// A thread's state of its pull: what failed while it brought the upstream
// plugs up to date (so that the plug's own evaluation, reaching one of them
// again, gets the same answer without computing it twice), and the scratch
// of its walk.
struct PullState {
    struct Failed {
        const Slot* slot;
        Failure failure;
    };
    std::vector<Failed> failed;
    struct Step {
        PlugRef plug;
        bool expanded;
    };
    std::vector<Step> stack;
};

thread_local PullState tPull HOST_PROGRAM_TLS;

// One number per walk, whichever thread makes it: threads walk disjoint
// nodes, and a mark left by another walk is never taken for this one's.
std::atomic<std::uint32_t> gPullWalks{0};

// Past this many computes one inside another a request is refused: they
// only nest so deep by pulling inputs their types do not declare, and the
// stack is finite.
constexpr unsigned kMaxNesting = 256;

}  // namespace

Status SessionState::pullUpstream(Node* node, Attribute* attribute) {
    PullState& p = tPull;
    p.stack.clear();
    p.failed.clear();
    // Whatever happens, the memo of this pull does not outlive it.
    struct Forget {
        PullState& p;
        ~Forget() { p.failed.clear(); }
    } forget{p};
    // Two marks a walk: a slot being expanded, and one brought up to date.
    std::uint32_t walk = gPullWalks.fetch_add(2, std::memory_order_relaxed) + 2;
    if (walk < 2) walk = gPullWalks.fetch_add(2, std::memory_order_relaxed) + 2;  // 0 and 1 mark nothing
    const std::uint32_t expanded = walk, done = walk + 1;
    // The plugs a request of (n, a) will pull from other nodes.
    auto upstream = [&](Node* n, Attribute* a, auto&& visit) {
        const Slot& slot = n->slot(a);
        if (slot.fed) {
            if (PlugRef s = sourceOf(n, a)) visit(s);
            return;
        }
        if (!a->computed) return;
        for (Attribute* f : a->graph.feeders)
            if (n->slot(f).fed)
                if (PlugRef s = sourceOf(n, f)) visit(s);
    };
    // Depth first, sources before the plugs they feed: a source already on
    // the stack below is pushed again above, so that it is brought up to
    // date first; its lower entry then finds it done.
    p.stack.push_back({PlugRef{node, attribute}, false});
    while (!p.stack.empty()) {
        PullState::Step step = p.stack.back();
        Slot& slot = step.plug.node->slot(step.plug.attribute);
        if (!step.expanded) {
            if (slot.pulled == done || slot.pulled == expanded) {
                p.stack.pop_back();  // done already (connections make no cycles)
                continue;
            }
            slot.pulled = expanded;
            p.stack.back().expanded = true;
            upstream(step.plug.node, step.plug.attribute, [&](PlugRef s) {
                if (s.node->slot(s.attribute).pulled != done) p.stack.push_back({s, false});
            });
            continue;
        }
        p.stack.pop_back();
        slot.pulled = done;
        if (p.stack.empty()) break;  // the request itself, evaluated below
        if (!slot.dirty && !slot.fed) continue;
        const Failure before = failure;
        failure = Failure{};
        // A refusal for nesting is not kept: the request's own evaluation,
        // with everything above brought up to date, may well get there.
        if (!evaluate(step.plug.node, step.plug.attribute) && failure.node && failure.nesting == 0)
            p.failed.push_back({&slot, failure});
        failure = before;
    }
    return evaluate(node, attribute);
}

Status SessionState::evaluate(Node* node, Attribute* attribute) {
    Slot& slot = node->slot(attribute);
    // Asked for from inside its own compute: the stored value is the answer.
    if (slot.busy) return Status::kSuccess;
    PullState& p = tPull;
    if (!p.failed.empty()) {
        for (const PullState::Failed& f : p.failed) {
            if (f.slot != &slot) continue;
            if (!failure.node) failure = f.failure;
            return f.failure.code;
        }
    }
    PlugRef source = slot.fed ? sourceOf(node, attribute) : PlugRef{};
    if (source) {
        if (attribute->isCompound()) {
            for (Attribute* c : attribute->children) {
                Status status = evaluate(node, c);
                if (!status) return status;
            }
            if (slot.dirty) {
                slot.dirty = false;
                cleaned(node, attribute);
            }
            return Status::kSuccess;
        }
        Status status = evaluate(source.node, source.attribute);
        if (!status) return status;
        const Slot& from = source.node->slot(source.attribute);
        // Through a connection a value is converted to the type, never clamped.
        if (attribute->isString())
            text::assign(slot.text, from.text);
        else
            slot.number = attribute->convert(from.number);
        if (slot.dirty) {
            slot.dirty = false;
            cleaned(node, attribute);
        }
        return Status::kSuccess;
    }
    if (!slot.dirty) return Status::kSuccess;

    Status status = compute(node, attribute);
    if (status == Status::kUnknownParameter && attribute->isCompound()) {
        bool allClean = true;
        for (Attribute* c : attribute->children) {
            Status childStatus = evaluate(node, c);
            if (!childStatus) return childStatus;
            if (node->slot(c).dirty) allClean = false;
        }
        if (allClean && slot.dirty) {
            slot.dirty = false;
            cleaned(node, attribute);
        }
        return Status::kSuccess;
    }
    if (!status && !failure.node) failure = Failure{node, attribute, status.statusCode()};
    return status;
}

Status SessionState::compute(Node* node, Attribute* attribute) {
    UndoLog& log = undoLog();
    if (journal::on()) {
        try {
            journal::write("compute " + attribute->longName);
        } catch (...) {
            // The journal misses a line; the compute goes on.
        }
    }
    if (log.depth >= kMaxNesting) {
        if (!failure.node) failure = Failure{node, attribute, Status::kFailure, kMaxNesting};
        return Status::kFailure;
    }
    const std::size_t mark = log.entries.size();
    const std::size_t textMark = log.texts.size();
    const unsigned depth = ++log.depth;
    const auto depthMark = static_cast<std::uint8_t>(depth <= 0xff ? depth : 0);
    Evaluation evaluation{this, node, &log, mark, textMark, depthMark};
    Status status;
    {
        Slot& slot = node->slot(attribute);
        slot.busy = true;
        status = Status::fromInt(gLayer->compute(node->impl, node->handle(), attribute->handle(), evaluation.handle()));
        node->slot(attribute).busy = false;
    }
    // An input that could not be pulled fails the compute that asked for it.
    if (status && evaluation.upstreamFailure != Status::kSuccess) status = evaluation.upstreamFailure;
    --log.depth;
    const auto first = log.entries.begin() + static_cast<std::ptrdiff_t>(mark);
    if (status) {
        for (auto e = first; e != log.entries.end(); ++e) e->slot->logged = 0;
    } else {
        // A failed compute changes nothing: restore what its data block wrote.
        std::size_t t = log.texts.size();
        for (auto e = log.entries.end(); e != first;) {
            --e;
            e->slot->number = e->number;
            if (e->text) text::assign(e->slot->text, log.texts[--t].get());
            e->slot->dirty = e->dirty;
            e->slot->logged = 0;
        }
    }
    log.entries.erase(first, log.entries.end());
    if (log.texts.size() != textMark)
        log.texts.erase(log.texts.begin() + static_cast<std::ptrdiff_t>(textMark), log.texts.end());
    return status;
}

void SessionState::setClean(Node* node, Attribute* attribute, Evaluation* evaluation) {
    Slot& slot = node->slot(attribute);
    if (evaluation && !evaluation->remember(slot, attribute->isString())) {
        evaluation->upstreamFailure = Status::kInsufficientMemory;
        return;
    }
    if (slot.dirty) {
        slot.dirty = false;
        cleaned(node, attribute);
    }
    // A compound's value is its children's, so cleaning it cleans them.
    for (Attribute* c : attribute->children) setClean(node, c, evaluation);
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

PlugRef incomingBelow(const SessionState& s, Node* node, Attribute* attribute) {
    if (node->sources[attribute->index]) return PlugRef{node, attribute};
    for (Attribute* c : attribute->children) {
        PlugRef p = incomingBelow(s, node, c);
        if (p) return p;
    }
    return PlugRef{};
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
    if (PlugRef below = incomingBelow(*this, destination.node, destination.attribute))
        return Result::fail(Status::kInvalidParameter,
                            what + plugName(below.node, below.attribute) + " already has an incoming connection");
    const std::string why = mismatch(source.attribute, destination.attribute);
    if (!why.empty()) return Result::fail(Status::kInvalidParameter, what + why);
    if (wouldCycle(source, destination)) return Result::fail(Status::kInvalidParameter, what + "it would make a cycle");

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

    destination.node->sources[destination.attribute->index] = source;
    source.node->destinations[source.attribute->index].push_back(destination);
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

Result SessionState::failureResult(PlugRef requested) {
    std::string code = Status::toString(failure.code);
    std::string culprit = failure.node ? plugName(failure.node, failure.attribute) : std::string("?");
    std::string why = failure.nesting
                          ? "computes nest deeper than " + std::to_string(failure.nesting) + " at " + culprit
                          : failure.code == Status::kUnknownParameter
                          ? "compute of " + culprit + " did not handle the plug (" + code + ")"
                          : "compute of " + culprit + " failed (" + code + ")";
    return Result::fail(failure.code, "cannot evaluate " + plugName(requested.node, requested.attribute) + ": " + why);
}

// ---- setAttr ----

namespace {

bool acceptable(const Attribute* a, const Value& v, std::string* why) {
    switch (a->fn) {
    case Attribute::Fn::numeric:
        if (v.kind == Value::Kind::boolean || v.kind == Value::Kind::integer || v.kind == Value::Kind::number)
            return true;
        *why = a->longName + " takes a number";
        return false;
    case Attribute::Fn::typed:
        if (v.kind == Value::Kind::string) return true;
        *why = a->longName + " takes a string";
        return false;
    case Attribute::Fn::compound:
        if (v.kind != Value::Kind::compound || v.children.size() != a->children.size()) {
            *why = a->longName + " takes " + std::to_string(a->children.size()) + " values, one per child";
            return false;
        }
        for (std::size_t i = 0; i < a->children.size(); ++i)
            if (!acceptable(a->children[i], v.children[i], why)) return false;
        return true;
    }
    return false;
}

const Attribute* unwritableIn(const Attribute* a) {
    if (!a->writable) return a;
    for (const Attribute* c : a->children)
        if (const Attribute* u = unwritableIn(c)) return u;
    return nullptr;
}

}  // namespace

Result SessionState::setValue(PlugRef plug, const Value& value) {
    Node* n = plug.node;
    Attribute* a = plug.attribute;
    // Named only in messages: building the name costs an allocation.
    auto name = [&] { return plugName(n, a); };
    if (const Attribute* u = unwritableIn(a))
        return Result::fail(Status::kInvalidParameter,
                            "cannot set " + name() + ": " + (u == a ? name() : plugName(n, u)) + " is not writable");
    if (PlugRef in = sourceOf(n, a))
        return Result::fail(Status::kInvalidParameter, "cannot set " + name() + ": it is connected from " +
                                                            plugName(in.node, in.attribute));
    if (PlugRef below = incomingBelow(*this, n, a))
        return Result::fail(Status::kInvalidParameter,
                            "cannot set " + name() + ": " + plugName(below.node, below.attribute) + " is connected");
    std::string why;
    if (!acceptable(a, value, &why)) return Result::fail(Status::kInvalidParameter, "cannot set " + name() + ": " + why);

    struct Assign {
        SessionState& s;
        Node* n;
        void operator()(Attribute* a, const Value& v) {
            Slot& slot = n->slot(a);
            if (slot.dirty) {
                slot.dirty = false;
                s.cleaned(n, a);
            }
            if (a->isCompound()) {
                for (std::size_t i = 0; i < a->children.size(); ++i) (*this)(a->children[i], v.children[i]);
            } else if (a->isString()) {
                pt_text made = text::make(v.text);
                text::release(slot.text);
                slot.text = made;
            } else {
                double x = v.number;
                if (a->hasMin && x < a->minValue) {
                    s.say(MessageKind::warning, "setAttr " + s.plugName(n, a) + ": " + journal::number(x) +
                                                    " is below the minimum " + journal::number(a->minValue) +
                                                    "; clamped to " + journal::number(a->minValue));
                    x = a->minValue;
                } else if (a->hasMax && x > a->maxValue) {
                    s.say(MessageKind::warning, "setAttr " + s.plugName(n, a) + ": " + journal::number(x) +
                                                    " is above the maximum " + journal::number(a->maxValue) +
                                                    "; clamped to " + journal::number(a->maxValue));
                    x = a->maxValue;
                }
                double lo = 0, hi = 0;
                if (a->outsideTypeRange(x, &lo, &hi)) {
                    const double to = x < lo ? lo : hi;
                    s.say(MessageKind::warning, "setAttr " + s.plugName(n, a) + ": " + journal::number(x) +
                                                    " is outside the range of a " + a->typeName() + " (" +
                                                    journal::number(lo) + " to " + journal::number(hi) +
                                                    "); clamped to " + journal::number(to));
                    x = to;
                }
                slot.number = a->convert(x);
            }
        }
    };
    Assign{*this, n}(a, value);
    propagate(n, a, true);
    return Result{};
}

// ---- getAttr ----

namespace {

Value valueOf(Node* n, const Attribute* a) {
    const Slot& slot = n->slot(a);
    switch (a->fn) {
    case Attribute::Fn::compound: {
        std::vector<Value> children;
        children.reserve(a->children.size());
        for (const Attribute* c : a->children) children.push_back(valueOf(n, c));
        return Value::compound(std::move(children));
    }
    case Attribute::Fn::typed: return Value::string(text::toString(slot.text));
    case Attribute::Fn::numeric: break;
    }
    if (a->numericType == numeric::boolean) return Value::boolean(slot.number != 0);
    if (a->isIntegral()) return Value::integer(static_cast<int>(slot.number));
    return Value::real(slot.number);
}

}  // namespace

Result SessionState::getValue(PlugRef plug, Value* value) {
    failure = Failure{};
    struct Pull {
        SessionState& s;
        Node* n;
        Status operator()(Attribute* a) {
            Status status = s.pull(n, a);
            if (!status) return status;
            for (Attribute* c : a->children) {
                status = (*this)(c);
                if (!status) return status;
            }
            return Status::kSuccess;
        }
    };
    Status status = Pull{*this, plug.node}(plug.attribute);
    if (!status) return failureResult(plug);
    if (value) *value = valueOf(plug.node, plug.attribute);
    return Result::ok();
}

}  // namespace host

// ---- the cheap numeric paths ----

namespace host {

Result Session::setDouble(PlugRef plug, double value) {
    if (!plug) return Result::fail(Status::kInvalidParameter, "setDouble on a null plug");
    Node* n = plug.node;
    Attribute* a = plug.attribute;
    Slot& slot = n->slot(a);
    // A writable, unconnected number within its limits and its type's
    // range, stored as setValue would store it; anything else (refusals, clamping and their messages)
    // goes the whole way.
    if (a->isNumeric() && a->writable && !slot.fed && value >= a->plainLo && value <= a->plainHi) {
        if (slot.dirty) {
            slot.dirty = false;
            state_->cleaned(n, a);
        }
        slot.number = a->convert(value);
        state_->propagate(n, a, true);
        return Result{};
    }
    return state_->setValue(plug, Value::real(value));
}

Result Session::getDouble(PlugRef plug, double* value) {
    if (!plug) return Result::fail(Status::kInvalidParameter, "getDouble on a null plug");
    if (!plug.attribute->isNumeric())
        return Result::fail(Status::kInvalidParameter,
                            state_->plugName(plug.node, plug.attribute) + " does not hold a number");
    SessionState& s = *state_;
    s.failure = Failure{};
    Status status = s.pull(plug.node, plug.attribute);
    if (!status) return s.failureResult(plug);
    if (value) *value = plug.node->slot(plug.attribute).number;
    return Result{};
}

}  // namespace host
