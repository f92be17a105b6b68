/*
 * Implements a counted handle to an engine object, and a plain numeric type id. Copying an MObject
 * retains the engine object and destroying one releases it. Constructors and destructors of both
 * types report to the journal while something is watching; assignments do not.
 */
#include <maya/MObject.h>
#include <maya/MTypeId.h>

#include "Access.h"

const MObject MObject::kNullObj;

namespace {

void recordLifetime(const char* what, long id, const void* self) {
    if (watching()) pt_journal_lifetime(what, id, self);
}

}  // namespace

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

MTypeId::MTypeId(unsigned int id) : id_(id) { recordLifetime("MTypeId", static_cast<long>(id_), this); }
MTypeId::MTypeId(const MTypeId& other) : id_(other.id_) { recordLifetime("MTypeId", static_cast<long>(id_), this); }
MTypeId& MTypeId::operator=(const MTypeId& other) {
    id_ = other.id_;
    return *this;
}
MTypeId::~MTypeId() { recordLifetime("~MTypeId", static_cast<long>(id_), this); }
