// The session front: the host API's Session, its node types, nodes and plugs, on the session state.
#include <host/Session.h>

#include "SessionState.h"

namespace host {

namespace {
// Head of a stack of live sessions, linked through previous_. The constructor pushes and the
// destructor pops, so nested sessions must end in the reverse of the order they were made. It is
// one pointer for the whole process, not one per thread.
Session* gCurrent = nullptr;
}  // namespace

SessionState* currentState() { return gCurrent ? &gCurrent->state() : nullptr; }

Session::Session() : state_(std::make_unique<SessionState>()) {
    state_->pixelLimit_ = defaultPixelLimit();
    // Read before gCurrent is overwritten on the next line, as the destructor hands currency back
    // to this session.
    state_->previous_ = gCurrent;
    gCurrent = this;
}

// Tears down in dependency order: nodes, then modules, then types. gCurrent keeps pointing here
// until the last line, so anything reported on the way still reaches this session's sink.
Session::~Session() {
    SessionState& s = *state_;
    // Nodes first: their classes live in the modules about to be closed.
    while (!s.nodes_.empty()) s.deleteNode(s.nodes_.back().get(), true);
    // Takes modules from the back, so the last one recorded goes first. Each pass has to remove
    // one, or the loop would not end; that is why a failed unload is followed by discardModule.
    while (!s.modules_.empty()) {
        // A copy, because unloading may destroy the module that owns the string, and the name is
        // needed again afterwards.
        std::string name = s.modules_.back()->name;
        Result r = unloadPlugin(name, true);
        // The second test matters: an unload can fail and still have removed the module, and then
        // there is nothing left to discard.
        if (!r && s.moduleNamed(name)) {
            s.say(MessageKind::error, r.message, r.status.statusCode());
            // Closing anyway: a session cannot outlive its modules.
            s.discardModule(s.moduleNamed(name));
        }
    }
    // Types must outlast the nodes, since deleteNode counts down nodeCount through the node's type
    // pointer.
    s.types_.clear();
    gCurrent = s.previous_;
}

Session* Session::current() { return gCurrent; }

// The sink is not owned. It must stay alive until it is replaced or the session is gone, as the
// destructor may still report to it. Null brings back the stderr sink.
void Session::setMessageSink(MessageSink* sink) { state_->sink_ = sink; }
MessageSink& Session::messageSink() { return state_->messages(); }

void Session::setPixelLimit(std::uint64_t pixels) { state_->pixelLimit_ = pixels; }
std::uint64_t Session::pixelLimit() const { return state_->pixelLimit_; }

// At the same 4 bytes a pixel, the 32-bit limit of 2^26 pixels comes to 256 MiB.
std::uint64_t Session::defaultPixelLimit() {
    // A 32-bit process has too little address space for 2^28 RGBA pixels (1 GiB).
    return sizeof(void*) >= 8 ? (std::uint64_t{1} << 28) : (std::uint64_t{1} << 26);
}

// ---- node types ----

bool Session::hasNodeType(const std::string& type) const { return state_->typeNamed(type) != nullptr; }

// Gives 0 for an unknown type instead of failing.
unsigned Session::nodeTypeId(const std::string& type) const {
    NodeType* t = state_->typeNamed(type);
    return t ? t->id : 0;
}

namespace {

// Relatives are given by long name, not by pointer, so a caller can follow the attribute tree
// without touching the engine's own objects.
AttributeInfo describe(const Attribute* a) {
    AttributeInfo info;
    info.longName = a->longName;
    info.shortName = a->shortName;
    info.type = a->attributeType();
    if (a->parent) info.parent = a->parent->longName;
    for (Attribute* c : a->children) info.children.push_back(c->longName);
    info.defaultValue = a->defaultValue;
    info.hasMin = a->hasMin;
    info.hasMax = a->hasMax;
    info.minValue = a->minValue;
    info.maxValue = a->maxValue;
    info.keyable = a->keyable;
    info.writable = a->writable;
    info.readable = a->readable;
    info.storable = a->storable;
    info.usedAsColor = a->usedAsColor;
    return info;
}

}  // namespace

// An unknown type and a type without attributes both give an empty list; hasNodeType tells them
// apart.
std::vector<AttributeInfo> Session::attributes(const std::string& type) const {
    std::vector<AttributeInfo> out;
    NodeType* t = state_->typeNamed(type);
    if (!t) return out;
    for (Attribute* a : t->attributes) out.push_back(describe(a));
    return out;
}


// ---- nodes ----

Result Session::createNode(const std::string& type, const std::string& name) {
    NodeType* t = state_->typeNamed(type);
    if (!t) return Result::fail(Status::kNotFound, "unknown node type '" + type + "'");
    // An empty name is allowed: the state then makes one up, and the Result carries the name
    // actually used.
    return state_->createNode(t, name);
}

Result Session::deleteNode(const std::string& node) {
    Node* n = state_->nodeNamed(node);
    if (!n) return Result::fail(Status::kNotFound, "no node named '" + node + "'");
    // Passing true breaks the node's connections first, so no other node is left connected to one
    // that is gone.
    state_->deleteNode(n, true);
    return Result::ok(node);
}

std::string Session::nodeType(const std::string& node) const {
    Node* n = state_->nodeNamed(node);
    return n ? n->type->name : std::string();
}

std::vector<std::string> Session::nodes() const {
    std::vector<std::string> out;
    out.reserve(state_->nodes_.size());
    for (const auto& n : state_->nodes_) out.push_back(n->name);
    return out;
}

// The list is empty both for an unknown node and for one without attributes; only the optional
// result tells which.
std::vector<std::string> Session::listAttr(const std::string& node, Result* result) const {
    std::vector<std::string> out;
    Node* n = state_->nodeNamed(node);
    if (!n) {
        if (result) *result = Result::fail(Status::kNotFound, "no node named '" + node + "'");
        return out;
    }
    for (std::size_t i = 0; i < n->type->attributes.size(); ++i)
        out.push_back(n->type->attribute(static_cast<unsigned>(i))->longName);
    if (result) *result = Result::ok();
    return out;
}

// ---- plugs ----

PlugLookup Session::lookupPlug(const std::string& plug) const {
    PlugLookup found;
    // The first dot ends the node name. This works because createNode refuses a requested name
    // that holds a dot.
    const std::size_t dot = plug.find('.');
    // Turns away "node", ".attr" and "node.". The npos test comes first and also catches the empty
    // string, on which back() must not be called.
    if (dot == std::string::npos || dot == 0 || plug.back() == '.') {
        found.failure = PlugLookup::Failure::notAPlug;
        return found;
    }
    found.node = plug.substr(0, dot);
    Node* n = state_->nodeNamed(found.node);
    if (!n) {
        found.failure = PlugLookup::Failure::noNode;
        return found;
    }
    // "node.attr" or a path through parents, "node.parent.child".
    const std::string path = plug.substr(dot + 1);
    std::size_t last = path.rfind('.');
    const std::string leaf = last == std::string::npos ? path : path.substr(last + 1);
    // The leaf alone picks the attribute, so "node.child" works without naming the parents. Any
    // parents given are only checked afterwards.
    Attribute* a = n->type->find(leaf);
    if (!a) {
        found.failure = PlugLookup::Failure::noAttribute;
        found.attribute = leaf;
        return found;
    }
    Attribute* up = a->parent;
    // Checks the named parents from the leaf upwards. For "n.a.b.c" the path is "a.b.c" and last
    // is 3: the first pass compares "b" with c's parent, the second compares "a" with b's parent,
    // and then prev is npos and the loop ends. The path need not start at the topmost parent, so
    // "n.b.c" passes too.
    while (last != std::string::npos) {
        const std::string rest = path.substr(0, last);
        const std::size_t prev = rest.rfind('.');
        const std::string segment = prev == std::string::npos ? rest : rest.substr(prev + 1);
        // A null `up` means the path names more parents than the attribute has. Each segment may
        // be a long or a short name.
        if (!up || (up->longName != segment && up->shortName != segment)) {
            found.failure = PlugLookup::Failure::wrongPath;
            // The whole path, not the leaf: the leaf does exist, and it is the way to it that is
            // wrong.
            found.attribute = path;
            return found;
        }
        up = up->parent;
        last = prev;
    }
    found.plug = PlugRef{n, a};
    return found;
}

// Puts lookupPlug's failure into words. On failure the returned plug is null, which callers test,
// so `result` may be left out when the reason does not matter.
PlugRef Session::findPlug(const std::string& plug, Result* result) const {
    const PlugLookup found = lookupPlug(plug);
    if (result) {
        switch (found.failure) {
        case PlugLookup::Failure::none: *result = Result::ok(); break;
        case PlugLookup::Failure::notAPlug:
            *result = Result::fail(Status::kInvalidParameter, "'" + plug + "' is not a plug (node.attribute)");
            break;
        case PlugLookup::Failure::noNode:
            *result = Result::fail(Status::kNotFound, "no node named '" + found.node + "'");
            break;
        case PlugLookup::Failure::noAttribute:
        case PlugLookup::Failure::wrongPath:
            *result = Result::fail(Status::kNotFound,
                                   "node '" + found.node + "' has no attribute '" + found.attribute + "'");
            break;
        }
    }
    return found.plug;
}


// A null plug gives a default AttributeInfo, not an error.
AttributeInfo Session::attributeInfo(PlugRef plug) const { return plug ? describe(plug.attribute) : AttributeInfo{}; }

bool Session::hasNode(const std::string& node) const { return state_->nodeNamed(node) != nullptr; }

Result Session::setAttr(const std::string& plug, const Value& value) {
    Result r;
    PlugRef p = findPlug(plug, &r);
    // `r` matters only when the lookup failed; otherwise the state's own Result is returned.
    return p ? state_->setValue(p, value) : r;
}

Result Session::getAttr(const std::string& plug, Value* value) {
    Result r;
    PlugRef p = findPlug(plug, &r);
    return p ? state_->getValue(p, value) : r;
}

// Skips the lookup by name. A PlugRef points straight at its node, so it must not be used once
// that node is deleted; the test catches only a null one.
Result Session::setAttr(PlugRef plug, const Value& value) {
    if (!plug) return Result::fail(Status::kInvalidParameter, "setAttr on a null plug");
    return state_->setValue(plug, value);
}

Result Session::getAttr(PlugRef plug, Value* value) {
    if (!plug) return Result::fail(Status::kInvalidParameter, "getAttr on a null plug");
    return state_->getValue(plug, value);
}

// Both ends are resolved before anything changes. If both are wrong, the source is the one
// reported.
Result Session::connectAttr(const std::string& source, const std::string& destination) {
    Result r;
    PlugRef s = findPlug(source, &r);
    if (!s) return r;
    PlugRef d = findPlug(destination, &r);
    if (!d) return r;
    return state_->connect(s, d);
}

Result Session::connectAttr(PlugRef source, PlugRef destination) {
    if (!source || !destination) return Result::fail(Status::kInvalidParameter, "connectAttr on a null plug");
    return state_->connect(source, destination);
}

Result Session::disconnectAttr(PlugRef source, PlugRef destination) {
    if (!source || !destination) return Result::fail(Status::kInvalidParameter, "disconnectAttr on a null plug");
    return state_->disconnect(source, destination);
}

Result Session::disconnectAttr(const std::string& source, const std::string& destination) {
    Result r;
    PlugRef s = findPlug(source, &r);
    if (!s) return r;
    PlugRef d = findPlug(destination, &r);
    if (!d) return r;
    return state_->disconnect(s, d);
}

// Only reads the slot's flag and evaluates nothing, so asking does not make the plug clean. A plug
// that cannot be found gives false, just as a clean one does.
bool Session::isDirty(const std::string& plug) const {
    PlugRef p = findPlug(plug);
    return p && p.node->slot(p.attribute).dirty;
}

}  // namespace host
