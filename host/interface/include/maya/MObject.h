#pragma once
#include <maya/MTypes.h>

// A handle to a host-side object (an attribute, a plug-in record). It holds a
// counted reference, so a copy may outlive the registration that made it.
class OPENMAYA_EXPORT MObject {
public:
    MObject();
    MObject(const MObject& other);
    MObject& operator=(const MObject& other);
    ~MObject();

    bool isNull() const { return object_ == nullptr; }
    bool operator==(const MObject& other) const { return object_ == other.object_; }
    bool operator!=(const MObject& other) const { return object_ != other.object_; }

    static const MObject kNullObj;

private:
    friend class MInterfaceAccess;
    void* object_;
};
