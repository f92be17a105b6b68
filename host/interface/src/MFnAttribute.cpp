// The function sets of attributes. Each set acts on the attribute it last
// created (or was given), which is how one set serves several create calls.
#include <maya/MFnAttribute.h>
#include <maya/MFnBase.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTypedAttribute.h>

#include "Access.h"

using A = MInterfaceAccess;

namespace {

// The engine names the type numbers it tells apart; they are the interface's.
constexpr bool same(int engine, int interface) { return engine == interface; }
static_assert(same(PT_NUMERIC_BOOLEAN, MFnNumericData::kBoolean) && same(PT_NUMERIC_BYTE, MFnNumericData::kByte) &&
                  same(PT_NUMERIC_CHAR, MFnNumericData::kChar) && same(PT_NUMERIC_SHORT, MFnNumericData::kShort) &&
                  same(PT_NUMERIC_LONG, MFnNumericData::kLong) && same(PT_NUMERIC_FLOAT, MFnNumericData::kFloat) &&
                  same(PT_NUMERIC_DOUBLE, MFnNumericData::kDouble),
              "the engine's numeric type numbers are MFnNumericData's");
static_assert(same(PT_DATA_STRING, MFnData::kString), "the engine's data type numbers are MFnData's");

// Any function set's kind, for MFnAttribute.
constexpr pt_attribute_fn kAnyFn = -1;

void setStatus(MStatus* status, pt_status value) {
    if (status) *status = fromEngine(value);
}

// What the engine knows of the set's attribute; false when it holds none.
bool describe(const MObject& object, pt_attribute_info* info, MStatus* status = nullptr) {
    const pt_status got = pt_attribute_describe(A::object(object), info);
    setStatus(status, got);
    return got == PT_SUCCESS;
}

// A set takes the attribute it is given only when it is of its kind.
void take(MObject& fnObject, const MObject& attribute, pt_attribute_fn fn, MStatus* status) {
    pt_attribute_info info;
    if (describe(attribute, &info) && (fn == kAnyFn || info.fn == fn)) {
        fnObject = attribute;
        setStatus(status, PT_SUCCESS);
    } else {
        setStatus(status, PT_INVALID_PARAMETER);
    }
}

MObject create(MObject& fnObject, pt_attribute_fn fn, const MString& longName, const MString& shortName,
               pt_attribute_type type, double defaultValue, bool hasDefaultData, MStatus* status) {
    pt_status got;
    pt_object* made = pt_attribute_create(fn, longName.asChar(), shortName.asChar(), type, defaultValue,
                                          hasDefaultData ? 1 : 0, &got);
    fnObject = made ? A::adopt(made) : MObject();
    setStatus(status, got);
    return fnObject;
}

MStatus setFlag(const MObject& object, pt_attribute_flag flag, double value) {
    return fromEngine(pt_attribute_set(A::object(object), flag, value));
}

}  // namespace

// ---- MFnBase ----

MFnBase::MFnBase() = default;
MFnBase::~MFnBase() = default;

MObject MFnBase::object(MStatus* status) const {
    setStatus(status, PT_SUCCESS);
    return object_;
}

MStatus MFnBase::setObject(const MObject& object) {
    object_ = object;
    return MStatus::kSuccess;
}

// ---- MFnAttribute ----

MFnAttribute::MFnAttribute() = default;

MFnAttribute::MFnAttribute(const MObject& attribute, MStatus* status) { take(object_, attribute, kAnyFn, status); }

MString MFnAttribute::name(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) ? MString(info.long_name) : MString();
}

MString MFnAttribute::shortName(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) ? MString(info.short_name) : MString();
}

MObject MFnAttribute::parent(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.parent ? A::share(info.parent) : MObject();
}

MStatus MFnAttribute::setKeyable(bool state) { return setFlag(object_, PT_FLAG_KEYABLE, state ? 1.0 : 0.0); }
MStatus MFnAttribute::setWritable(bool state) { return setFlag(object_, PT_FLAG_WRITABLE, state ? 1.0 : 0.0); }
MStatus MFnAttribute::setReadable(bool state) { return setFlag(object_, PT_FLAG_READABLE, state ? 1.0 : 0.0); }
MStatus MFnAttribute::setStorable(bool state) { return setFlag(object_, PT_FLAG_STORABLE, state ? 1.0 : 0.0); }
MStatus MFnAttribute::setUsedAsColor(bool state) {
    return setFlag(object_, PT_FLAG_USED_AS_COLOR, state ? 1.0 : 0.0);
}

