#pragma once
#include <maya/MObject.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

// One attribute of one node, as handed to compute and the connection callbacks.
class OPENMAYA_EXPORT MPlug {
public:
    MPlug() : node_(nullptr), attribute_(nullptr) {}

    // Whether this plug is of the attribute `attribute` refers to.
    bool operator==(const MObject& attribute) const;
    bool operator!=(const MObject& attribute) const { return !(*this == attribute); }
    bool operator==(const MPlug& other) const {
        return node_ == other.node_ && attribute_ == other.attribute_;
    }

    bool isNull() const { return attribute_ == nullptr; }
    MObject attribute(MStatus* status = nullptr) const;
    // "node.longName"
    MString name(MStatus* status = nullptr) const;
    // "node.shortName"
    MString partialName() const;

private:
    friend class MInterfaceAccess;
    void* node_;
    const void* attribute_;
};
