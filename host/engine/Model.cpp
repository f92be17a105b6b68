// The model types' out-of-line parts: destructors and an attribute's type.
#include "Attribute.h"
#include "Layer.h"
#include "Node.h"
#include "NodeType.h"
#include "Object.h"

namespace host {

// Teardown of the model's objects, and the mapping from an attribute's stored kind to its public
// type. Owners cut the back pointers of what they hold before releasing it, so an attribute that
// lives on does not point at a destroyed parent or node type.
Object::~Object() = default;

Attribute::~Attribute() {
    for (Attribute* c : children) {
        c->parent = nullptr;
        c->release();
    }
}

// Booleans and characters count as integral; the numeric type alone is not enough, as fn must be
// numeric too.
bool Attribute::isIntegral() const {
    switch (numericType) {
    case PT_NUMERIC_BOOLEAN:
    case PT_NUMERIC_BYTE:
    case PT_NUMERIC_CHAR:
    case PT_NUMERIC_SHORT:
    case PT_NUMERIC_LONG: return fn == Fn::numeric;
    default: return false;
    }
}

AttributeType Attribute::attributeType() const {
    // Compound and typed are settled first, so numericType is not consulted for them.
    if (fn == Fn::compound) return AttributeType::compound;
    if (fn == Fn::typed) return AttributeType::string;
    switch (numericType) {
    case PT_NUMERIC_BOOLEAN: return AttributeType::boolean;
    case PT_NUMERIC_BYTE: return AttributeType::byte;
    case PT_NUMERIC_CHAR: return AttributeType::character;
    case PT_NUMERIC_SHORT: return AttributeType::shortInt;
    case PT_NUMERIC_LONG: return AttributeType::longInt;
    case PT_NUMERIC_FLOAT: return AttributeType::singleFloat;
    case PT_NUMERIC_DOUBLE: return AttributeType::doubleFloat;
    default: return AttributeType::otherNumeric;
    }
}

std::string Attribute::typeName() const { return toString(attributeType()); }

NodeType::~NodeType() {
    for (Attribute* a : attributes) {
        a->type = nullptr;
        // Index, affects and graph go back to their empty state along with the type.
        a->index = 0;
        a->affects.clear();
        a->graph.clear();
        a->affectedBySomething = false;
        a->computed = false;
        a->release();
    }
}

Node::~Node() {
    // Without the layer nothing can destroy the module's object: it is left.
    if (impl && gLayer) gLayer->destroy(impl);
}

}  // namespace host
