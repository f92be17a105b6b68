// The function set of numeric attributes: their type, default and limits.
#include <maya/MFnNumericAttribute.h>

#include "AttributeSets.h"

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
