// The function sets of attributes. Each set acts on the attribute it last
// created (or was given), which is how one set serves several create calls.
#include <maya/MFnAttribute.h>
#include <maya/MFnBase.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTypedAttribute.h>

#include "JournalPrivate.h"
#include "SessionState.h"

using host::Attribute;

namespace {

// Callers may pass a null status when they do not want the result.
void setStatus(MStatus* status, MStatus value) {
    if (status) *status = value;
}

// For journal text only: the pointer belongs to the attribute's longName, and a missing attribute
// still gets a readable entry.
const char* nameOf(const Attribute* a) { return a ? a->longName.c_str() : "(none)"; }

// The shared path of every flag setter: journal, fault, then the change.
// `value` is journaled as 1 / 0 for a flag, as a number for a limit; the
// text is only made when the journal is on.
template <typename Change>
MStatus setFlag(const char* op, const MObject& object, double value, Change change) {
    // The attribute may be null here. It is tested only after the journal and the fault, so a call
    // on an empty set is still recorded and can still be made to fail.
    Attribute* a = Attribute::from(object);
    if (host::journal::on())
        host::journal::write(std::string(op) + " " + nameOf(a) + " " + host::journal::number(value));
    MStatus injected;
    // An injected fault returns before change runs, so the attribute keeps its old value.
    if (host::journal::fault(op, &injected)) return injected;
    if (!a) return MStatus::kInvalidParameter;
    change(*a);
    return MStatus::kSuccess;
}

// The shared path of most getters; unlike setFlag it neither journals nor asks for faults. The
// null pointer in the return type stands inside decltype and is never evaluated. Without an
// attribute the result is a value-initialized one, such as false, 0 or an empty string, so callers
// need the status to tell that from a real answer.
template <typename Read>
auto readAttribute(const MObject& object, MStatus* status, Read read) -> decltype(read(*(Attribute*)nullptr)) {
    Attribute* a = Attribute::from(object);
    setStatus(status, a ? MStatus::kSuccess : MStatus::kInvalidParameter);
    if (!a) return decltype(read(*a))();
    return read(*a);
}

// Lists the types that hold a single number, since an attribute made here has one defaultValue and
// one pair of limits. A type not listed is refused by create.
bool isScalarNumeric(int type) {
    switch (type) {
    case MFnNumericData::kBoolean:
    case MFnNumericData::kByte:
    case MFnNumericData::kChar:
    case MFnNumericData::kShort:
    case MFnNumericData::kLong:
    case MFnNumericData::kFloat:
    case MFnNumericData::kDouble:
        return true;
    default:
        return false;
    }
}

// Points the function set at the new attribute, so that the setters called next act on it and no
// longer on the one created before.
MObject created(MObject& fnObject, Attribute* attribute, MStatus* status) {
    fnObject = MObject(attribute);
    setStatus(status, MStatus::kSuccess);
    return fnObject;
}

// Empties the function set as well as returning a null object. Otherwise, setters called after a
// failed create would change the attribute from the previous create.
MObject refused(MObject& fnObject, MStatus* status, MStatus why) {
    fnObject = MObject();
    setStatus(status, why);
    return MObject();
}

}  // namespace

// ---- MFnBase ----

MFnBase::MFnBase() = default;
MFnBase::~MFnBase() = default;

// Reports success even when the set holds no attribute; callers have to test the object itself.
MObject MFnBase::object(MStatus* status) const {
    setStatus(status, MStatus::kSuccess);
    return object_;
}

// Takes the object without checking its kind. The attribute functions look it up again through
// Attribute::from on each call and refuse it there if it is no attribute.
MStatus MFnBase::setObject(const MObject& object) {
    object_ = object;
    return MStatus::kSuccess;
}

// ---- MFnAttribute ----

MFnAttribute::MFnAttribute() = default;

