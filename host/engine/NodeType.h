#pragma once
// A registered node type: its attributes in slot order, found by name.
#include "Attribute.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

struct PluginRecord;

// What the connection order's search (ConnectionOrder) reads of a type, as
// bit sets over its attributes' indices, `words` 64-bit words each, worked
// out once at registration (prepareOrder): for each attribute, where a
// change entering a node there goes inside it (what the attribute affects,
// on and on: the cycle search's hops, closed), whose connections it leaves
// by (the family of each of those), and its own family.
struct OrderTable {
    unsigned words = 0;
    std::vector<std::uint64_t> within, exits, family;
    const std::uint64_t* bits(const std::vector<std::uint64_t>& set, unsigned attribute) const {
        return set.data() + static_cast<std::size_t>(attribute) * words;
    }
    static bool has(const std::uint64_t* set, unsigned i) { return (set[i >> 6] >> (i & 63)) & 1; }
};

class NodeType {
public:
    ~NodeType();
    std::string name;
    unsigned id = 0;
    void* creator = nullptr;  // the module's, called through the layer
    PluginRecord* plugin = nullptr;
    std::vector<Attribute*> attributes;  // counted, in the order they were added
    std::unordered_map<std::string, Attribute*> byName;  // long and short names
    unsigned nodeCount = 0;
    unsigned nextSuffix = 1;
    OrderTable order;

    Attribute* attribute(unsigned i) const { return attributes[i]; }
    Attribute* find(const std::string& name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }
};

}  // namespace host
