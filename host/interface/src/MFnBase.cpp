// The base of the function sets: the object a set acts on.
#include <maya/MFnBase.h>

#include "Access.h"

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
