// The connection order: nodes ranked so that connections go up the ranks, kept as they change, and the bounded cycle search.
#include "ConnectionOrder.h"

#include <algorithm>

namespace host {

// Ranks nodes so that connections climb from lower to higher ranks, and uses the ranks to tell
// cheaply whether a new connection would close a cycle. prepareOrder turns a type's family and
// hops lists, which must be filled first, into bit tables; add gives a node its slot and rank and
// points it at those tables. check searches only where the ranks leave doubt, link and unlink
// record connections, and follow repairs the ranks when a connection runs downward. Once the order
// is lost, check answers unknown until tryReorderAll finds one again.
void prepareOrder(NodeType& type) {
    OrderTable& t = type.order;
    const std::size_t count = type.attributes.size();
    // One bit for each attribute, rounded up to whole words: 65 attributes take 2 words. Row `a`
    // starts at a * words, and attribute 70 is bit 6 of its word 1.
    t.words = static_cast<unsigned>((count + 63) / 64);
    const std::size_t size = count * t.words;
    t.within.assign(size, 0);
    t.exits.assign(size, 0);
    t.family.assign(size, 0);
    auto set = [&](std::vector<std::uint64_t>& bits, std::size_t a, unsigned i) {
        bits[a * t.words + (i >> 6)] |= std::uint64_t{1} << (i & 63);
    };
    std::vector<unsigned> pending;
    for (std::size_t a = 0; a < count; ++a)
        for (const Attribute* c : type.attribute(static_cast<unsigned>(a))->graph.family) set(t.family, a, c->index);
    for (std::size_t a = 0; a < count; ++a) {
        // What a change entering at `a` reaches inside the node: the cycle
        // search's hops, followed to their end.
        pending.assign(1, static_cast<unsigned>(a));
        set(t.within, a, static_cast<unsigned>(a));
        while (!pending.empty()) {
            const unsigned x = pending.back();
            pending.pop_back();
            for (const Attribute* o : type.attribute(x)->graph.hops) {
                if (OrderTable::has(t.bits(t.within, static_cast<unsigned>(a)), o->index)) continue;
                set(t.within, a, o->index);
                pending.push_back(o->index);
            }
        }
        // exits joins the family rows of everything within reach, giving the attributes whose
        // outgoing connections carry the change on. It needs the finished family table and this
        // row's finished within.
        for (unsigned x = 0; x < count; ++x) {
            if (!OrderTable::has(t.bits(t.within, static_cast<unsigned>(a)), x)) continue;
            for (unsigned w = 0; w < t.words; ++w) t.exits[a * t.words + w] |= t.family[x * t.words + w];
        }
    }
}

// A fresh stamp makes older marks stale without clearing the arrays. When the counter wraps to 0
// they are cleared, or marks left from the earlier round could match again; 0 is kept to mean not
// seen.
std::uint32_t ConnectionOrder::nextGeneration() {
    if (++generation_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        std::fill(plugSeen_.begin(), plugSeen_.end(), 0);
        generation_ = 1;
    }
    return generation_;
}

std::uint32_t ConnectionOrder::add(const NodeType* type) {
    const auto count = static_cast<std::uint32_t>(type->attributes.size());
    std::uint32_t node;
    if (!free_.empty()) {
        node = free_.back();
        // A reused slot keeps its run of plug marks if that is long enough: room for 4 serves 3
        // attributes, while 6 need a new run at the end. The slot leaves free_ only afterwards, so
        // a failed resize does not lose it.
        if (plugRoom_[node] < count) {
            plugSeen_.resize(plugSeen_.size() + count, 0);  // the old run is left unused
            plugBase_[node] = static_cast<std::uint32_t>(plugSeen_.size() - count);
            plugRoom_[node] = count;
        }
        free_.pop_back();
    } else {
        node = static_cast<std::uint32_t>(rank_.size());
        // Each grown first (by doubling), so that running out of memory
        // leaves them all as they were.
        auto room = [](auto& v, std::size_t size) {
            if (v.capacity() < size) v.reserve(std::max(size, 2 * v.capacity()));
        };
        room(plugSeen_, plugSeen_.size() + count);
        room(plugBase_, node + std::size_t{1});
        room(plugRoom_, node + std::size_t{1});
        room(seen_, node + std::size_t{1});
        room(rank_, node + std::size_t{1});
        room(table_, node + std::size_t{1});
        room(out_, node + std::size_t{1});
        room(in_, node + std::size_t{1});
        plugSeen_.resize(plugSeen_.size() + count, 0);
        plugBase_.push_back(static_cast<std::uint32_t>(plugSeen_.size() - count));
        plugRoom_.push_back(count);
        seen_.push_back(0);
        rank_.push_back(0);
        table_.push_back(nullptr);
        out_.emplace_back();
        in_.emplace_back();
    }
    rank_[node] = nextRank_++;
    table_[node] = &type->order;
    ++live_;
    return node;
}

void ConnectionOrder::remove(std::uint32_t node) {
    for (const Link& l : out_[node]) {
        if (l.to == node) continue;
        auto& back = in_[l.to];
        auto b = std::find(back.begin(), back.end(), node);
        if (b != back.end()) back.erase(b);
    }
    for (std::uint32_t from : in_[node]) {
        auto& links = out_[from];
        links.erase(std::remove_if(links.begin(), links.end(), [&](const Link& l) { return l.to == node; }),
                    links.end());
    }
    out_[node].clear();
    in_[node].clear();
    table_[node] = nullptr;
    free_.push_back(node);
    --live_;
}

ConnectionOrder::Verdict ConnectionOrder::check(std::uint32_t from, unsigned fromAttribute, std::uint32_t to,
                                                unsigned toAttribute) {
    // Ordering afresh walks every node, so it waits until the connections broken reach a quarter
    // of the live nodes: 25 for 100.
    if (!ordered_ && brokenSinceLost_ * 4 >= live_) tryReorderAll();
    if (!ordered_) return Verdict::unknown;
    if (from != to && rank_[from] < rank_[to]) return Verdict::acyclic;
    // From the destination onward, through the nodes ranked up to the
    // source: a way back to the source passes no other.
    const std::uint64_t bound = rank_[from];
    const std::uint32_t generation = nextGeneration();
    plugs_.clear();
    plugs_.emplace_back(to, toAttribute);
    plugSeen_[plugBase_[to] + toAttribute] = generation;
    const OrderTable& source = *table_[from];
    const std::uint64_t* family = source.bits(source.family, fromAttribute);
    while (!plugs_.empty()) {
        const auto [n, a] = plugs_.back();
        plugs_.pop_back();
        const OrderTable& t = *table_[n];
        // A cycle needs the change to reach the source attribute's family; arriving elsewhere in
        // the source node is not enough, and the search goes on from there.
        if (n == from) {
            const std::uint64_t* within = t.bits(t.within, a);
            for (unsigned w = 0; w < t.words; ++w)
                if (within[w] & family[w]) return Verdict::cycle;
        }
        const std::uint64_t* exits = t.bits(t.exits, a);
        for (const Link& l : out_[n]) {
            if (!OrderTable::has(exits, l.fromAttribute) || rank_[l.to] > bound) continue;
            std::uint32_t& seen = plugSeen_[l.toPlug];
            if (seen == generation) continue;
            seen = generation;
            plugs_.emplace_back(l.to, l.toAttribute);
        }
    }
    return Verdict::acyclic;
}

// Records the connection at both ends or at neither. The mark's place is worked out once, since
// plugBase_ stays put while a node is live. A node's connection to itself is kept in out_ only.
void ConnectionOrder::link(std::uint32_t from, unsigned fromAttribute, std::uint32_t to, unsigned toAttribute) {
    out_[from].push_back(Link{fromAttribute, to, toAttribute, plugBase_[to] + toAttribute});
    if (from == to) return;
    try {
        in_[to].push_back(from);
    } catch (...) {
        out_[from].pop_back();
        throw;
    }
}

// in_ holds one entry for each connection, so with two between the same nodes only one goes. The
// order within the lists does not matter, so the last entry can fill the gap.
void ConnectionOrder::unlink(std::uint32_t from, unsigned fromAttribute, std::uint32_t to,
                             unsigned toAttribute) noexcept {
    auto& links = out_[from];
    for (auto l = links.begin(); l != links.end(); ++l) {
        if (l->fromAttribute != fromAttribute || l->to != to || l->toAttribute != toAttribute) continue;
        *l = links.back();
        links.pop_back();
        break;
    }
    if (from != to) {
        auto& back = in_[to];
        auto b = std::find(back.begin(), back.end(), from);
        if (b != back.end()) {
            *b = back.back();
            back.pop_back();
        }
    }
    if (!ordered_) ++brokenSinceLost_;
}

void ConnectionOrder::follow(std::uint32_t from, std::uint32_t to) noexcept {
    if (!ordered_ || from == to || rank_[from] < rank_[to]) return;
    try {
        reorder(from, to);
    } catch (...) {
        // Out of memory half way: no rank can be trusted.
        ordered_ = false;
        brokenSinceLost_ = 0;
    }
}

// The nodes ranked between the two ends that the destination reaches
// (ahead) and that reach the source (behind) change places: behind first,
// then ahead, each keeping its own order, in the ranks the two held.
void ConnectionOrder::reorder(std::uint32_t from, std::uint32_t to) {
    // Say the destination A has rank 2 and feeds C at 3, while D at 4 feeds the source B at 5.
    // Ahead is A and C, behind is D and B; dealing out 2 to 5 again gives D 2, B 3, A 4 and C 5,
    // so B stands below A and the older connections still climb.
    const std::uint64_t low = rank_[to], high = rank_[from];
    const std::uint32_t forward = nextGeneration();
    ahead_.clear();
    stack_.assign(1, to);
    seen_[to] = forward;
    while (!stack_.empty()) {
        const std::uint32_t n = stack_.back();
        stack_.pop_back();
        ahead_.push_back(n);
        for (const Link& l : out_[n]) {
            const std::uint32_t m = l.to;
            if (m == n || seen_[m] == forward || rank_[m] > high) continue;
            // Nodes reach the source where no plug's change does: no order holds.
            if (m == from) {
                // Two nodes can feed each other through attributes that do not affect one another:
                // that is no cycle for check, yet no ranking of whole nodes fits it.
                ordered_ = false;
                brokenSinceLost_ = 0;
                return;
            }
            seen_[m] = forward;
            stack_.push_back(m);
        }
    }
    const std::uint32_t backward = nextGeneration();
    behind_.clear();
    stack_.assign(1, from);
    seen_[from] = backward;
    while (!stack_.empty()) {
        const std::uint32_t n = stack_.back();
        stack_.pop_back();
        behind_.push_back(n);
        for (std::uint32_t m : in_[n]) {
            if (seen_[m] == backward || rank_[m] < low) continue;
            seen_[m] = backward;
            stack_.push_back(m);
        }
    }
    auto byRank = [&](std::uint32_t a, std::uint32_t b) { return rank_[a] < rank_[b]; };
    std::sort(ahead_.begin(), ahead_.end(), byRank);
    std::sort(behind_.begin(), behind_.end(), byRank);
    ranks_.clear();
    for (std::uint32_t n : behind_) ranks_.push_back(rank_[n]);
    for (std::uint32_t n : ahead_) ranks_.push_back(rank_[n]);
    std::sort(ranks_.begin(), ranks_.end());
    std::size_t i = 0;
    for (std::uint32_t n : behind_) rank_[n] = ranks_[i++];
    for (std::uint32_t n : ahead_) rank_[n] = ranks_[i++];
}

// Kahn's way over every node: those with nothing left coming in ranked first.
void ConnectionOrder::tryReorderAll() noexcept {
    brokenSinceLost_ = 0;
    try {
        std::vector<std::uint32_t> incoming(rank_.size(), 0), ready, order;
        order.reserve(live_);
        for (std::uint32_t n = 0; n < rank_.size(); ++n) {
            if (!table_[n]) continue;
            // in_ leaves out a node's connections to itself, as the loop below does, and parallel
            // connections are counted and taken off one by one, so a count reaches 0 just when the
            // last source is placed.
            incoming[n] = static_cast<std::uint32_t>(in_[n].size());
            if (incoming[n] == 0) ready.push_back(n);
        }
        while (!ready.empty()) {
            const std::uint32_t n = ready.back();
            ready.pop_back();
            order.push_back(n);
            for (const Link& l : out_[n])
                if (l.to != n && --incoming[l.to] == 0) ready.push_back(l.to);
        }
        if (order.size() != live_) return;  // still round in a loop
        // Ranks change only once the order is whole. They continue from nextRank_, so a node added
        // later still ranks last.
        for (std::uint32_t n : order) rank_[n] = nextRank_++;
        ordered_ = true;
    } catch (...) {
        // Tried again after as many more connections are broken.
    }
}

}  // namespace host
