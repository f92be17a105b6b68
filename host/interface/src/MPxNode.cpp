// MPxNode: the base of a module's node, its default operations and the static declarations.
#include <maya/MPxNode.h>

#include "Access.h"

using A = MInterfaceAccess;

// A node has no engine counterpart while it is being constructed, so name() returns an empty
// string until node_ is set.
MPxNode::MPxNode() : node_(nullptr) {}
MPxNode::~MPxNode() = default;

void MPxNode::postConstructor() {}

MStatus MPxNode::compute(const MPlug&, MDataBlock&) { return MStatus::kUnknownParameter; }

// By Maya's convention, false means the node does not keep this value itself. The handle is left
// untouched.
bool MPxNode::getInternalValueInContext(const MPlug&, MDataHandle&, MDGContext&) { return false; }
bool MPxNode::setInternalValueInContext(const MPlug&, const MDataHandle&, MDGContext&) { return false; }
bool MPxNode::getInternalValue(const MPlug&, MDataHandle&) { return false; }
bool MPxNode::setInternalValue(const MPlug&, const MDataHandle&) { return false; }
void MPxNode::copyInternalData(MPxNode*) {}

MStatus MPxNode::legalConnection(const MPlug&, const MPlug&, bool, bool&) const {
    return MStatus::kUnknownParameter;
}

MStatus MPxNode::legalDisconnection(const MPlug&, const MPlug&, bool, bool&) const {
    return MStatus::kUnknownParameter;
}

// Success with the array unchanged: the node has no further plugs to name as affected.
MStatus MPxNode::setDependentsDirty(const MPlug&, MPlugArray&) { return MStatus::kSuccess; }
MStatus MPxNode::connectionMade(const MPlug&, const MPlug&, bool) { return MStatus::kUnknownParameter; }
MStatus MPxNode::connectionBroken(const MPlug&, const MPlug&, bool) { return MStatus::kUnknownParameter; }
bool MPxNode::shouldSave(const MPlug&, bool&) { return false; }
MPxNode::Type MPxNode::type() const { return kDependNode; }
bool MPxNode::isAbstractClass() const { return false; }

MString MPxNode::name() const { return node_ ? MString(pt_node_name(A::node(*this))) : MString(); }

MStatus MPxNode::addAttribute(const MObject& attribute) { return fromEngine(pt_add_attribute(A::object(attribute))); }

MStatus MPxNode::attributeAffects(const MObject& whenChanges, const MObject& isAffected) {
    return fromEngine(pt_attribute_affects(A::object(whenChanges), A::object(isAffected)));
}
