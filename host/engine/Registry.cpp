// The registry: modules and the node types they bring, in one place. A
// module is opened, started (initializePlugin, which registers its types
// through the C entries below), unloaded (uninitializePlugin, which
// deregisters them), and whatever it leaves is discarded in one way.
#include <host/Session.h>

#include <cstring>

#include "Engine.h"
#include "JournalPrivate.h"
#include "SessionState.h"

namespace host {

// ---- modules ----

namespace {

// Takes the part after the last slash of either kind and drops the last extension: "/a.b/foo.1.so"
// gives "foo.1". Cutting at the slash first keeps a dot in a directory's name out of it. A leading
// dot is not an extension, so ".foo" stays whole.
std::string moduleName(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = file.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// MApiVersion: a short NUL-terminated decimal number. -1 when garbled.
long readApiVersion(const char* text) {
    // Reads at most nine digits, so the value stays within 999999999 and cannot overflow even a
    // 32-bit long.
    long value = 0;
    int digits = 0;
    for (; digits < 9; ++digits) {
        char c = text[digits];
        if (c == '\0') break;
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    // Refuses an empty text and one of ten or more characters. After nine digits the loop ends by
    // its count, and the tenth character must then be the terminator.
    if (digits == 0 || text[digits] != '\0') return -1;
    return value;
}

// The address of a module's entry point, handed to the layer that calls it.
void* entryAddress(Session::EntryPoint entry) {
    // The bytes are copied because a static_cast cannot turn a function pointer into a `void*`;
    // the assertion guards the sizes this depends on.
    void* address = nullptr;
    static_assert(sizeof entry == sizeof address, "function and data pointers differ in size");
    std::memcpy(&address, &entry, sizeof address);
    return address;
}

// Each deliberate close of a module goes through here, so that it is journalled first and runs
// inside a transition scope. ModuleHandle's destructor does neither.
void closeHandle(ModuleHandle& handle, const std::string& name) {
    if (journal::on()) journal::write("close " + name);
    journal::TransitionScope transition;
    handle.close();
}

}  // namespace

// Removes all that a module brought, in an order that matters: nodes, then types, then the
// library, then the LoadedModule itself. A node's `impl` is the module's object and a type's
// `creator` is the module's code, so the library has to stay open until both are gone. `m` is
// dangling once this returns.
void SessionState::discardModule(LoadedModule* m) {
    PluginRecord* record = m->plugin();
    // Newest first, as a session deletes them.
    std::vector<Node*> owned;
    // The nodes are collected first, so that deleting them does not disturb the walk over the
    // session's list.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
        if ((*it)->type->plugin == record) owned.push_back(it->get());
    for (Node* n : owned) deleteNode(n, true);
    // Counting down keeps the indices still to visit valid when a type is removed. With three
    // types it visits 2, 1 and 0, and the test before the decrement ends it without wrapping.
    for (std::size_t i = types_.size(); i-- > 0;)
        if (types_[i]->plugin == record) removeType(types_[i].get());
    // A built-in module never opened a handle, so there is nothing to close.
    if (m->handle) closeHandle(m->handle, m->name);
    for (auto it = modules_.begin(); it != modules_.end(); ++it) {
        if (it->get() == m) {
            modules_.erase(it);
            // The erase has destroyed the module and invalidated the iterator, so the loop must
            // not go on.
            return;
        }
    }
}

// The common end of both ways to load: gives the module its record, lists it, and runs its
// initializePlugin. On failure everything it registered meanwhile is discarded. `path` is empty
// for a built-in module.
Result SessionState::startModule(std::unique_ptr<LoadedModule> module, const std::string& path) {
    SessionState& s = *this;
    auto* record = new PluginRecord;
    // An Object starts with a count of zero; this is the count the module holds on its record.
    record->retain();
    // The module holds its record before anything that may fail for want
    // of memory, so that neither outlives the other.
    module->record = record;
    record->name = module->name;
    record->path = path;
    LoadedModule* m = module.get();
    // Listed before its entry point runs, so that discardModule can find and erase it after a
    // failure. `m` stays valid because moving the unique_ptr does not move the module.
    s.modules_.push_back(std::move(module));

    // Set only while the entry runs: pt_plugin_identify stores the vendor and versions only under
    // this flag.
    record->initializing = true;
    if (journal::on()) journal::write("initializePlugin");
    // Cleared so that thrownReason below can report only what this call threw.
    thrown().clear();
    Status status = Status::fromInt(gLayer->call_entry(m->initialize, record->handle()));
    record->initializing = false;
    if (status) return Result::ok(m->name);

    // Nothing of a module that failed to start stays behind.
    std::string name = m->name;
    // The name and the reason are copied out before discardModule destroys the module and closes
    // its library.
    const std::string reason = thrownReason();
    s.discardModule(m);
    return Result::fail(status, "initializePlugin of module '" + name + "' failed (" +
                                    Status::toString(status.statusCode()) + ")" + reason +
                                    "; the module is not loaded");
}

// Opens the file, checks what it exports, and only then hands it to startModule. Up to that point
// the module is in no list, so a refusal has only the handle to close.
Result Session::loadPlugin(const std::string& path) {
    SessionState& s = *state_;
    std::string name = moduleName(path);
    // Modules are told apart by file name without directory or extension, so "/a/foo.so" and
    // "/b/foo.so" cannot both be loaded.
    if (s.moduleNamed(name))
        return Result::fail(Status::kFailure, "a module named '" + name + "' is loaded already");
    Status injected;
    // An injected fault strikes before the file is opened, so there is nothing to undo.
    if (journal::fault("load", &injected)) return Result::fail(injected, "cannot load module '" + path + "'");

    auto module = std::make_unique<LoadedModule>();
    module->name = name;
    if (journal::on()) journal::write("load " + path);
    std::string why;
    // Declared outside the block so that the transition scope covers the open and nothing after
    // it.
    bool opened;
    {
        journal::TransitionScope transition;
        opened = module->handle.open(path, &why);
    }
    if (!opened) return Result::fail(Status::kFailure, "cannot load module '" + path + "': " + why);

    // For refusals after a successful open: closes the library through closeHandle, so the journal
    // shows the close, and then builds the message.
    auto refuse = [&](const std::string& reason) {
        closeHandle(module->handle, name);
        return Result::fail(Status::kFailure, "cannot load module '" + path + "': " + reason);
    };
    const char* version = static_cast<const char*>(module->handle.symbol("MApiVersion"));
    if (!version) return refuse("it exports no MApiVersion");
    long api = readApiVersion(version);
    if (api < 0) return refuse("its MApiVersion is not a decimal number");
    // Only a newer interface is refused. A host at version 5 would take modules built for 3 or 5
    // and turn away one built for 6.
    if (api > Session::kApiVersion)
        return refuse("it is built for interface version " + std::to_string(api) + ", newer than this host's " +
                      std::to_string(Session::kApiVersion));
    module->initialize = module->handle.symbol("initializePlugin");
    module->uninitialize = module->handle.symbol("uninitializePlugin");
    // Both entries are required before either is called, so a module that could not be unloaded is
    // never started.
    if (!module->initialize) return refuse("it exports no initializePlugin");
    if (!module->uninitialize) return refuse("it exports no uninitializePlugin");
    // The interface library comes with the module; without it nothing could
    // call the module's entry points.
    if (!gLayer) return refuse("it does not use this host's interface libraries");
    return s.startModule(std::move(module), path);
}

// Loads a module linked into the program. Its handle stays closed and its path empty; from
// startModule on it is treated like a module from a file, and it can be unloaded the same way.
Result Session::loadStaticPlugin(const std::string& name, EntryPoint initializePlugin,
                                 EntryPoint uninitializePlugin) {
    SessionState& s = *state_;
    if (name.empty() || !initializePlugin || !uninitializePlugin)
        return Result::fail(Status::kInvalidParameter, "a built-in module needs a name and both entry points");
    if (!gLayer)
        return Result::fail(Status::kFailure, "a built-in module needs the interface libraries linked in");
    if (s.moduleNamed(name))
        return Result::fail(Status::kFailure, "a module named '" + name + "' is loaded already");
    auto module = std::make_unique<LoadedModule>();
    module->name = name;
    module->initialize = entryAddress(initializePlugin);
    module->uninitialize = entryAddress(uninitializePlugin);
    return s.startModule(std::move(module), std::string());
}

// Deletes the module's nodes, lets it deregister its types, then discards the rest. Without
// `force`, existing nodes refuse the unload and nothing changes. If uninitializePlugin fails, the
// module stays listed and its library open, but nodes already deleted by force do not come back.
Result Session::unloadPlugin(const std::string& name, bool force) {
    SessionState& s = *state_;
    LoadedModule* m = s.moduleNamed(name);
    if (!m) return Result::fail(Status::kNotFound, "no module named '" + name + "' is loaded");
    PluginRecord* record = m->plugin();

    std::vector<Node*> owned;
    for (const auto& n : s.nodes_)
        if (n->type->plugin == record) owned.push_back(n.get());
    if (!owned.empty() && !force) {
        std::string list;
        // Names at most five nodes: seven give five names and ", ...", while the message still
        // counts all seven.
        for (std::size_t i = 0; i < owned.size() && i < 5; ++i) list += (i ? ", " : "") + owned[i]->name;
        if (owned.size() > 5) list += ", ...";
        return Result::fail(Status::kFailure, "cannot unload module '" + name + "': " +
                                                   std::to_string(owned.size()) + " node(s) of its types exist (" +
                                                   list + ")");
    }
    // Newest first, as a session deletes them.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) s.deleteNode(*it, true);

    // The nodes had to go before this call, because pt_deregister_node refuses a type that still
    // has any.
    if (journal::on()) journal::write("uninitializePlugin");
    thrown().clear();
    Status status = Status::fromInt(gLayer->call_entry(m->uninitialize, record->handle()));
    if (!status)
        return Result::fail(status, "uninitializePlugin of module '" + name + "' failed (" +
                                        Status::toString(status.statusCode()) + ")" + thrownReason() +
                                        "; the module stays loaded");
    // Types the module left registered go with it: their creators are about to vanish.
    s.discardModule(m);
    // Uses the caller's `name`, since the module and its own copy are gone.
    return Result::ok(name);
}

std::vector<std::string> Session::loadedPlugins() const {
    std::vector<std::string> out;
    for (const auto& m : state_->modules_) out.push_back(m->name);
    return out;
}

std::vector<std::string> Session::nodeTypes() const {
    std::vector<std::string> out;
    for (const auto& t : state_->types_) out.push_back(t->name);
    return out;
}

// An unknown module and one that gave no vendor both yield an empty string; loadedPlugins tells
// them apart.
std::string Session::pluginVendor(const std::string& name) const {
    LoadedModule* m = state_->moduleNamed(name);
    return m ? m->plugin()->vendor : std::string();
}

std::string Session::pluginVersion(const std::string& name) const {
    LoadedModule* m = state_->moduleNamed(name);
    return m ? m->plugin()->version : std::string();
}

}  // namespace host

// ---- node types, through the C boundary ----

using host::PluginRecord;
using host::Status;

namespace {

// Whether the attribute or anything nested below it is affected by another. Parents are not looked
// at; registration checks those itself.
bool affectedBelow(const host::Attribute* a) {
    if (a->affectedBySomething) return true;
    for (unsigned i = 0; i < a->children.size(); ++i)
        if (affectedBelow(a->child(i))) return true;
    return false;
}

}  // namespace

extern "C" {

// Called by the module to introduce itself. As in the other status-returning entries here, any
// exception is caught and turned into a status, because none may cross the C boundary.
pt_status pt_plugin_identify(pt_object* plugin, const char* vendor, const char* version, const char* apiVersion) {
    try {
        // Null becomes an empty text first, since a std::string must not be built from or assigned
        // a null pointer.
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

// The text belongs to the record: the pointer holds only while the record lives and the field is
// not set again. An unknown field gives null.
const char* pt_plugin_info(const pt_object* plugin, pt_plugin_field which) {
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

// Registers a type in two stages. The type is added first, so that its initializer can give it
// attributes; afterwards the tables that propagation and connecting need are worked out from
// those. A failure in either stage removes the type again.
pt_status pt_register_node(pt_object* plugin, const char* typeName, unsigned id, const void* idAddress,
                           void* creator, void* initialize, pt_node_kind kind) {
    try {
        const std::string name = typeName ? typeName : "";
        if (host::journal::on())
            host::journal::write("registerNode " + name + " " + std::to_string(id) + " id@" +
                                 host::journal::address(idAddress));
        Status injected;
        // The journal line comes first, so an attempt that meets an injected fault is still
        // recorded.
        if (host::journal::fault("registerNode", &injected)) return injected.statusCode();

        host::SessionState* state = host::currentState();
        PluginRecord* record = PluginRecord::from(plugin);
        if (!state || !record) return PT_INVALID_PARAMETER;
        if (kind != PT_NODE_DEPEND) {
            state->unimplemented("MFnPlugin::registerNode for node kinds other than kDependNode");
            return PT_NOT_IMPLEMENTED;
        }
        if (name.empty() || !creator) return PT_INVALID_PARAMETER;
        if (state->typeNamed(name)) {
            state->say(host::MessageKind::error, "cannot register node type '" + name + "': the name is taken",
                       Status::kFailure);
            return PT_FAILURE;
        }
        // Both name and id must be unique in the session, because deregistering finds the type by
        // id alone.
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
        // Ownership passes to the session here; `nodeType` remains as a plain pointer for the
        // steps below and for removing the type.
        state->addType(std::move(owned));

        pt_status result = PT_SUCCESS;
        if (initialize) {
            // The initializer is called without the type, so the session notes which type is being
            // set up. The note is cleared straight after, whatever status came back.
            state->setInitialising(nodeType);
            result = host::gLayer->call_initializer(initialize);
            state->setInitialising(nullptr);
        }
        if (result != PT_SUCCESS) {
            state->removeType(nodeType);
            return result;
        }
        try {
            // An attribute is an output (something the node computes, so it can
            // be out of date) when it, a parent or a child is affected by another.
            for (host::Attribute* a : nodeType->attributes) {
                // The attribute itself and everything below it. If only child x of a compound is
                // affected, x and the compound both become computed.
                a->computed = affectedBelow(a);
                // Parents count only when affected themselves. In the same example, sibling y
                // stays an input, because its parent is not affected directly; were the parent
                // affected, x and y would both be computed.
                for (host::Attribute* up = a->parent; up && !a->computed; up = up->parent)
                    a->computed = up->affectedBySomething;
            }
            // Has to follow the whole loop above: it sorts the reached attributes into outputs and
            // others by `computed`.
            host::prepareReach(*nodeType);
            host::prepareOrder(*nodeType);
        } catch (...) {
            // A type without its reach would evaluate wrongly: none at all.
            state->removeType(nodeType);
            return PT_INSUFFICIENT_MEMORY;
        }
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
        // A module can deregister only its own types; another module's id is answered like an
        // unknown one.
        if (!type || type->plugin != record) return PT_INVALID_PARAMETER;
        // Nodes point at their type, so it cannot go while any exist. unloadPlugin deletes them
        // before it calls the module.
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

// The text is the node's own, valid until the node is renamed or deleted; a null node gives an
// empty text.
const char* pt_node_name(const pt_node* node) { return node ? host::Node::from(node)->name.c_str() : ""; }

}  // extern "C"
