#pragma once
// An attribute: its definition as the function sets made it, and its place in its node type.
#include <host/Types.h>

#include "Engine.h"
#include "Object.h"

#include <limits>
#include <string>
#include <vector>

namespace host {

class NodeType;
class Attribute;

// What an attribute's node type makes of it: the lists dirty propagation,
// evaluation and the cycle search walk, worked out once when the type
// registers (prepareReach) and emptied when the type goes.
struct AttributeGraph {
    // Everything a change of this one reaches inside its node (its family,
    // what they affect, their families, ...), its own family first: the
    // type's part of dirty propagation, worked out once at registration.
    std::vector<Attribute*> reach;
    unsigned reachFamily = 0;            // how many of `reach` are its family
    // The slot indices of `reach` past the family, split into outputs (a
    // change always dirties them) and the rest (dirtied only when fed).
    std::vector<unsigned> reachOutputs, reachOthers;
    // The reverse of `reach` past the family: the attributes of its node
    // whose change reaches this one, what a compute of it may pull.
    std::vector<Attribute*> feeders;
    // The reverse of all of `reach`: the attributes of its node whose
    // change reaches this one, itself among them.
    std::vector<Attribute*> reachedBy;
    // The cycle search's steps (SessionState::wouldCycle): its family in
    // the type (itself, its children, its parents), what those affect, and
    // the reverse of that, the attributes whose family affects this one.
    std::vector<Attribute*> family, hops, hopsFrom;

    // Emptied, not freed: an attribute that outlives its type (a built-in
    // module's static handle) has the room for its next registration.
    void clear() {
        reach.clear();
        reachFamily = 0;
        reachOutputs.clear();
        reachOthers.clear();
        feeders.clear();
        reachedBy.clear();
        family.clear();
        hops.clear();
        hopsFrom.clear();
    }
};

class Attribute : public Object {
public:
    enum class Fn { numeric, typed, compound };
    Attribute() : Object(Kind::attribute) {}
    ~Attribute() override;

    static Attribute* from(const pt_object* object) {
        Object* o = Object::from(object);
        return o && o->kind() == Kind::attribute ? static_cast<Attribute*>(o) : nullptr;
    }

    std::string longName;
    std::string shortName;
    Fn fn = Fn::numeric;
    pt_attribute_type numericType = 0;  // PT_NUMERIC_*, for numeric attributes
    pt_attribute_type dataType = 0;     // PT_DATA_*, for typed attributes
    double defaultValue = 0;
    bool hasMin = false, hasMax = false;
    double minValue = 0, maxValue = 0;
    bool keyable = false, writable = true, readable = true, storable = true, usedAsColor = false;

    Attribute* parent = nullptr;        // not owning: the parent holds its children
    // Counted references, in child order.
    std::vector<Attribute*> children;
    unsigned childIndex = 0;         // position among the parent's children

    // Set while the attribute belongs to a registered node type.
    NodeType* type = nullptr;
    unsigned index = 0;                  // slot index in the type's nodes
    std::vector<Attribute*> affects;     // outputs a change of this one puts out of date
    bool affectedBySomething = false;
    bool computed = false;               // an output: computed, so it can be dirty
    AttributeGraph graph;                // filled by prepareReach, emptied with the type

    Attribute* child(unsigned i) const { return children[i]; }
    bool isString() const { return fn == Fn::typed; }
    bool isCompound() const { return fn == Fn::compound; }
    bool isNumeric() const { return fn == Fn::numeric; }
    bool isIntegral() const;
    AttributeType attributeType() const;
    // Its type's name, for messages.
    std::string typeName() const;
    // A number converted to what this attribute stores. Inline: every
    // store of a compute goes through it.
    double convert(double value) const {
        switch (numericType) {
        case PT_NUMERIC_BOOLEAN: return value != 0 ? 1 : 0;
        case PT_NUMERIC_BYTE: return clampTo<unsigned char>(value);
        case PT_NUMERIC_CHAR: return clampTo<signed char>(value);
        case PT_NUMERIC_SHORT: return clampTo<short>(value);
        case PT_NUMERIC_LONG: return clampTo<int>(value);
        case PT_NUMERIC_FLOAT: return static_cast<double>(static_cast<float>(value));
        default: return value;
        }
    }

    // Whether setAttr's `value` lies past what the type can hold (for an
    // integer type, a number whose whole part it cannot hold; for a float, a
    // finite number past its range: an infinity is a float too), and the
    // range in `lo` and `hi`.
    bool outsideTypeRange(double value, double* lo = nullptr, double* hi = nullptr) const {
        double l = 0, h = 0;
        if (!typeRange(&l, &h)) return false;
        if (lo) *lo = l;
        if (hi) *hi = h;
        if (numericType == PT_NUMERIC_FLOAT) return value - value == 0 && (value < l || value > h);
        return value <= l - 1 || value >= h + 1;
    }
    bool typeRange(double* lo, double* hi) const {
        switch (numericType) {
        case PT_NUMERIC_BYTE: *lo = 0, *hi = 255; return true;
        case PT_NUMERIC_CHAR: *lo = -128, *hi = 127; return true;
        case PT_NUMERIC_SHORT: *lo = std::numeric_limits<short>::min(), *hi = std::numeric_limits<short>::max(); return true;
        case PT_NUMERIC_LONG: *lo = std::numeric_limits<int>::min(), *hi = std::numeric_limits<int>::max(); return true;
        case PT_NUMERIC_FLOAT:
            *lo = -static_cast<double>(std::numeric_limits<float>::max());
            *hi = static_cast<double>(std::numeric_limits<float>::max());
            return true;
        default: return false;
        }
    }
    // Numbers in [plainLo, plainHi] are stored as they are converted, with
    // no clamp and no warning: the minimum, the maximum and the type's
    // range, worked out whenever one of them changes.
    double plainLo = -std::numeric_limits<double>::infinity();
    double plainHi = std::numeric_limits<double>::infinity();
    void refreshPlainRange() {
        double l = -std::numeric_limits<double>::infinity(), h = std::numeric_limits<double>::infinity();
        (void)typeRange(&l, &h);
        plainLo = hasMin && minValue > l ? minValue : l;
        plainHi = hasMax && maxValue < h ? maxValue : h;
    }

private:
    template <typename Integer>
    static double clampTo(double value) {
        if (value != value) return 0;
        const double lo = static_cast<double>(std::numeric_limits<Integer>::min());
        const double hi = static_cast<double>(std::numeric_limits<Integer>::max());
        if (value < lo) return lo;
        if (value > hi) return hi;
        return static_cast<double>(static_cast<Integer>(value));
    }
};

// Calls f on `a`, its descendants and its ancestors.
template <typename F>
void forFamily(Attribute* a, F&& f) {
    struct Down {
        static void walk(Attribute* x, F& g) {
            g(x);
            for (Attribute* c : x->children) walk(c, g);
        }
    };
    Down::walk(a, f);
    for (Attribute* up = a->parent; up; up = up->parent) f(up);
}

}  // namespace host
