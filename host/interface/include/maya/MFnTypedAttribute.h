/*
 * Creates and inspects attributes whose values are of an MFnData type, such as strings or
 * matrices; attrType answers kInvalid for an attribute of another kind.
 */
#pragma once
#include <maya/MFnAttribute.h>
#include <maya/MFnData.h>
#include <maya/MTypes.h>

class OPENMAYA_EXPORT MFnTypedAttribute : public MFnAttribute {
public:
    MFnTypedAttribute();
    explicit MFnTypedAttribute(const MObject& attribute, MStatus* status = nullptr);

    MObject create(const MString& fullName, const MString& briefName, MFnData::Type type,
                   const MObject& defaultData = MObject::kNullObj, MStatus* status = nullptr);

    MFnData::Type attrType(MStatus* status = nullptr) const;
};
