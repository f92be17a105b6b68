/*
 * Supplies the default behaviour a module's node class inherits, and the two calls an initializer
 * uses to describe its node type. Apart from name, the defaults do no work and return a fixed
 * answer. addAttribute and attributeAffects act on the type that registerNode has set as the
 * session's initialising one, so they fail at other times; an attribute must be added before it
 * can take part in an affects relation.
 */
#include <maya/MPxNode.h>

#include <algorithm>

#include "JournalPrivate.h"
#include "SessionState.h"

using host::Attribute;

MPxNode::MPxNode() : node_(nullptr) {}
MPxNode::~MPxNode() = default;

void MPxNode::postConstructor() {}

MStatus MPxNode::compute(const MPlug&, MDataBlock&) { return MStatus::kUnknownParameter; }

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

MStatus MPxNode::setDependentsDirty(const MPlug&, MPlugArray&) { return MStatus::kSuccess; }
MStatus MPxNode::connectionMade(const MPlug&, const MPlug&, bool) { return MStatus::kUnknownParameter; }
MStatus MPxNode::connectionBroken(const MPlug&, const MPlug&, bool) { return MStatus::kUnknownParameter; }
bool MPxNode::shouldSave(const MPlug&, bool&) { return false; }
MPxNode::Type MPxNode::type() const { return kDependNode; }
bool MPxNode::isAbstractClass() const { return false; }

// A node object not tied to a host node has an empty name.
MString MPxNode::name() const { return node_ ? MString(node_->name.c_str()) : MString(); }

namespace {

// Looks up both names, as byName holds long and short names together: a new short name clashes
// with an existing long name too.
bool nameTaken(const host::NodeType& type, const Attribute& a) {
    for (const std::string& n : {a.longName, a.shortName}) {
        Attribute* other = type.find(n);
        if (other && other != &a) return true;
    }
    return false;
}

// Gives the attribute to the type, then its children, depth first. In an empty type a compound
// with two plain children takes index 0 and the children 1 and 2.
MStatus addToType(host::SessionState& state, host::NodeType& type, Attribute& a) {
    // Adding twice is harmless: a child added earlier by itself keeps its index when its compound
    // follows.
    if (a.type == &type) return MStatus::kSuccess;
    // An attribute belongs to one node type at most, since type and index are stored in the
    // attribute itself.
    if (a.type) return MStatus::kInvalidParameter;
    if (nameTaken(type, a)) {
        state.say(host::MessageKind::error,
                  "cannot add attribute '" + a.longName + "' to node type '" + type.name + "': the name is taken",
                  MStatus::kInvalidParameter);
        return MStatus::kInvalidParameter;
    }
    a.type = &type;
    a.index = static_cast<unsigned>(type.attributes.size());
    type.attributes.push_back(MObject(&a));
    type.byName[a.longName] = &a;
    type.byName[a.shortName] = &a;
    // Adding a compound adds its children, as they are part of it.
    for (unsigned i = 0; i < a.children.size(); ++i) {
        MStatus status = addToType(state, type, *a.child(i));
        if (!status) return status;
    }
    return MStatus::kSuccess;
}

}  // namespace

MStatus MPxNode::addAttribute(const MObject& attribute) {
    Attribute* a = Attribute::from(attribute);
    if (host::journal::on()) host::journal::write(std::string("addAttribute ") + (a ? a->longName : "(none)"));
    MStatus injected;
    if (host::journal::fault("addAttribute", &injected)) return injected;
    host::SessionState* state = host::currentState();
    if (!state || !state->initialising) return MStatus::kFailure;
    if (!a) return MStatus::kInvalidParameter;
    return addToType(*state, *state->initialising, *a);
}

MStatus MPxNode::attributeAffects(const MObject& whenChanges, const MObject& isAffected) {
    Attribute* from = Attribute::from(whenChanges);
    Attribute* to = Attribute::from(isAffected);
    if (host::journal::on())
        host::journal::write(std::string("attributeAffects ") + (from ? from->longName : "(none)") + " " +
                             (to ? to->longName : "(none)"));
    MStatus injected;
    if (host::journal::fault("attributeAffects", &injected)) return injected;
    host::SessionState* state = host::currentState();
    if (!state || !state->initialising) return MStatus::kFailure;
    if (!from || !to || from == to) return MStatus::kInvalidParameter;
    // Both must already belong to the type being set up.
    if (from->type != state->initialising || to->type != state->initialising) return MStatus::kInvalidParameter;
    // Declaring the same pair twice leaves a single entry in affects.
    if (std::find(from->affects.begin(), from->affects.end(), to) == from->affects.end()) from->affects.push_back(to);
    // registerNode reads this mark after the initializer returns to decide which attributes are
    // computed.
    to->affectedBySomething = true;
    return MStatus::kSuccess;
}
