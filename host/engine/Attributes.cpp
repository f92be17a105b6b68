// Attributes through the C boundary: what the attribute function sets and a
// node type's initialiser ask of the engine. Each call acts on the attribute
// it is given; which one a function set holds is the layer's business.
#include <algorithm>
#include <memory>
#include <new>

#include "Engine.h"
#include "JournalPrivate.h"
#include "SessionState.h"
#include "StatusOut.h"

using host::Attribute;
using host::setStatus;
using host::Status;

namespace {

// Creates attributes for C callers, reads and changes them, and places them in the node type being
// set up. An attribute starts in pt_attribute_create with a reference for the caller, takes its
// flags, limits and children, then enters the type through pt_add_attribute; only after that can
// pt_attribute_affects relate it to others of the type. The calls that create or change attributes
// write to the journal, then consult fault injection, and only then check the attributes they were
// given, so a call refused for a bad attribute still leaves its line.
const char* nameOf(const Attribute* a) { return a ? a->longName.c_str() : "(none)"; }

bool isScalarNumeric(pt_attribute_type type) {
    switch (type) {
    case PT_NUMERIC_BOOLEAN:
    case PT_NUMERIC_BYTE:
    case PT_NUMERIC_CHAR:
    case PT_NUMERIC_SHORT:
    case PT_NUMERIC_LONG:
    case PT_NUMERIC_FLOAT:
    case PT_NUMERIC_DOUBLE: return true;
    default: return false;
    }
}

void unimplemented(const char* what) {
    if (host::SessionState* state = host::currentState()) state->unimplemented(what);
}

const char* flagOp(pt_attribute_flag flag) {
    switch (flag) {
    case PT_FLAG_KEYABLE: return "setKeyable";
    case PT_FLAG_WRITABLE: return "setWritable";
    case PT_FLAG_READABLE: return "setReadable";
    case PT_FLAG_STORABLE: return "setStorable";
    case PT_FLAG_USED_AS_COLOR: return "setUsedAsColor";
    case PT_FLAG_MIN: return "setMin";
    case PT_FLAG_MAX: return "setMax";
    default: return nullptr;
    }
}

// Finding `a` itself under one of its names is no clash; only another attribute of the type is.
bool nameTaken(const host::NodeType& type, const Attribute& a) {
    for (const std::string& n : {a.longName, a.shortName}) {
        Attribute* other = type.find(n);
        if (other && other != &a) return true;
    }
    return false;
}

// Puts `a` and then its descendants into the type, depth first, and slot indices follow that
// order: a compound with two children added to an empty type takes 0, and its children 1 and 2.
Status addToType(host::SessionState& state, host::NodeType& type, Attribute& a) {
    // Being in this type already counts as success, so a child added before its compound is passed
    // over when the compound's children are walked. An attribute has room for one type and one
    // slot index, so belonging to another type is refused.
    if (a.type == &type) return Status::kSuccess;
    if (a.type) return Status::kInvalidParameter;
    if (nameTaken(type, a)) {
        state.say(host::MessageKind::error,
                  "cannot add attribute '" + a.longName + "' to node type '" + type.name + "': the name is taken",
                  Status::kInvalidParameter);
        return Status::kInvalidParameter;
    }
    // Listed first: out of memory, the attribute is left out whole.
    type.attributes.push_back(&a);
    // The type's list holds a counted reference, so the attribute stays when the initialiser
    // releases its own.
    a.retain();
    a.type = &type;
    a.index = static_cast<unsigned>(type.attributes.size() - 1);
    type.byName[a.longName] = &a;
    type.byName[a.shortName] = &a;
    // Adding a compound adds its children, as they are part of it.
    for (unsigned i = 0; i < a.children.size(); ++i) {
        Status status = addToType(state, type, *a.child(i));
        if (!status) return status;
    }
    return Status::kSuccess;
}

}  // namespace

