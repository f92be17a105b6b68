// The engine's order of nodes for connections, driven directly: a connection
// against it moves the nodes between its ends, a loop of nodes without a plug
// cycle loses it, and it is found again once enough connections are broken.
#include "engine/ConnectionOrder.h"

#include <gtest/gtest.h>

namespace {

using Verdict = host::ConnectionOrder::Verdict;

// A type of three attributes: in (0) affecting out (1), and side (2),
// affecting nothing.
class ThreeAttributeType {
public:
    ThreeAttributeType() {
        for (unsigned i = 0; i < 3; ++i) {
            auto* a = new host::Attribute;
            a->retain();
            a->type = &type;
            a->index = i;
            type.attributes.push_back(a);
        }
        for (host::Attribute* a : type.attributes) a->graph.family = {a};
        type.attributes[kIn]->graph.hops = {type.attributes[kOut]};
        host::prepareOrder(type);
    }
    static constexpr unsigned kIn = 0, kOut = 1, kSide = 2;
    host::NodeType type;
};

// A type of one attribute, affecting nothing.
class OneAttributeType {
public:
    OneAttributeType() {
        auto* a = new host::Attribute;
        a->retain();
        a->type = &type;
        a->index = 0;
        type.attributes.push_back(a);
        a->graph.family = {a};
        host::prepareOrder(type);
    }
    host::NodeType type;
};

TEST(ConnectionOrderTest, AConnectionAgainstTheOrderMovesWhatLiesBetweenItsEnds) {
    ThreeAttributeType t;
    const unsigned in = ThreeAttributeType::kIn, out = ThreeAttributeType::kOut;
    host::ConnectionOrder order;
    const std::uint32_t a = order.add(&t.type), b = order.add(&t.type), c = order.add(&t.type);
    EXPECT_EQ(order.check(a, out, b, in), Verdict::acyclic);
    order.link(a, out, b, in);
    order.follow(a, b);
    EXPECT_EQ(order.check(b, out, a, in), Verdict::cycle);
    // c, last in the order, feeds a: c must come first now.
    EXPECT_EQ(order.check(c, out, a, in), Verdict::acyclic);
    order.link(c, out, a, in);
    order.follow(c, a);
    EXPECT_TRUE(order.ordered());
    // Closing c -> a -> b -> c, which now goes against the order, and so is searched.
    EXPECT_EQ(order.check(b, out, c, in), Verdict::cycle);
    // A node into itself: in feeds out, so out back into in is a cycle, side is not.
    EXPECT_EQ(order.check(b, out, b, in), Verdict::cycle);
    EXPECT_EQ(order.check(b, out, b, ThreeAttributeType::kSide), Verdict::acyclic);
}

TEST(ConnectionOrderTest, ALoopOfNodesWithoutAPlugCycleLosesTheOrderUntilItIsBroken) {
    ThreeAttributeType t;
    const unsigned in = ThreeAttributeType::kIn, out = ThreeAttributeType::kOut, side = ThreeAttributeType::kSide;
    host::ConnectionOrder order;
    const std::uint32_t a = order.add(&t.type), b = order.add(&t.type), c = order.add(&t.type);
    order.link(a, out, b, in);
    order.follow(a, b);
    // b back into a's side: no plug's change comes round, but the nodes do.
    EXPECT_EQ(order.check(b, out, a, side), Verdict::acyclic);
    order.link(b, out, a, side);
    order.follow(b, a);
    EXPECT_FALSE(order.ordered());
    EXPECT_EQ(order.check(b, out, c, in), Verdict::unknown);
    // One connection broken among three nodes is enough to try again.
    order.unlink(b, out, a, side);
    EXPECT_EQ(order.check(b, out, a, in), Verdict::cycle);
    EXPECT_TRUE(order.ordered());
    // Removing a node takes its connections with it.
    order.remove(b);
    EXPECT_EQ(order.check(c, out, a, in), Verdict::acyclic);
}

// A freed number taken by a node of more attributes gets cycle marks of its
// own: sharing another node's, the search would take a plug of one for a
// plug of the other already seen.
TEST(ConnectionOrderTest, AFreedNumberTakenByALargerTypeGetsMarksOfItsOwn) {
    OneAttributeType small;
    ThreeAttributeType t;
    const unsigned in = ThreeAttributeType::kIn, out = ThreeAttributeType::kOut;
    host::ConnectionOrder order;
    const std::uint32_t x = order.add(&small.type), a = order.add(&t.type);
    order.remove(x);
    const std::uint32_t c = order.add(&t.type);
    EXPECT_EQ(c, x) << "the freed number is taken again";
    order.link(c, out, a, in);
    order.follow(c, a);
    EXPECT_EQ(order.check(a, out, c, in), Verdict::cycle);
}

}  // namespace
