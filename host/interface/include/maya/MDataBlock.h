#pragma once
#include <maya/MDataHandle.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MTypes.h>

// The values of the node being computed. It lives for one call of compute.
class OPENMAYA_EXPORT MDataBlock {
public:
    // A connected input is pulled from its source first.
    MDataHandle inputValue(const MObject& attribute, MStatus* status = nullptr);
    MDataHandle inputValue(const MPlug& plug, MStatus* status = nullptr);
    MDataHandle outputValue(const MObject& attribute, MStatus* status = nullptr);
    MDataHandle outputValue(const MPlug& plug, MStatus* status = nullptr);
    MStatus setClean(const MPlug& plug);
    MStatus setClean(const MObject& attribute);

    MDataBlock(const MDataBlock&) = delete;
    MDataBlock& operator=(const MDataBlock&) = delete;

private:
    friend class MInterfaceAccess;
    explicit MDataBlock(void* evaluation) : evaluation_(evaluation) {}
    void* evaluation_;
};
