#pragma once
// A node: the module's object, a value slot per attribute, and its connections.
#include <host/Types.h>

#include "Attribute.h"
#include "Engine.h"
#include "Text.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace host {

class NodeType;

// One attribute's value on one node. Its value part is what a data handle
// reads in place.
struct Slot : pt_value {
    Slot() : pt_value{0, {nullptr, 0}} {}
    Slot(const Slot& other) : pt_value(other), dirty(other.dirty), fed(other.fed) { text::retain(text); }
    Slot& operator=(const Slot&) = delete;
    ~Slot() { text::release(text); }
    bool dirty = false;
    bool busy = false;          // its compute is running
    bool fed = false;           // has a source, directly or through a parent: sourceOf is worth asking
    std::uint8_t logged = 0;    // nesting depth of the running compute that has it in the undo log
    std::uint32_t visit = 0;    // propagation / cycle-search marks
    std::uint32_t pulled = 0;   // marks of a pull's walk upstream (SessionState::pull)
    // On a connection's destination: the session's spread mark while
    // everything this destination feeds is out of date (SessionState::propagate).
    std::uint32_t spread = 0;
};

class Node {
public:
    ~Node();
    std::string name;
    NodeType* type = nullptr;
    void* impl = nullptr;  // the module's object, reached through the layer
    std::vector<Slot> slots;
    std::vector<PlugRef> sources;                     // incoming connection per attribute
    std::vector<std::vector<PlugRef>> destinations;   // outgoing connections per attribute
    std::size_t outgoing = 0;                          // of all attributes together
    std::size_t incoming = 0;                          // connections into its attributes
    std::uint32_t number = 0;                          // in the session's ConnectionOrder
    std::list<std::unique_ptr<Node>>::iterator position;  // in the session's list
    Slot& slot(const Attribute* a) { return slots[a->index]; }
    static Node* from(const pt_node* node) { return const_cast<Node*>(reinterpret_cast<const Node*>(node)); }
    pt_node* handle() { return reinterpret_cast<pt_node*>(this); }
};

}  // namespace host
