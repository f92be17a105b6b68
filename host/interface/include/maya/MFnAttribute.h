/*
 * Reads and changes the properties of the attribute held in the inherited object_. No property is
 * cached here: each getter asks the engine for a fresh description, and each setter sends it one
 * flag.
 */
#pragma once
#include <maya/MFnBase.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

// The function set of every attribute: names, flags and parent.
class OPENMAYA_EXPORT MFnAttribute : public MFnBase {
public:
    MFnAttribute();
    // Takes an attribute of any kind. If the engine can't describe the object, the set stays empty
    // and status gets an invalid-parameter code.
    explicit MFnAttribute(const MObject& attribute, MStatus* status = nullptr);

    MString name(MStatus* status = nullptr) const;
    MString shortName(MStatus* status = nullptr) const;
    MObject parent(MStatus* status = nullptr) const;

    MStatus setKeyable(bool state);
    MStatus setWritable(bool state);
    MStatus setReadable(bool state);
    MStatus setStorable(bool state);
    MStatus setUsedAsColor(bool state);

    bool isKeyable(MStatus* status = nullptr) const;
    bool isWritable(MStatus* status = nullptr) const;
    bool isReadable(MStatus* status = nullptr) const;
    bool isStorable(MStatus* status = nullptr) const;
    bool isUsedAsColor(MStatus* status = nullptr) const;
};
