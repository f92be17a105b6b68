#pragma once
// The layer's private view of the interface classes: how its sources turn
// the engine's handles into interface values and back. Only the engine's C
// header is included of the engine.
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>

#include <new>

#include "Engine.h"

class MInterfaceAccess {
public:
    static pt_object* object(const MObject& o) { return static_cast<pt_object*>(o.object_); }
    // Takes over a reference the engine handed out.
    static MObject adopt(pt_object* o) {
        MObject made;
        made.object_ = o;
        return made;
    }
    // Takes a reference of its own.
    static MObject share(pt_object* o) {
        pt_object_retain(o);
        return adopt(o);
    }

    static MPlug plug(pt_node* node, const pt_object* attribute) {
        MPlug p;
        p.node_ = node;
        p.attribute_ = attribute;
        return p;
    }
    static pt_node* node(const MPlug& p) { return static_cast<pt_node*>(p.node_); }
    static const pt_object* attribute(const MPlug& p) { return static_cast<const pt_object*>(p.attribute_); }

    static MDataBlock* block(void* storage, pt_eval* eval) { return new (storage) MDataBlock(eval); }
    static pt_eval* eval(const MDataBlock& b) { return static_cast<pt_eval*>(b.evaluation_); }

    // A handle the engine fills in (pt_block_input, pt_block_output).
    static MDataHandle unset() { return MDataHandle(MDataHandle::Unset{}); }
    static pt_value* value(const MDataHandle& h) { return static_cast<pt_value*>(h.value_); }
    static const pt_object* attribute(const MDataHandle& h) { return static_cast<const pt_object*>(h.attribute_); }
    static pt_eval* eval(const MDataHandle& h) { return static_cast<pt_eval*>(h.evaluation_); }

    static pt_node* node(const MPxNode& n) { return static_cast<pt_node*>(n.node_); }
    static void tie(MPxNode& n, pt_node* node) { n.node_ = node; }
};

// Whether the journal or fault injection is on: read once per call, the
// word the engine keeps. Null until the layer is attached.
extern const volatile int* gWatch;
inline bool watching() { return gWatch && *gWatch; }

inline MStatus fromEngine(pt_status status) { return MStatus(static_cast<MStatus::MStatusCode>(status)); }
inline pt_status toEngine(const MStatus& status) { return static_cast<pt_status>(status.statusCode()); }

// A status out-parameter, set when the caller gave one.
inline void setStatus(MStatus* status, pt_status value) {
    if (status) *status = fromEngine(value);
}

// The journal's record of an interface object made or destroyed (id -1 when
// it has none to show).
inline void recordLifetime(const char* what, long id, const void* self) {
    if (watching()) pt_journal_lifetime(what, id, self);
}
