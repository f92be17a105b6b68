// The function set of typed attributes: their data type.
#include <maya/MFnTypedAttribute.h>

#include "AttributeSets.h"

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
