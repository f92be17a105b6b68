#pragma once
// For the host's own tests: a registered attribute as the interface's
// handle, so that its definition can be read back with the attribute
// function sets. Not part of the interface a module sees.
#include <maya/MObject.h>

#include <string>

namespace host {

// The attribute of `type` by long or short name; a null object if none.
OPENMAYA_EXPORT MObject attributeObject(const std::string& type, const std::string& name);

}  // namespace host
