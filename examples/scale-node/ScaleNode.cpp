// scaleNode: output = input * factor. A second, small module for the
// stand-in host, built against its installed SDK as any module's author
// would build one (docs/modules.md).
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnNumericData.h>
#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>
#include <maya/MTypes.h>

class ScaleNode : public MPxNode {
public:
    MStatus compute(const MPlug& plug, MDataBlock& data) override;

    static void* creator() { return new ScaleNode; }
    static MStatus initialize();

    static MTypeId id;
    static MObject input;
    static MObject factor;
    static MObject output;
};

MTypeId ScaleNode::id(0x7f0001);
MObject ScaleNode::input;
MObject ScaleNode::factor;
MObject ScaleNode::output;

MStatus ScaleNode::compute(const MPlug& plug, MDataBlock& data) {
    if (!(plug == output)) return MStatus::kUnknownParameter;
    MStatus status;
    const double in = data.inputValue(input, &status).asDouble();
    if (!status) return status;
    const double by = data.inputValue(factor, &status).asDouble();
    if (!status) return status;
    MDataHandle out = data.outputValue(output, &status);
    if (!status) return status;
    out.set(in * by);
    out.setClean();
    return MStatus::kSuccess;
}

MStatus ScaleNode::initialize() {
    MFnNumericAttribute numeric;
    MStatus status;
    input = numeric.create("input", "in", MFnNumericData::kDouble, 0.0, &status);
    if (!status) return status;
    factor = numeric.create("factor", "f", MFnNumericData::kDouble, 1.0, &status);
    if (!status) return status;
    output = numeric.create("output", "out", MFnNumericData::kDouble, 0.0, &status);
    if (!status) return status;
    (void)numeric.setWritable(false);
    status = addAttribute(input);
    if (!status) return status;
    status = addAttribute(factor);
    if (!status) return status;
    status = addAttribute(output);
    if (!status) return status;
    status = attributeAffects(input, output);
    if (!status) return status;
    return attributeAffects(factor, output);
}

// What the host reads before anything else: the interface version the module
// was built for, three digits.
PLUGIN_EXPORT const char MApiVersion[] = "600";

// The entries return a class with C linkage, as the host's loader expects.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

PLUGIN_EXPORT MStatus initializePlugin(MObject obj) {
    MFnPlugin plugin(obj, "scaleNode example", "1.0", "Any");
    return plugin.registerNode("scaleNode", ScaleNode::id, ScaleNode::creator, ScaleNode::initialize);
}

PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj) {
    MFnPlugin plugin(obj);
    return plugin.deregisterNode(ScaleNode::id);
}
