/*
 * Bridges a C engine and C++ modules whose functions pass and return class objects. Registration
 * hands the engine an untyped creator with a table of trampolines; the engine calls back through
 * that table, where the real types are restored and a status becomes its int code. A static object
 * ties the attachment to this library's load and unload.
 */
#define TOY_LAYER_BUILDING
#include "ToyLayer.h"

#include "toy_engine.h"

ToyStatus ToyStatus::failure(const char* why) {
    toy_engine_note(why);
    return ToyStatus(1);
}

ToyObject::ToyObject(int id) : id_(id) {}
ToyObject::ToyObject(const ToyObject& other) : id_(other.id_) {}
ToyObject::~ToyObject() { id_ = -1; }
int ToyObject::id() const { return id_; }

ToyNode::ToyNode() {}
ToyNode::~ToyNode() { toy_engine_note("base destructor"); }

ToyStatus ToyNode::compute(double, double&) { return ToyStatus::failure("base compute"); }

const char* ToyNode::kind() const { return "base kind"; }

namespace {

typedef ToyStatus (*Entry)(ToyObject);

int callEntry(toy_function entry) {
    return reinterpret_cast<Entry>(entry)(ToyObject(7)).code();
}

// The creator's untyped pointer is later cast straight to ToyNode, so that base must sit at offset
// zero of the created object.
void* create(toy_function creator) { return reinterpret_cast<ToyCreator>(creator)(); }

int compute(void* node, double in, double* out) {
    return static_cast<ToyNode*>(node)->compute(in, *out).code();
}

const char* kind(void* node) { return static_cast<ToyNode*>(node)->kind(); }

void destroy(void* node) { delete static_cast<ToyNode*>(node); }

// The engine keeps a pointer to this table, so it needs static storage; typeOps is copied at
// registration.
const toy_layer_ops layerOps = {callEntry};
const toy_type_ops typeOps = {create, compute, kind, destroy};

// The engine learns how to call entries when the layer is loaded, and
// forgets it when the layer goes.
struct Attachment {
    Attachment() { toy_engine_attach_layer(&layerOps); }
    ~Attachment() { toy_engine_attach_layer(nullptr); }
} attachment;

}  // namespace

ToyStatus toyRegisterNode(const char* name, ToyCreator creator) {
    if (toy_engine_add_type(name, reinterpret_cast<toy_function>(creator), &typeOps) != 0) {
        return ToyStatus::failure("register refused");
    }
    return ToyStatus();
}

ToyStatus toyDeregisterNode(const char* name) {
    return toy_engine_remove_type(name) == 0 ? ToyStatus() : ToyStatus::failure("deregister refused");
}

void toyNote(const char* text) { toy_engine_note(text); }
