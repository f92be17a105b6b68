// The steps the attribute function sets share, each one call into the engine.
#include "AttributeSets.h"

using A = MInterfaceAccess;

bool describe(const MObject& object, pt_attribute_info* info, MStatus* status) {
    const pt_status got = pt_attribute_describe(A::object(object), info);
    setStatus(status, got);
    return got == PT_SUCCESS;
}

void take(MObject& fnObject, const MObject& attribute, int fn, MStatus* status) {
    pt_attribute_info info;
    if (describe(attribute, &info) && (fn < 0 || info.fn == fn)) {
        fnObject = attribute;
        setStatus(status, PT_SUCCESS);
    } else {
        setStatus(status, PT_INVALID_PARAMETER);
    }
}

MObject create(MObject& fnObject, int fn, const MString& longName, const MString& shortName, int type,
               double defaultValue, bool hasDefaultData, MStatus* status) {
    pt_status got;
    pt_object* made = pt_attribute_create(fn, longName.asChar(), shortName.asChar(), type, defaultValue,
                                          hasDefaultData ? 1 : 0, &got);
    fnObject = made ? A::adopt(made) : MObject();
    setStatus(status, got);
    return fnObject;
}

MStatus setFlag(const MObject& object, int flag, double value) {
    return fromEngine(pt_attribute_set(A::object(object), flag, value));
}
