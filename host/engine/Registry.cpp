// Plug-in records and node types through the C boundary: what a module's
// entry points register and deregister.
#include <host/Session.h>

#include "Engine.h"
#include "JournalPrivate.h"
#include "SessionState.h"

using host::PluginRecord;
using host::Status;

namespace {

bool affectedBelow(const host::Attribute* a) {
    if (a->affectedBySomething) return true;
    for (unsigned i = 0; i < a->children.size(); ++i)
        if (affectedBelow(a->child(i))) return true;
    return false;
}

}  // namespace

extern "C" {

pt_status pt_plugin_identify(pt_object* plugin, const char* vendor, const char* version, const char* apiVersion) {
    try {
        const char* v = vendor ? vendor : "";
        const char* ver = version ? version : "";
        const char* api = apiVersion ? apiVersion : "";
        if (host::journal::on())
            host::journal::write(std::string("MFnPlugin vendor=\"") + v + "\" version=\"" + ver + "\" api=\"" + api + "\"");
        PluginRecord* record = PluginRecord::from(plugin);
        if (!record) return PT_INVALID_PARAMETER;
        // Only the load entry names the module; the unload entry's set need not.
        if (record->initializing) {
            record->vendor = v;
            record->version = ver;
            record->apiVersion = api;
        }
        return PT_SUCCESS;
    } catch (...) {
        return PT_INSUFFICIENT_MEMORY;
    }
}

const char* pt_plugin_info(const pt_object* plugin, int which) {
    const PluginRecord* record = PluginRecord::from(plugin);
    if (!record) return nullptr;
    switch (which) {
    case PT_PLUGIN_VENDOR: return record->vendor.c_str();
    case PT_PLUGIN_VERSION: return record->version.c_str();
    case PT_PLUGIN_API_VERSION: return record->apiVersion.c_str();
    case PT_PLUGIN_NAME: return record->name.c_str();
    default: return nullptr;
    }
}

pt_status pt_register_node(pt_object* plugin, const char* typeName, unsigned id, const void* idAddress,
                           void* creator, void* initialize, int kind) {
    try {
        const std::string name = typeName ? typeName : "";
        if (host::journal::on())
            host::journal::write("registerNode " + name + " " + std::to_string(id) + " id@" +
                                 host::journal::address(idAddress));
        Status injected;
        if (host::journal::fault("registerNode", &injected)) return injected.statusCode();

        host::SessionState* state = host::currentState();
        PluginRecord* record = PluginRecord::from(plugin);
        if (!state || !record) return PT_INVALID_PARAMETER;
        if (kind != 0) {
            state->unimplemented("MFnPlugin::registerNode for node kinds other than kDependNode");
            return PT_NOT_IMPLEMENTED;
        }
        if (name.empty() || !creator) return PT_INVALID_PARAMETER;
        if (state->typeNamed(name)) {
            state->say(host::MessageKind::error, "cannot register node type '" + name + "': the name is taken",
                       Status::kFailure);
            return PT_FAILURE;
        }
        if (state->typeWithId(id)) {
            state->say(host::MessageKind::error,
                       "cannot register node type '" + name + "': type id " + std::to_string(id) + " is taken",
                       Status::kFailure);
            return PT_FAILURE;
        }
        if (state->initialising()) return PT_FAILURE;  // registering from inside an initializer

        auto owned = std::make_unique<host::NodeType>();
        host::NodeType* nodeType = owned.get();
        nodeType->name = name;
        nodeType->id = id;
        nodeType->creator = creator;
        nodeType->plugin = record;
        state->addType(std::move(owned));

        pt_status result = PT_SUCCESS;
        if (initialize) {
            state->setInitialising(nodeType);
            result = host::gLayer->call_initializer(initialize);
            state->setInitialising(nullptr);
        }
        if (result != PT_SUCCESS) {
            state->removeType(nodeType);
            return result;
        }
        // An attribute is an output (something the node computes, so it can be
        // out of date) when it, a parent or a child is affected by another.
        for (host::Attribute* a : nodeType->attributes) {
            a->computed = affectedBelow(a);
            for (host::Attribute* up = a->parent; up && !a->computed; up = up->parent)
                a->computed = up->affectedBySomething;
        }
        host::prepareReach(*nodeType);
        return PT_SUCCESS;
    } catch (...) {
        return PT_INSUFFICIENT_MEMORY;
    }
}

pt_status pt_deregister_node(pt_object* plugin, unsigned id, const void* idAddress) {
    try {
        if (host::journal::on())
            host::journal::write("deregisterNode " + std::to_string(id) + " id@" + host::journal::address(idAddress));
        Status injected;
        if (host::journal::fault("deregisterNode", &injected)) return injected.statusCode();
        host::SessionState* state = host::currentState();
        PluginRecord* record = PluginRecord::from(plugin);
        if (!state || !record) return PT_INVALID_PARAMETER;
        host::NodeType* type = state->typeWithId(id);
        if (!type || type->plugin != record) return PT_INVALID_PARAMETER;
        if (type->nodeCount != 0) {
            state->say(host::MessageKind::error, "cannot deregister node type '" + type->name + "': nodes of the type exist",
                       Status::kFailure);
            return PT_FAILURE;
        }
        state->removeType(type);
        return PT_SUCCESS;
    } catch (...) {
        return PT_INSUFFICIENT_MEMORY;
    }
}

const char* pt_node_name(const pt_node* node) { return node ? host::Node::from(node)->name.c_str() : ""; }

}  // extern "C"
