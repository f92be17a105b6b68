/*
 * Builds attributes that group others: create makes the parent and leaves the set holding it, and
 * addChild then attaches attributes that already exist.
 */
#pragma once
#include <maya/MFnAttribute.h>
#include <maya/MTypes.h>

class OPENMAYA_EXPORT MFnCompoundAttribute : public MFnAttribute {
public:
    MFnCompoundAttribute();
    explicit MFnCompoundAttribute(const MObject& attribute, MStatus* status = nullptr);

    MObject create(const MString& fullName, const MString& briefName, MStatus* status = nullptr);
    MStatus addChild(const MObject& child);

    unsigned numChildren(MStatus* status = nullptr) const;
    MObject child(unsigned index, MStatus* status = nullptr) const;
};
