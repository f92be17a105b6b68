#pragma once
#include <maya/MDataHandle.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MTypes.h>

namespace host { class Evaluation; }

// The values of the node being computed. It lives for one call of compute.
class HOST_EXPORT MDataBlock {
public:
    // A connected input is pulled from its source first.
    MDataHandle inputValue(const MObject& attribute, MStatus* status = nullptr);
    MDataHandle inputValue(const MPlug& plug, MStatus* status = nullptr);
    MDataHandle outputValue(const MObject& attribute, MStatus* status = nullptr);
    MDataHandle outputValue(const MPlug& plug, MStatus* status = nullptr);
    MStatus setClean(const MPlug& plug);
    MStatus setClean(const MObject& attribute);

    // Host side only.
    explicit MDataBlock(host::Evaluation* evaluation) : evaluation_(evaluation) {}
    MDataBlock(const MDataBlock&) = delete;
    MDataBlock& operator=(const MDataBlock&) = delete;

private:
    host::Evaluation* evaluation_;
};