// On refusal object_ keeps its default null value, so later calls on the set fail too.
MFnAttribute::MFnAttribute(const MObject& attribute, MStatus* status) {
    if (Attribute::from(attribute)) {
        object_ = attribute;
        setStatus(status, MStatus::kSuccess);
    } else {
        setStatus(status, MStatus::kInvalidParameter);
    }
}

MString MFnAttribute::name(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return MString(a.longName.c_str()); });
}

MString MFnAttribute::shortName(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return MString(a.shortName.c_str()); });
}

// An attribute at the top level gives a null object with kSuccess, while an empty set gives a null
// object with kInvalidParameter.
MObject MFnAttribute::parent(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return a.parent ? MObject(a.parent) : MObject(); });
}

// Capturing state by reference is fine here and in the setters below, because setFlag runs the
// change before it returns and does not keep it.
MStatus MFnAttribute::setKeyable(bool state) {
    return setFlag("setKeyable", object_, state ? 1.0 : 0.0, [&](Attribute& a) { a.keyable = state; });
}
MStatus MFnAttribute::setWritable(bool state) {
    return setFlag("setWritable", object_, state ? 1.0 : 0.0, [&](Attribute& a) { a.writable = state; });
}
MStatus MFnAttribute::setReadable(bool state) {
    return setFlag("setReadable", object_, state ? 1.0 : 0.0, [&](Attribute& a) { a.readable = state; });
}
MStatus MFnAttribute::setStorable(bool state) {
    return setFlag("setStorable", object_, state ? 1.0 : 0.0, [&](Attribute& a) { a.storable = state; });
}
MStatus MFnAttribute::setUsedAsColor(bool state) {
    return setFlag("setUsedAsColor", object_, state ? 1.0 : 0.0, [&](Attribute& a) { a.usedAsColor = state; });
}

bool MFnAttribute::isKeyable(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return a.keyable; });
}
bool MFnAttribute::isWritable(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return a.writable; });
}
bool MFnAttribute::isReadable(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return a.readable; });
}
bool MFnAttribute::isStorable(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return a.storable; });
}
bool MFnAttribute::isUsedAsColor(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return a.usedAsColor; });
}

// ---- MFnNumericAttribute ----

MFnNumericAttribute::MFnNumericAttribute() = default;

// Stricter than the base class: a string or compound attribute is refused as well, and the set
// then stays empty.
MFnNumericAttribute::MFnNumericAttribute(const MObject& attribute, MStatus* status) {
    Attribute* a = Attribute::from(attribute);
    if (a && a->isNumeric()) {
        object_ = attribute;
        setStatus(status, MStatus::kSuccess);
    } else {
        setStatus(status, MStatus::kInvalidParameter);
    }
}

// Every check comes before the allocation, so a refused create has nothing to free. The order
// decides which status is seen: an injected fault wins over an empty name, and an empty name over
// an unsupported type.
MObject MFnNumericAttribute::create(const MString& fullName, const MString& briefName,
                                    MFnNumericData::Type unitType, double defaultValue, MStatus* status) {
    if (host::journal::on())
        host::journal::write(std::string("create numeric ") + fullName.asChar() + " " + briefName.asChar() + " " +
                             std::to_string(static_cast<int>(unitType)) + " " + host::journal::number(defaultValue));
    MStatus injected;
    if (host::journal::fault("create", &injected)) return refused(object_, status, injected);
    if (fullName.length() == 0 || briefName.length() == 0) return refused(object_, status, MStatus::kInvalidParameter);
    if (!isScalarNumeric(unitType)) {
        // Only a current session can note the gap, but the caller gets kNotImplemented with or
        // without one.
        if (host::SessionState* state = host::currentState())
            state->unimplemented("MFnNumericAttribute::create with a multi-component type");
        return refused(object_, status, MStatus::kNotImplemented);
    }
    auto* a = new Attribute;
    a->longName = fullName.asChar();
    a->shortName = briefName.asChar();
    a->fn = Attribute::Fn::numeric;
    a->numericType = unitType;
    // convert is given only the number, so the type is stored before it is called.
    // MDataHandle::store passes values through the same function, which keeps the default and
    // later values under one rule.
    a->defaultValue = a->convert(defaultValue);
    return created(object_, a, status);
}