extern "C" {

void pt_object_retain(pt_object* object) {
    if (object) host::Object::from(object)->retain();
}

void pt_object_release(pt_object* object) {
    if (object) host::Object::from(object)->release();
}

pt_object_type pt_object_kind(const pt_object* object) {
    if (!object) return 0;
    return host::Object::from(object)->kind() == host::Object::Kind::attribute ? PT_OBJECT_ATTRIBUTE
                                                                                : PT_OBJECT_PLUGIN;
}

// On success the caller holds a reference, to be given back with pt_object_release. On failure the
// result is null and the status tells why: an empty name or unknown function set is
// PT_INVALID_PARAMETER, a kind of attribute this host lacks is PT_NOT_IMPLEMENTED.
pt_object* pt_attribute_create(pt_attribute_fn fn, const char* longName, const char* shortName, pt_attribute_type type,
                               double defaultValue, int hasDefaultData, pt_status* status) {
    try {
        const char* l = longName ? longName : "";
        const char* s = shortName ? shortName : "";
        if (host::journal::on()) {
            std::string line;
            switch (fn) {
            case PT_NUMERIC:
                line = std::string("create numeric ") + l + " " + s + " " + std::to_string(type) + " " +
                       host::formatNumber(defaultValue);
                break;
            case PT_TYPED: line = std::string("create typed ") + l + " " + s + " " + std::to_string(type); break;
            default: line = std::string("create compound ") + l + " " + s; break;
            }
            host::journal::write(line);
        }
        Status injected;
        if (host::journal::fault("create", &injected)) {
            setStatus(status, injected.statusCode());
            return nullptr;
        }
        if (*l == '\0' || *s == '\0' || fn < PT_NUMERIC || fn > PT_COMPOUND) {
            setStatus(status, PT_INVALID_PARAMETER);
            return nullptr;
        }
        if (fn == PT_NUMERIC && !isScalarNumeric(type)) {
            unimplemented("MFnNumericAttribute::create with a multi-component type");
            setStatus(status, PT_NOT_IMPLEMENTED);
            return nullptr;
        }
        if (fn == PT_TYPED && type != PT_DATA_STRING) {
            unimplemented("MFnTypedAttribute::create with a data type other than kString");
            setStatus(status, PT_NOT_IMPLEMENTED);
            return nullptr;
        }
        if (fn == PT_TYPED && hasDefaultData) {
            // No data objects exist in this host, so nothing could be a default.
            unimplemented("MFnTypedAttribute::create with default data");
            setStatus(status, PT_NOT_IMPLEMENTED);
            return nullptr;
        }
        // Owned until it is whole, so that running out of memory on the way leaks nothing.
        std::unique_ptr<Attribute> owned(new Attribute);
        Attribute* a = owned.get();
        a->longName = l;
        a->shortName = s;
        a->fn = fn == PT_NUMERIC ? Attribute::Fn::numeric : fn == PT_TYPED ? Attribute::Fn::typed : Attribute::Fn::compound;
        if (fn == PT_NUMERIC) {
            a->numericType = type;
            // The default is kept as the type would hold it: 40000 for a short becomes 32767, and
            // 2.7 for a long becomes 2. numericType is set first because convert and
            // refreshPlainRange both read it.
            a->defaultValue = a->convert(defaultValue);
            a->refreshPlainRange();
        } else if (fn == PT_TYPED) {
            a->dataType = type;
        }
        owned.release();
        a->retain();
        setStatus(status, PT_SUCCESS);
        return a->handle();
    } catch (...) {
        setStatus(status, PT_INSUFFICIENT_MEMORY);
        return nullptr;
    }
}

// For a flag, a nonzero value means on. A limit is kept exactly as given, not converted to the
// attribute's type.
pt_status pt_attribute_set(pt_object* attribute, pt_attribute_flag flag, double value) {
    try {
        Attribute* a = Attribute::from(attribute);
        const char* op = flagOp(flag);
        if (!op) return PT_INVALID_PARAMETER;
        // A flag is journaled as 1 / 0, a limit as a number.
        if (host::journal::on()) host::journal::write(std::string(op) + " " + nameOf(a) + " " + host::formatNumber(value));
        Status injected;
        if (host::journal::fault(op, &injected)) return injected.statusCode();
        if (!a) return PT_INVALID_PARAMETER;
        const bool on = value != 0;
        switch (flag) {
        case PT_FLAG_KEYABLE: a->keyable = on; break;
        case PT_FLAG_WRITABLE: a->writable = on; break;
        case PT_FLAG_READABLE: a->readable = on; break;
        case PT_FLAG_STORABLE: a->storable = on; break;
        case PT_FLAG_USED_AS_COLOR: a->usedAsColor = on; break;
        case PT_FLAG_MIN:
            a->hasMin = true;
            a->minValue = value;
            // The plain range is derived from the limits and the type, so it has to be worked out
            // again here. A short with a minimum of -10 gets -10 to 32767; left stale, it would
            // still count values under the minimum as plain.
            a->refreshPlainRange();
            break;
        case PT_FLAG_MAX:
            a->hasMax = true;
            a->maxValue = value;
            a->refreshPlainRange();
            break;
        }
        return PT_SUCCESS;
    } catch (...) {
        return PT_INSUFFICIENT_MEMORY;
    }
}

pt_status pt_attribute_add_child(pt_object* parentObject, pt_object* childObject) {
    try {
        Attribute* parent = Attribute::from(parentObject);
        Attribute* c = Attribute::from(childObject);
        if (host::journal::on()) host::journal::write(std::string("addChild ") + nameOf(parent) + " " + nameOf(c));
        Status injected;
        if (host::journal::fault("addChild", &injected)) return injected.statusCode();
        if (!parent || !parent->isCompound() || !c || c == parent) return PT_INVALID_PARAMETER;
        // A child has one parent, and a type's attributes are fixed once it is registered.
        if (c->parent || parent->type || c->type) return PT_INVALID_PARAMETER;
        // Refuses a child that already stands above the parent. If A holds B, adding A to B finds
        // A on the way up from B; accepting it would close a ring that forFamily walks without
        // end.
        for (Attribute* up = parent->parent; up; up = up->parent)
            if (up == c) return PT_INVALID_PARAMETER;
        // The push can run out of memory, so it comes before the reference count and the parent
        // pointer change.
        parent->children.push_back(c);
        // The parent holds a reference to the child, while the child's pointer back is not
        // counted, which keeps the two from holding each other alive.
        c->retain();
        c->parent = parent;
        c->childIndex = static_cast<unsigned>(parent->children.size() - 1);
        return PT_SUCCESS;
    } catch (...) {
        return PT_INSUFFICIENT_MEMORY;
    }
}

// Works without the journal or fault injection. The names point into the attribute's own strings
// and the parent's handle is not retained, so they are good only while those objects live.
pt_status pt_attribute_describe(const pt_object* attribute, pt_attribute_info* info) {
    const Attribute* a = Attribute::from(attribute);
    if (!a || !info) return PT_INVALID_PARAMETER;
    info->fn = a->isNumeric() ? PT_NUMERIC : a->isString() ? PT_TYPED : PT_COMPOUND;
    info->type = a->isNumeric() ? a->numericType : a->dataType;
    info->long_name = a->longName.c_str();
    info->short_name = a->shortName.c_str();
    info->default_value = a->defaultValue;
    info->has_min = a->hasMin;
    info->has_max = a->hasMax;
    info->min_value = a->minValue;
    info->max_value = a->maxValue;
    info->keyable = a->keyable;
    info->writable = a->writable;
    info->readable = a->readable;
    info->storable = a->storable;
    info->used_as_color = a->usedAsColor;
    info->parent = a->parent ? a->parent->handle() : nullptr;
    info->children = static_cast<unsigned>(a->children.size());
    return PT_SUCCESS;
}

// The handle is borrowed: unlike pt_type_attribute, this adds no reference.
pt_object* pt_attribute_child(const pt_object* attribute, unsigned index) {
    const Attribute* a = Attribute::from(attribute);
    if (!a || index >= a->children.size()) return nullptr;
    return a->children[index]->handle();
}

// The attribute found comes with a reference the caller must release. No session, a null argument,
// an unknown type and an unknown name all give the same null.
pt_object* pt_type_attribute(const char* typeName, const char* name) {
    try {
        host::SessionState* state = host::currentState();
        host::NodeType* t = state && typeName ? state->typeNamed(typeName) : nullptr;
        Attribute* a = t && name ? t->find(name) : nullptr;
        if (!a) return nullptr;
        a->retain();
        return a->handle();
    } catch (...) {
        return nullptr;
    }
}

pt_status pt_add_attribute(const pt_object* attribute) {
    try {
        Attribute* a = Attribute::from(attribute);
        if (host::journal::on()) host::journal::write(std::string("addAttribute ") + nameOf(a));
        Status injected;
        if (host::journal::fault("addAttribute", &injected)) return injected.statusCode();
        host::SessionState* state = host::currentState();
        // An attribute can join a type only while that type is being initialised; at other times
        // the call fails before the attribute is checked.
        if (!state || !state->initialising()) return PT_FAILURE;
        if (!a) return PT_INVALID_PARAMETER;
        return addToType(*state, *state->initialising(), *a).statusCode();
    } catch (...) {
        return PT_INSUFFICIENT_MEMORY;
    }
}

// The relation is stored on the attribute that changes, in `affects`; the affected one is only
// marked as having some source.
pt_status pt_attribute_affects(const pt_object* whenChanges, const pt_object* isAffected) {
    try {
        Attribute* from = Attribute::from(whenChanges);
        Attribute* to = Attribute::from(isAffected);
        if (host::journal::on()) host::journal::write(std::string("attributeAffects ") + nameOf(from) + " " + nameOf(to));
        Status injected;
        if (host::journal::fault("attributeAffects", &injected)) return injected.statusCode();
        host::SessionState* state = host::currentState();
        if (!state || !state->initialising()) return PT_FAILURE;
        if (!from || !to || from == to) return PT_INVALID_PARAMETER;
        // Both must already belong to the type being set up.
        if (from->type != state->initialising() || to->type != state->initialising()) return PT_INVALID_PARAMETER;
        // A repeated pair succeeds without a second entry, so `affects` lists each output once.
        if (std::find(from->affects.begin(), from->affects.end(), to) == from->affects.end()) from->affects.push_back(to);
        to->affectedBySomething = true;
        return PT_SUCCESS;
    } catch (...) {
        return PT_INSUFFICIENT_MEMORY;
    }
}

}  // extern "C"