bool MFnAttribute::isKeyable(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.keyable;
}
bool MFnAttribute::isWritable(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.writable;
}
bool MFnAttribute::isReadable(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.readable;
}
bool MFnAttribute::isStorable(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.storable;
}
bool MFnAttribute::isUsedAsColor(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.used_as_color;
}

// ---- MFnNumericAttribute ----

MFnNumericAttribute::MFnNumericAttribute() = default;

MFnNumericAttribute::MFnNumericAttribute(const MObject& attribute, MStatus* status) {
    take(object_, attribute, PT_NUMERIC, status);
}

MObject MFnNumericAttribute::create(const MString& fullName, const MString& briefName, MFnNumericData::Type unitType,
                                    double defaultValue, MStatus* status) {
    return ::create(object_, PT_NUMERIC, fullName, briefName, unitType, defaultValue, false, status);
}

MStatus MFnNumericAttribute::setMin(double value) { return setFlag(object_, PT_FLAG_MIN, value); }
MStatus MFnNumericAttribute::setMax(double value) { return setFlag(object_, PT_FLAG_MAX, value); }

MFnNumericData::Type MFnNumericAttribute::unitType(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.fn == PT_NUMERIC ? static_cast<MFnNumericData::Type>(info.type)
                                                                     : MFnNumericData::kInvalid;
}

bool MFnNumericAttribute::hasMin(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.has_min;
}

bool MFnNumericAttribute::hasMax(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.has_max;
}

MStatus MFnNumericAttribute::getMin(double& value) const {
    pt_attribute_info info;
    if (!describe(object_, &info) || !info.has_min) return MStatus::kFailure;
    value = info.min_value;
    return MStatus::kSuccess;
}

MStatus MFnNumericAttribute::getMax(double& value) const {
    pt_attribute_info info;
    if (!describe(object_, &info) || !info.has_max) return MStatus::kFailure;
    value = info.max_value;
    return MStatus::kSuccess;
}

MStatus MFnNumericAttribute::getDefault(double& value) const {
    pt_attribute_info info;
    if (!describe(object_, &info) || info.fn != PT_NUMERIC) return MStatus::kInvalidParameter;
    value = info.default_value;
    return MStatus::kSuccess;
}

// ---- MFnTypedAttribute ----

MFnTypedAttribute::MFnTypedAttribute() = default;

MFnTypedAttribute::MFnTypedAttribute(const MObject& attribute, MStatus* status) {
    take(object_, attribute, PT_TYPED, status);
}

MObject MFnTypedAttribute::create(const MString& fullName, const MString& briefName, MFnData::Type type,
                                  const MObject& defaultData, MStatus* status) {
    return ::create(object_, PT_TYPED, fullName, briefName, type, 0, !defaultData.isNull(), status);
}

MFnData::Type MFnTypedAttribute::attrType(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.fn == PT_TYPED ? static_cast<MFnData::Type>(info.type)
                                                                   : MFnData::kInvalid;
}

// ---- MFnCompoundAttribute ----

MFnCompoundAttribute::MFnCompoundAttribute() = default;

MFnCompoundAttribute::MFnCompoundAttribute(const MObject& attribute, MStatus* status) {
    take(object_, attribute, PT_COMPOUND, status);
}

MObject MFnCompoundAttribute::create(const MString& fullName, const MString& briefName, MStatus* status) {
    return ::create(object_, PT_COMPOUND, fullName, briefName, 0, 0, false, status);
}

MStatus MFnCompoundAttribute::addChild(const MObject& child) {
    return fromEngine(pt_attribute_add_child(A::object(object_), A::object(child)));
}

unsigned MFnCompoundAttribute::numChildren(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) ? info.children : 0u;
}

MObject MFnCompoundAttribute::child(unsigned index, MStatus* status) const {
    pt_object* c = pt_attribute_child(A::object(object_), index);
    setStatus(status, c ? PT_SUCCESS : PT_INVALID_PARAMETER);
    return c ? A::share(c) : MObject();
}
