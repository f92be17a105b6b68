// A node type with one writable attribute of each numeric type, for the
// scene scripts' value parsing: numericNode, with
//   boolValue  byteValue  charValue  shortValue  longValue  floatValue  doubleValue
// (short names bo, by, ch, sh, lo, fl, do), and nested (ne), a compound of
// a compound, inner (ir, holding innerValue), and outerValue (ov), which a
// script sets only child by child. It computes nothing.
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MPxNode.h>
#include <maya/MTypeId.h>

namespace {

class NumericNode : public MPxNode {
public:
    static void* creator() { return new NumericNode; }
    static MStatus initialize();

    static MTypeId typeId;
};

MTypeId NumericNode::typeId(0x7f101);

MStatus NumericNode::initialize() {
    struct Declared {
        const char* longName;
        const char* shortName;
        MFnNumericData::Type type;
    };
    static const Declared kAttributes[] = {
        {"boolValue", "bo", MFnNumericData::kBoolean}, {"byteValue", "by", MFnNumericData::kByte},
        {"charValue", "ch", MFnNumericData::kChar},    {"shortValue", "sh", MFnNumericData::kShort},
        {"longValue", "lo", MFnNumericData::kLong},    {"floatValue", "fl", MFnNumericData::kFloat},
        {"doubleValue", "do", MFnNumericData::kDouble},
    };
    MFnNumericAttribute numeric;
    for (const Declared& declared : kAttributes) {
        MObject attribute = numeric.create(declared.longName, declared.shortName, declared.type, 0.0);
        const MStatus status = addAttribute(attribute);
        if (!status) return status;
    }
    MFnCompoundAttribute compound;
    MObject innerValue = numeric.create("innerValue", "iv", MFnNumericData::kDouble, 0.0);
    MObject inner = compound.create("inner", "ir");
    compound.addChild(innerValue);
    MObject outerValue = numeric.create("outerValue", "ov", MFnNumericData::kDouble, 0.0);
    MObject nested = compound.create("nested", "ne");
    compound.addChild(inner);
    compound.addChild(outerValue);
    return addAttribute(nested);
}

}  // namespace

PLUGIN_EXPORT const char MApiVersion[] = "600";

// The entries return a C++ class with C linkage, as the host's loader expects.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

PLUGIN_EXPORT MStatus initializePlugin(MObject plugin) {
    MFnPlugin fn(plugin, "fixture vendor", "1.0", "Any");
    return fn.registerNode("numericNode", NumericNode::typeId, NumericNode::creator, NumericNode::initialize);
}

PLUGIN_EXPORT MStatus uninitializePlugin(MObject plugin) {
    MFnPlugin fn(plugin);
    return fn.deregisterNode(NumericNode::typeId);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif
