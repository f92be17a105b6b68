// The layer's side of the engine's callbacks: every call into module code,
// made in this library's binary interface. Attached when the library loads.
#include <maya/MObject.h>
#include <maya/MPxNode.h>

#include <cstring>
#include <exception>
#include <new>

#ifdef _WIN32
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#endif

#include "Access.h"

using A = MInterfaceAccess;

const volatile int* gWatch = nullptr;

namespace {

template <typename Function>
Function function(void* address) {
    Function f = nullptr;
    static_assert(sizeof f == sizeof address, "function and data pointers differ in size");
    std::memcpy(&f, &address, sizeof f);
    return f;
}

MPxNode* nodeObject(void* object) { return static_cast<MPxNode*>(object); }

// Module code runs inside: whatever it throws ends here as a failure, as
// nothing may cross into the engine; a standard exception's what() goes to
// the engine for its message. In the Microsoft-ABI build the catches match
// that ABI's std::bad_alloc and std::exception by their type descriptors'
// names, and what() is the second slot of the thrown object's table there
// as in this declaration.
template <typename Call>
pt_status guarded(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return PT_INSUFFICIENT_MEMORY;
    } catch (const std::exception& e) {
        try {
            pt_exception_thrown(e.what());
        } catch (...) {
            // A what() that throws leaves the failure unexplained.
        }
        return PT_FAILURE;
    } catch (...) {
        return PT_FAILURE;
    }
}

pt_status callEntry(void* entry, pt_object* plugin) {
    return guarded([&] {
        MObject record = A::share(plugin);
        return toEngine(function<MStatus (*)(MObject)>(entry)(record));
    });
}

pt_status callInitializer(void* initialize) {
    return guarded([&] { return toEngine(function<MInitializeFunction>(initialize)()); });
}

void* create(void* creator, pt_node* node, pt_status* status) {
    void* made = nullptr;
    // A creator's allocation failure is the one exception a module may let out.
    *status = guarded([&] {
        made = function<MCreatorFunction>(creator)();
        return PT_SUCCESS;
    });
    if (made) A::tie(*nodeObject(made), node);
    return made;
}

void postConstructor(void* object) {
    (void)guarded([&] {
        nodeObject(object)->postConstructor();
        return PT_SUCCESS;
    });
}

void destroy(void* object) {
    (void)guarded([&] {
        delete nodeObject(object);
        return PT_SUCCESS;
    });
}

pt_status compute(void* object, pt_node* node, const pt_object* attribute, pt_eval** room) {
    // In the engine's room, not on this frame: a module that keeps its block
    // past the compute then reads a handle the engine refuses.
    static_assert(sizeof(MDataBlock) == sizeof(pt_eval*), "MDataBlock holds nothing but its compute's handle");
    pt_eval* const eval = *room;
    MDataBlock& block = *A::block(room, eval);
    const MPlug plug = A::plug(node, attribute);
    // An escaped exception is a failed compute.
    return guarded([&] { return toEngine(nodeObject(object)->compute(plug, block)); });
}

pt_status legalConnection(void* object, pt_node* node, const pt_object* attribute, pt_node* otherNode,
                          const pt_object* otherAttribute, int asSource, int* legal) {
    return guarded([&] {
        bool isLegal = *legal != 0;
        const MStatus status = nodeObject(object)->legalConnection(
            A::plug(node, attribute), A::plug(otherNode, otherAttribute), asSource != 0, isLegal);
        *legal = isLegal ? 1 : 0;
        return toEngine(status);
    });
}

pt_status connection(void* object, pt_node* node, const pt_object* attribute, pt_node* otherNode,
                     const pt_object* otherAttribute, int asSource, int made) {
    return guarded([&] {
        const MPlug plug = A::plug(node, attribute);
        const MPlug other = A::plug(otherNode, otherAttribute);
        MPxNode* n = nodeObject(object);
        return toEngine(made ? n->connectionMade(plug, other, asSource != 0)
                             : n->connectionBroken(plug, other, asSource != 0));
    });
}

const pt_layer kLayer = {sizeof(pt_layer), callEntry, callInitializer, create, postConstructor, destroy, compute,
                         legalConnection, connection};

// Once loaded, the interface stays for the life of the process, as the
// application's own does: unloading the last module does not tear it down,
// and loading the next one does not set it up again. Natively the library
// is linked to stay (-z nodelete); a Windows DLL pins itself here.
void stayLoaded() {
#ifdef _WIN32
    HMODULE self = nullptr;
    (void)GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                             reinterpret_cast<LPCWSTR>(&kLayer), &self);
#endif
}

struct Attachment {
    Attachment() {
        gWatch = pt_watching();
        // A refusal is the engine's to report: nothing of the module can run.
        (void)pt_attach_layer(&kLayer);
        stayLoaded();
    }
    ~Attachment() { pt_detach_layer(&kLayer); }
} attachment;

}  // namespace
