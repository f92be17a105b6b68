#pragma once
// The session's nodes in an order every connection between two of them follows, and the cycle search it bounds.
#include "NodeType.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace host {

// Nodes are numbered, and each has a rank; while every connection between
// two nodes goes from a lower rank to a higher one (connections of a node
// into itself aside), a way back from a connection's destination to its
// source can only pass nodes ranked between the two. So a connection that
// follows the ranks is taken without a search, and one against them is
// searched for a cycle among the nodes between its ends only, over flat
// arrays indexed by node number. A connection taken against the ranks moves
// the nodes between its ends that it reaches or that reach it, and no
// others, so that it follows them (an incremental topological order, after
// Pearce and Kelly). Where the nodes' connections come round in a loop that
// no plug's change follows (allowed: the cycle check is of plugs), no rank
// can be kept: the order is then lost and the caller searches as it would
// without one, until enough connections have been broken for a fresh order
// to be worth trying.
class ConnectionOrder {
public:
    enum class Verdict { acyclic, cycle, unknown };

    // A new node's number, ranked after every other node.
    std::uint32_t add(const NodeType* type);
    // Forgets a node; any connection still recorded of it goes with it.
    void remove(std::uint32_t node);
    // Whether connecting `fromAttribute` of node `from` to `toAttribute` of
    // `to` would make a change of the destination come back to the source's
    // family; unknown while the order is lost.
    Verdict check(std::uint32_t from, unsigned fromAttribute, std::uint32_t to, unsigned toAttribute);
    // A connection made: recorded, or nothing changed when memory runs out.
    void link(std::uint32_t from, unsigned fromAttribute, std::uint32_t to, unsigned toAttribute);
    // After link, for a connection check found acyclic: the ranks moved so
    // that it follows them, or the order lost.
    void follow(std::uint32_t from, std::uint32_t to) noexcept;
    void unlink(std::uint32_t from, unsigned fromAttribute, std::uint32_t to, unsigned toAttribute) noexcept;
    bool ordered() const { return ordered_; }

private:
    struct Link {
        std::uint32_t fromAttribute, to, toAttribute;
        std::uint32_t toPlug;  // the destination's place in plugSeen_
    };
    std::uint32_t nextGeneration();
    void reorder(std::uint32_t from, std::uint32_t to);
    // While the order is lost: a fresh one, if the connections allow it.
    void tryReorderAll() noexcept;

    std::vector<std::uint64_t> rank_;
    std::vector<const OrderTable*> table_;         // null for a free number
    std::vector<std::vector<Link>> out_;           // a node's connections to others and to itself
    std::vector<std::vector<std::uint32_t>> in_;   // the nodes connected into it, once a connection
    std::vector<std::uint32_t> seen_;              // the node searches' marks
    std::vector<std::uint32_t> plugBase_, plugRoom_;  // each node's run of plugSeen_
    std::vector<std::uint32_t> plugSeen_;          // the cycle search's marks, a plug each
    std::vector<std::uint32_t> free_;
    std::uint64_t nextRank_ = 0;
    std::uint32_t generation_ = 0;
    std::size_t live_ = 0;
    bool ordered_ = true;
    std::size_t brokenSinceLost_ = 0;
    // Scratch of the searches, kept so that they do not allocate.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> plugs_;
    std::vector<std::uint32_t> ahead_, behind_, stack_;
    std::vector<std::uint64_t> ranks_;
};

// Fills a registered type's OrderTable from its attributes' graphs
// (after prepareReach).
void prepareOrder(NodeType& type);

}  // namespace host
