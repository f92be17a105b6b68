// The function set of compound attributes: their children.
#include <maya/MFnCompoundAttribute.h>

#include "AttributeSets.h"

using A = MInterfaceAccess;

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