// Records the limit only; defaultValue and the maximum are not adjusted to it. The separate flag
// is what tells a minimum of 0 from no minimum at all.
MStatus MFnNumericAttribute::setMin(double value) {
    return setFlag("setMin", object_, value, [&](Attribute& a) {
        a.hasMin = true;
        a.minValue = value;
    });
}

MStatus MFnNumericAttribute::setMax(double value) {
    return setFlag("setMax", object_, value, [&](Attribute& a) {
        a.hasMax = true;
        a.maxValue = value;
    });
}

MFnNumericData::Type MFnNumericAttribute::unitType(MStatus* status) const {
    return readAttribute(object_, status,
                         [](Attribute& a) { return static_cast<MFnNumericData::Type>(a.numericType); });
}

// False can mean either no minimum or no attribute; the status tells them apart, which getMin's
// kFailure does not.
bool MFnNumericAttribute::hasMin(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return a.hasMin; });
}

bool MFnNumericAttribute::hasMax(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return a.hasMax; });
}

// On failure value is left as the caller had it, so a caller may preset a fallback.
MStatus MFnNumericAttribute::getMin(double& value) const {
    Attribute* a = Attribute::from(object_);
    if (!a || !a->hasMin) return MStatus::kFailure;
    value = a->minValue;
    return MStatus::kSuccess;
}

MStatus MFnNumericAttribute::getMax(double& value) const {
    Attribute* a = Attribute::from(object_);
    if (!a || !a->hasMax) return MStatus::kFailure;
    value = a->maxValue;
    return MStatus::kSuccess;
}

// Yields the default as create converted it, which need not equal the number that was passed in.
// Attributes that are not numeric are refused and leave value untouched.
MStatus MFnNumericAttribute::getDefault(double& value) const {
    Attribute* a = Attribute::from(object_);
    if (!a || !a->isNumeric()) return MStatus::kInvalidParameter;
    value = a->defaultValue;
    return MStatus::kSuccess;
}

// ---- MFnTypedAttribute ----

MFnTypedAttribute::MFnTypedAttribute() = default;

// Accepts string attributes only, the one kind of typed attribute that create makes.
MFnTypedAttribute::MFnTypedAttribute(const MObject& attribute, MStatus* status) {
    Attribute* a = Attribute::from(attribute);
    if (a && a->isString()) {
        object_ = attribute;
        setStatus(status, MStatus::kSuccess);
    } else {
        setStatus(status, MStatus::kInvalidParameter);
    }
}

// Follows the numeric create in the order of its checks, with one more at the end: defaultData has
// to be a null object. The journal entry leaves defaultData out.
MObject MFnTypedAttribute::create(const MString& fullName, const MString& briefName, MFnData::Type type,
                                  const MObject& defaultData, MStatus* status) {
    if (host::journal::on())
        host::journal::write(std::string("create typed ") + fullName.asChar() + " " + briefName.asChar() + " " +
                             std::to_string(static_cast<int>(type)));
    MStatus injected;
    if (host::journal::fault("create", &injected)) return refused(object_, status, injected);
    if (fullName.length() == 0 || briefName.length() == 0) return refused(object_, status, MStatus::kInvalidParameter);
    if (type != MFnData::kString) {
        if (host::SessionState* state = host::currentState())
            state->unimplemented("MFnTypedAttribute::create with a data type other than kString");
        return refused(object_, status, MStatus::kNotImplemented);
    }
    if (!defaultData.isNull()) {
        // No data objects exist in this host, so nothing could be a default.
        if (host::SessionState* state = host::currentState())
            state->unimplemented("MFnTypedAttribute::create with default data");
        return refused(object_, status, MStatus::kNotImplemented);
    }
    auto* a = new Attribute;
    a->longName = fullName.asChar();
    a->shortName = briefName.asChar();
    a->fn = Attribute::Fn::typed;
    a->dataType = type;
    return created(object_, a, status);
}

