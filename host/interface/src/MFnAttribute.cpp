// The function set of every attribute: names, flags and parent, as the
// engine describes the set's attribute.
#include <maya/MFnAttribute.h>

#include "AttributeSets.h"

using A = MInterfaceAccess;

MFnAttribute::MFnAttribute() = default;

MFnAttribute::MFnAttribute(const MObject& attribute, MStatus* status) { take(object_, attribute, kAnyFn, status); }

MString MFnAttribute::name(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) ? MString(info.long_name) : MString();
}

MString MFnAttribute::shortName(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) ? MString(info.short_name) : MString();
}

MObject MFnAttribute::parent(MStatus* status) const {
    pt_attribute_info info;
    // The parent pointer in info carries no reference for the caller, and the returned MObject
    // gives one up when destroyed, so share takes one first. An attribute without a parent gives a
    // null object while status still reports success.
    return describe(object_, &info, status) && info.parent ? A::share(info.parent) : MObject();
}

MStatus MFnAttribute::setKeyable(bool state) { return setFlag(object_, PT_FLAG_KEYABLE, state ? 1.0 : 0.0); }
MStatus MFnAttribute::setWritable(bool state) { return setFlag(object_, PT_FLAG_WRITABLE, state ? 1.0 : 0.0); }
MStatus MFnAttribute::setReadable(bool state) { return setFlag(object_, PT_FLAG_READABLE, state ? 1.0 : 0.0); }
MStatus MFnAttribute::setStorable(bool state) { return setFlag(object_, PT_FLAG_STORABLE, state ? 1.0 : 0.0); }
MStatus MFnAttribute::setUsedAsColor(bool state) {
    return setFlag(object_, PT_FLAG_USED_AS_COLOR, state ? 1.0 : 0.0);
}

bool MFnAttribute::isKeyable(MStatus* status) const {
    pt_attribute_info info;
    // False means either that the flag is off or that the set holds no attribute; only status
    // tells the two apart. The other flag getters work the same way.
    return describe(object_, &info, status) && info.keyable;
}
bool MFnAttribute::isWritable(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.writable;
}
bool MFnAttribute::isReadable(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.readable;
}
bool MFnAttribute::isStorable(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.storable;
}
bool MFnAttribute::isUsedAsColor(MStatus* status) const {
    pt_attribute_info info;
    return describe(object_, &info, status) && info.used_as_color;
}
