// For the host's tests: calls, through the base class as this layer
// declares it, each of MPxNode's virtual operations that the engine never
// asks for, so that a test can see which of a module's slots they reach
// (the engine's callbacks reach the others). A C entry, so that a test
// program built in another C++ ABI can call it.
#include <maya/MDGContext.h>
#include <maya/MDataHandle.h>
#include <maya/MPlug.h>
#include <maya/MPlugArray.h>
#include <maya/MPxNode.h>

#include <cstdio>

// Writes "NAME RESULT" for each operation, one a line, into `out`: a bool as
// 0 or 1, a status as its number, the type as its number, "-" for none.
extern "C" OPENMAYA_EXPORT void pixeltap_probe_node_slots(void* object, char* out, unsigned size) {
    MPxNode& node = *static_cast<MPxNode*>(object);
    const MPlug plug, other;
    MDataHandle handle;
    MPlugArray affected;
    bool flag = false;
    // In slot order, one call after another.
    const int getInContext = node.getInternalValueInContext(plug, handle, MDGContext::fsNormal) ? 1 : 0;
    const int setInContext = node.setInternalValueInContext(plug, handle, MDGContext::fsNormal) ? 1 : 0;
    const int get = node.getInternalValue(plug, handle) ? 1 : 0;
    const int set = node.setInternalValue(plug, handle) ? 1 : 0;
    node.copyInternalData(&node);
    const int disconnection = node.legalDisconnection(plug, other, true, flag).statusCode();
    const int dirty = node.setDependentsDirty(plug, affected).statusCode();
    const int save = node.shouldSave(plug, flag) ? 1 : 0;
    const int type = node.type();
    const int abstract = node.isAbstractClass() ? 1 : 0;
    std::snprintf(out, size,
                  "getInternalValueInContext %d\nsetInternalValueInContext %d\ngetInternalValue %d\n"
                  "setInternalValue %d\ncopyInternalData -\nlegalDisconnection %d\nsetDependentsDirty %d\n"
                  "shouldSave %d\ntype %d\nisAbstractClass %d\n",
                  getInContext, setInContext, get, set, disconnection, dirty, save, type, abstract);
}
