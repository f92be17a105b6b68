/*
 * Lets a loaded module describe itself to the host and add or remove node types in the current
 * session. The constructor ties the object to the module's PluginRecord, and the later calls look
 * that record up again from object_. registerNode puts a new NodeType in the session, runs the
 * module's initializer, which fills the type through MPxNode::addAttribute and attributeAffects,
 * and then marks the outputs. deregisterNode takes a type out again, provided the same module owns
 * it and no nodes of it exist.
 */
#include <maya/MFnPlugin.h>

#include "JournalPrivate.h"
#include "SessionState.h"

using host::PluginRecord;

// Searches the attribute and its whole subtree, stopping at the first one marked
// affectedBySomething. Parents are not looked at here; registerNode walks those itself.
static bool affectedBelow(const host::Attribute* a) {
    if (a->affectedBySomething) return true;
    for (unsigned i = 0; i < a->children.size(); ++i)
        if (affectedBelow(a->child(i))) return true;
    return false;
}

MFnPlugin::MFnPlugin(MObject& plugin, const char* vendor, const char* version, const char* requiredApiVersion,
                     MStatus* status) {
    // Null texts become empty ones, since appending a null pointer to a std::string is undefined.
    const char* v = vendor ? vendor : "";
    const char* ver = version ? version : "";
    const char* api = requiredApiVersion ? requiredApiVersion : "";
    if (host::journal::on())
        host::journal::write(std::string("MFnPlugin vendor=\"") + v + "\" version=\"" + ver + "\" api=\"" + api + "\"");
    PluginRecord* record = PluginRecord::from(plugin);
    if (!record) {
        if (status) *status = MStatus::kInvalidParameter;
        return;
    }
    object_ = plugin;
    // Only the load entry names the module; the unload entry's set need not.
    if (record->initializing) {
        record->vendor = v;
        record->version = ver;
        record->apiVersion = api;
    }
    if (status) *status = MStatus::kSuccess;
}

MStatus MFnPlugin::registerNode(const MString& typeName, const MTypeId& typeId, MCreatorFunction creatorFunction,
                                MInitializeFunction initFunction, MPxNode::Type type,
                                const MString* /*classification: the host keeps no classifications*/) {
    if (host::journal::on())
        host::journal::write(std::string("registerNode ") + typeName.asChar() + " " + std::to_string(typeId.id()) +
                             " id@" + host::journal::address(&typeId));
    MStatus injected;
    // An injected fault returns here, after the call is journaled but before the session changes.
    if (host::journal::fault("registerNode", &injected)) return injected;

    host::SessionState* state = host::currentState();
    PluginRecord* record = PluginRecord::from(object_);
    if (!state || !record) return MStatus::kInvalidParameter;
    std::string name = typeName.asChar();
    if (type != MPxNode::kDependNode) {
        state->unimplemented("MFnPlugin::registerNode for node kinds other than kDependNode");
        return MStatus::kNotImplemented;
    }
    if (name.empty() || !creatorFunction) return MStatus::kInvalidParameter;
    if (state->typeNamed(name)) {
        state->say(host::MessageKind::error, "cannot register node type '" + name + "': the name is taken",
                   MStatus::kFailure);
        return MStatus::kFailure;
    }
    if (state->typeWithId(typeId.id())) {
        state->say(host::MessageKind::error,
                   "cannot register node type '" + name + "': type id " + std::to_string(typeId.id()) +
                       " is taken",
                   MStatus::kFailure);
        return MStatus::kFailure;
    }
    // A nested registration would replace initialising and then reset it to null, so the outer
    // initializer's remaining addAttribute calls would fail.
    if (state->initialising) return MStatus::kFailure;  // registering from inside an initializer

    auto owned = std::make_unique<host::NodeType>();
    host::NodeType* nodeType = owned.get();
    nodeType->name = name;
    nodeType->id = typeId.id();
    nodeType->creator = creatorFunction;
    nodeType->plugin = record;
    state->types.push_back(std::move(owned));

    MStatus result;
    if (initFunction) {
        // addAttribute and attributeAffects receive no node type; they work on the one set here
        // and fail once it is null again.
        state->initialising = nodeType;
        result = initFunction();
        state->initialising = nullptr;
    }
    // result starts as success, so a type without an initializer is kept; a failed initializer
    // takes the half-built type out again.
    if (!result) {
        state->removeType(nodeType);
        return result;
    }
    // An attribute is an output (something the node computes, so it can be
    // out of date) when it, a parent or a child is affected by another.
    for (const MObject& object : nodeType->attributes) {
        auto* a = static_cast<host::Attribute*>(object.object());
        // Example: compound P has children X and Y, and only X is affected. P is computed through
        // its child and X by itself, but Y is not, as siblings do not count. If P itself is
        // affected, the loop over parents marks X and Y too.
        a->computed = affectedBelow(a);
        for (host::Attribute* up = a->parent; up && !a->computed; up = up->parent)
            a->computed = up->affectedBySomething;
    }
    host::prepareReach(*nodeType);
    return MStatus::kSuccess;
}

MStatus MFnPlugin::deregisterNode(const MTypeId& typeId) {
    if (host::journal::on())
        host::journal::write("deregisterNode " + std::to_string(typeId.id()) + " id@" + host::journal::address(&typeId));
    MStatus injected;
    if (host::journal::fault("deregisterNode", &injected)) return injected;
    host::SessionState* state = host::currentState();
    PluginRecord* record = PluginRecord::from(object_);
    if (!state || !record) return MStatus::kInvalidParameter;
    host::NodeType* type = state->typeWithId(typeId.id());
    // A type registered by another module gets the same answer as an unknown id.
    if (!type || type->plugin != record) return MStatus::kInvalidParameter;
    if (type->nodeCount != 0) {
        state->say(host::MessageKind::error,
                   "cannot deregister node type '" + type->name + "': nodes of the type exist", MStatus::kFailure);
        return MStatus::kFailure;
    }
    state->removeType(type);
    return MStatus::kSuccess;
}

// Reads the text kept in the record, so an object built in the unload entry still reports what the
// load entry stored. A null status is allowed; without a record the result is an empty string.
MString MFnPlugin::vendor(MStatus* status) const {
    PluginRecord* record = PluginRecord::from(object_);
    if (status) *status = record ? MStatus::kSuccess : MStatus::kInvalidParameter;
    return record ? MString(record->vendor.c_str()) : MString();
}

MString MFnPlugin::version(MStatus* status) const {
    PluginRecord* record = PluginRecord::from(object_);
    if (status) *status = record ? MStatus::kSuccess : MStatus::kInvalidParameter;
    return record ? MString(record->version.c_str()) : MString();
}

MString MFnPlugin::apiVersion(MStatus* status) const {
    PluginRecord* record = PluginRecord::from(object_);
    if (status) *status = record ? MStatus::kSuccess : MStatus::kInvalidParameter;
    return record ? MString(record->apiVersion.c_str()) : MString();
}

MString MFnPlugin::name(MStatus* status) const {
    PluginRecord* record = PluginRecord::from(object_);
    if (status) *status = record ? MStatus::kSuccess : MStatus::kInvalidParameter;
    return record ? MString(record->name.c_str()) : MString();
}
