#pragma once
#include <maya/MTypes.h>

// The identifier of a node type, unique across modules.
class OPENMAYA_EXPORT MTypeId {
public:
    MTypeId(unsigned int id);  // NOLINT: implicit by design
    MTypeId(const MTypeId& other);
    MTypeId& operator=(const MTypeId& other);
    ~MTypeId();

    unsigned int id() const { return id_; }
    bool operator==(const MTypeId& other) const { return id_ == other.id_; }
    bool operator!=(const MTypeId& other) const { return id_ != other.id_; }

private:
    unsigned int id_;
};
