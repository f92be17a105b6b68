/*
 * Creates and inspects number attributes, passing defaults and limits as doubles whatever the unit
 * type. The set must hold an attribute, from create or the constructor, before setMin and setMax
 * have something to act on.
 */
#pragma once
#include <maya/MFnAttribute.h>
#include <maya/MFnNumericData.h>
#include <maya/MTypes.h>

class OPENMAYA_EXPORT MFnNumericAttribute : public MFnAttribute {
public:
    MFnNumericAttribute();
    explicit MFnNumericAttribute(const MObject& attribute, MStatus* status = nullptr);

    MObject create(const MString& fullName, const MString& briefName, MFnNumericData::Type unitType,
                   double defaultValue = 0, MStatus* status = nullptr);

    MStatus setMin(double value);
    MStatus setMax(double value);

    MFnNumericData::Type unitType(MStatus* status = nullptr) const;
    bool hasMin(MStatus* status = nullptr) const;
    bool hasMax(MStatus* status = nullptr) const;
    /* Fails and leaves value untouched when no minimum is set. */
    MStatus getMin(double& value) const;
    MStatus getMax(double& value) const;
    MStatus getDefault(double& value) const;
};
