// The handle of a host object: each copy holds a reference of its own.
#include <maya/MObject.h>

#include "Access.h"

const MObject MObject::kNullObj;

MObject::MObject() : object_(nullptr) { recordLifetime("MObject", -1, this); }

MObject::MObject(const MObject& other) : object_(other.object_) {
    pt_object_retain(static_cast<pt_object*>(object_));
    recordLifetime("MObject", -1, this);
}

MObject& MObject::operator=(const MObject& other) {
    // Retain comes before release: when both handles hold the same object, as in self-assignment,
    // its count cannot reach zero in between.
    pt_object_retain(static_cast<pt_object*>(other.object_));
    pt_object_release(static_cast<pt_object*>(object_));
    object_ = other.object_;
    return *this;
}

MObject::~MObject() {
    recordLifetime("~MObject", -1, this);
    pt_object_release(static_cast<pt_object*>(object_));
}
