#pragma once
// A loaded module and its plug-in record (the object MFnPlugin acts on).
#include "ModuleLoader.h"
#include "Object.h"

#include <string>

namespace host {

struct PluginRecord : Object {
    PluginRecord() : Object(Kind::plugin) {}
    static PluginRecord* from(const pt_object* object) {
        Object* o = Object::from(object);
        return o && o->kind() == Kind::plugin ? static_cast<PluginRecord*>(o) : nullptr;
    }
    std::string name;
    std::string path;
    std::string vendor = "Unknown";
    std::string version = "Unknown";
    std::string apiVersion = "Any";
    bool initializing = false;  // MFnPlugin records its identity only then
};

struct LoadedModule {
    std::string name;
    ModuleHandle handle;  // empty for a module built into the process
    PluginRecord* record = nullptr;  // counted
    // The module's entry points, called through the layer.
    void* initialize = nullptr;
    void* uninitialize = nullptr;
    PluginRecord* plugin() const { return record; }
    ~LoadedModule() {
        if (record) record->release();
    }
};

}  // namespace host
