/*
 * Implements MObject as a counted reference to a host object and MTypeId as a plain number. An
 * MObject with a non-null pointer holds one count from construction or assignment until it is
 * destroyed or reassigned. Constructors and destructors of both also write to the journal when
 * lifetime recording is on.
 */
#include <maya/MObject.h>
#include <maya/MTypeId.h>

#include "JournalPrivate.h"
#include "SessionState.h"

const MObject MObject::kNullObj;

namespace {

void recordLifetime(const char* what, const void* self) {
    if (host::journal::lifetimeOn()) host::journal::write(std::string(what) + " @" + host::journal::address(self));
}

void recordTypeId(const char* what, unsigned id, const void* self) {
    if (host::journal::lifetimeOn())
        host::journal::write(std::string(what) + " " + std::to_string(id) + " @" + host::journal::address(self));
}

}  // namespace

MObject::MObject() : object_(nullptr) { recordLifetime("MObject", this); }

MObject::MObject(host::Object* object) : object_(object) {
    if (object_) object_->retain();
    recordLifetime("MObject", this);
}

MObject::MObject(const MObject& other) : object_(other.object_) {
    if (object_) object_->retain();
    recordLifetime("MObject", this);
}

// Retaining before releasing keeps self-assignment from destroying the object: a count of 1 goes
// to 2 and back to 1, without passing through 0.
MObject& MObject::operator=(const MObject& other) {
    if (other.object_) other.object_->retain();
    if (object_) object_->release();
    object_ = other.object_;
    return *this;
}

MObject::~MObject() {
    recordLifetime("~MObject", this);
    if (object_) object_->release();
}

MTypeId::MTypeId(unsigned int id) : id_(id) { recordTypeId("MTypeId", id_, this); }
MTypeId::MTypeId(const MTypeId& other) : id_(other.id_) { recordTypeId("MTypeId", id_, this); }
MTypeId& MTypeId::operator=(const MTypeId& other) {
    id_ = other.id_;
    return *this;
}
MTypeId::~MTypeId() { recordTypeId("~MTypeId", id_, this); }
