#pragma once
// A registered node type: its attributes in slot order, found by name.
#include "Attribute.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace host {

struct PluginRecord;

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

    Attribute* attribute(unsigned i) const { return attributes[i]; }
    Attribute* find(const std::string& name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }
};

}  // namespace host
