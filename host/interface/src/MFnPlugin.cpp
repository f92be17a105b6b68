// MFnPlugin: a module naming itself and registering its node types, through the engine.
#include <maya/MFnPlugin.h>

#include <cstring>

#include "Access.h"

using A = MInterfaceAccess;

static_assert(int{PT_NODE_DEPEND} == int{MPxNode::kDependNode}, "the engine's node kinds are MPxNode's");

namespace {

// C++ has no static_cast from a function pointer to void*, so the bytes are copied instead. The
// assertion stops the build on a platform where the two sizes differ.
template <typename Function>
void* address(Function f) {
    void* a = nullptr;
    static_assert(sizeof f == sizeof a, "function and data pointers differ in size");
    std::memcpy(&a, &f, sizeof a);
    return a;
}

MString info(const MObject& plugin, pt_plugin_field which, MStatus* status) {
    const char* text = pt_plugin_info(A::object(plugin), which);
    if (status) *status = text ? MStatus::kSuccess : MStatus::kInvalidParameter;
    return text ? MString(text) : MString();
}

}  // namespace

MFnPlugin::MFnPlugin(MObject& plugin, const char* vendor, const char* version, const char* requiredApiVersion,
                     MStatus* status) {
    const pt_status got = pt_plugin_identify(A::object(plugin), vendor, version, requiredApiVersion);
    if (got == PT_SUCCESS) object_ = plugin;
    if (status) *status = fromEngine(got);
}

MStatus MFnPlugin::registerNode(const MString& typeName, const MTypeId& typeId, MCreatorFunction creatorFunction,
                                MInitializeFunction initFunction, MPxNode::Type type,
                                const MString* /*classification: the host keeps no classifications*/) {
    return fromEngine(pt_register_node(A::object(object_), typeName.asChar(), typeId.id(), &typeId,
                                       address(creatorFunction), address(initFunction), static_cast<pt_node_kind>(type)));
}

MStatus MFnPlugin::deregisterNode(const MTypeId& typeId) {
    return fromEngine(pt_deregister_node(A::object(object_), typeId.id(), &typeId));
}

MString MFnPlugin::vendor(MStatus* status) const { return info(object_, PT_PLUGIN_VENDOR, status); }
MString MFnPlugin::version(MStatus* status) const { return info(object_, PT_PLUGIN_VERSION, status); }
MString MFnPlugin::apiVersion(MStatus* status) const { return info(object_, PT_PLUGIN_API_VERSION, status); }
MString MFnPlugin::name(MStatus* status) const { return info(object_, PT_PLUGIN_NAME, status); }
