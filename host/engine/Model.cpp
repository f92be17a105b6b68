// The model types' out-of-line parts: destructors and an attribute's type.
#include "Attribute.h"
#include "Layer.h"
#include "Node.h"
#include "NodeType.h"
#include "Object.h"

namespace host {

Object::~Object() = default;

Attribute::~Attribute() {
    for (Attribute* c : children) {
        c->parent = nullptr;
        c->release();
    }
}

bool Attribute::isIntegral() const {
    switch (numericType) {
    case numeric::boolean:
    case numeric::byte:
    case numeric::character:
    case numeric::shortInt:
    case numeric::longInt: return fn == Fn::numeric;
    default: return false;
    }
}

AttributeType Attribute::attributeType() const {
    if (fn == Fn::compound) return AttributeType::compound;
    if (fn == Fn::typed) return AttributeType::string;
    switch (numericType) {
    case numeric::boolean: return AttributeType::boolean;
    case numeric::byte: return AttributeType::byte;
    case numeric::character: return AttributeType::character;
    case numeric::shortInt: return AttributeType::shortInt;
    case numeric::longInt: return AttributeType::longInt;
    case numeric::single: return AttributeType::singleFloat;
    case numeric::real: return AttributeType::doubleFloat;
    default: return AttributeType::otherNumeric;
    }
}

std::string Attribute::typeName() const { return toString(attributeType()); }

NodeType::~NodeType() {
    for (Attribute* a : attributes) {
        a->type = nullptr;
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