MFnData::Type MFnTypedAttribute::attrType(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return static_cast<MFnData::Type>(a.dataType); });
}

// ---- MFnCompoundAttribute ----

MFnCompoundAttribute::MFnCompoundAttribute() = default;

MFnCompoundAttribute::MFnCompoundAttribute(const MObject& attribute, MStatus* status) {
    Attribute* a = Attribute::from(attribute);
    if (a && a->isCompound()) {
        object_ = attribute;
        setStatus(status, MStatus::kSuccess);
    } else {
        setStatus(status, MStatus::kInvalidParameter);
    }
}

// The compound starts without children; addChild on this same set fills it. Children are best
// created with another function set, because a further create on this one would point it at the
// new attribute and addChild would no longer reach the compound.
MObject MFnCompoundAttribute::create(const MString& fullName, const MString& briefName, MStatus* status) {
    if (host::journal::on())
        host::journal::write(std::string("create compound ") + fullName.asChar() + " " + briefName.asChar());
    MStatus injected;
    if (host::journal::fault("create", &injected)) return refused(object_, status, injected);
    if (fullName.length() == 0 || briefName.length() == 0) return refused(object_, status, MStatus::kInvalidParameter);
    auto* a = new Attribute;
    a->longName = fullName.asChar();
    a->shortName = briefName.asChar();
    a->fn = Attribute::Fn::compound;
    return created(object_, a, status);
}

// Links child under the compound this set holds. All checks run before the first change, so a
// refused call leaves both attributes as they were.
MStatus MFnCompoundAttribute::addChild(const MObject& child) {
    Attribute* parent = Attribute::from(object_);
    Attribute* c = Attribute::from(child);
    if (host::journal::on())
        host::journal::write(std::string("addChild ") + nameOf(parent) + " " + nameOf(c));
    MStatus injected;
    if (host::journal::fault("addChild", &injected)) return injected;
    if (!parent || !parent->isCompound() || !c || c == parent) return MStatus::kInvalidParameter;
    // A child has one parent, and a type's attributes are fixed once it is registered.
    if (c->parent || parent->type || c->type) return MStatus::kInvalidParameter;
    // Walks up from the parent to refuse a loop. If B is a child of A, adding A to B passes the
    // tests above, since A has no parent itself, but the walk from B finds A. Without this, the
    // same walk would never end once the loop was closed.
    for (Attribute* up = parent->parent; up; up = up->parent)
        if (up == c) return MStatus::kInvalidParameter;
    c->parent = parent;
    // Taken before the push, so it equals the child's position in the list: 0 for the first child,
    // 1 for the second. child() uses the same numbering.
    c->childIndex = static_cast<unsigned>(parent->children.size());
    // The parent's list holds a reference of its own, so the child does not depend on the caller
    // keeping its MObject. No matching retain is made for the link back to the parent.
    c->retain();
    parent->children.push_back(c);
    return MStatus::kSuccess;
}

// A compound that is still empty gives 0 with kSuccess; a set without an attribute gives 0 with
// kInvalidParameter.
unsigned MFnCompoundAttribute::numChildren(MStatus* status) const {
    return readAttribute(object_, status, [](Attribute& a) { return static_cast<unsigned>(a.children.size()); });
}

// Valid indices run from 0 to numChildren() - 1. With two children, 1 is the last and 2 is
// refused; an empty compound refuses every index.
MObject MFnCompoundAttribute::child(unsigned index, MStatus* status) const {
    Attribute* a = Attribute::from(object_);
    if (!a || index >= a->children.size()) {
        setStatus(status, MStatus::kInvalidParameter);
        return MObject();
    }
    setStatus(status, MStatus::kSuccess);
    return MObject(a->children[index]);
}
