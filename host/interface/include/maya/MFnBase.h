#pragma once
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MTypes.h>

// The base of the function sets: the object a set acts on.
class OPENMAYA_EXPORT MFnBase {
public:
    MFnBase();
    virtual ~MFnBase();

    MObject object(MStatus* status = nullptr) const;
    MStatus setObject(const MObject& object);

protected:
    MObject object_;

private:
    MFnBase(const MFnBase&) = delete;
    MFnBase& operator=(const MFnBase&) = delete;
};
