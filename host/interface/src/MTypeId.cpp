// A node type's identifier, a plain number whose making and destruction
// the journal records.
#include <maya/MTypeId.h>

#include "Access.h"

MTypeId::MTypeId(unsigned int id) : id_(id) { recordLifetime("MTypeId", static_cast<long>(id_), this); }
MTypeId::MTypeId(const MTypeId& other) : id_(other.id_) { recordLifetime("MTypeId", static_cast<long>(id_), this); }
MTypeId& MTypeId::operator=(const MTypeId& other) {
    id_ = other.id_;
    return *this;
}
MTypeId::~MTypeId() { recordLifetime("~MTypeId", static_cast<long>(id_), this); }
