// The host-only helper that hands tests a registered attribute as an MObject.
#include <host/AttributeObject.h>

#include "Access.h"

MObject host::attributeObject(const std::string& type, const std::string& name) {
    pt_object* a = pt_type_attribute(type.c_str(), name.c_str());
    return a ? MInterfaceAccess::adopt(a) : MObject();
}
