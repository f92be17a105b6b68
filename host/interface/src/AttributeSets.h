#pragma once
// The steps the attribute function sets share: each set acts on the
// attribute it last created (or was given), which is how one set serves
// several create calls.
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include "Access.h"

// What the engine knows of the set's attribute; false when it holds none.
bool describe(const MObject& object, pt_attribute_info* info, MStatus* status = nullptr);

// Any function set's kind, for MFnAttribute.
constexpr pt_attribute_fn kAnyFn = -1;

// A set takes the attribute it is given only when it is of its kind (fn),
// or of any kind for kAnyFn.
void take(MObject& fnObject, const MObject& attribute, pt_attribute_fn fn, MStatus* status);

MObject create(MObject& fnObject, pt_attribute_fn fn, const MString& longName, const MString& shortName,
               pt_attribute_type type, double defaultValue, bool hasDefaultData, MStatus* status);

MStatus setFlag(const MObject& object, pt_attribute_flag flag, double value);
