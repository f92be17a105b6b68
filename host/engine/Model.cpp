// The model types' out-of-line parts: destructors and an attribute's type name.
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

std::string Attribute::typeName() const {
    if (fn == Fn::compound) return "compound";
    if (fn == Fn::typed) return "string";
    switch (numericType) {
    case numeric::boolean: return "bool";
    case numeric::byte: return "byte";
    case numeric::character: return "char";
    case numeric::shortInt: return "short";
    case numeric::longInt: return "long";
    case numeric::single: return "float";
    case numeric::real: return "double";
    default: return "numeric";
    }
}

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
