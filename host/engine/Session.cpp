// The session: messages, node types, nodes, and the modules that bring them.
#include <host/Session.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "JournalPrivate.h"
#include "SessionState.h"

namespace host {

namespace {
Session* gCurrent = nullptr;
}  // namespace

SessionState* currentState() { return gCurrent ? &gCurrent->state() : nullptr; }

void report(MessageKind kind, const std::string& text, Status::Code code) {
    if (SessionState* state = currentState()) {
        state->say(kind, text, code);
        return;
    }
    StderrSink().message(Message{kind, text, code});
}

// ---- messages ----

MessageSink::~MessageSink() = default;

void StderrSink::message(const Message& message) {
    const char* prefix = message.kind == MessageKind::error     ? "error: "
                         : message.kind == MessageKind::warning ? "warning: "
                                                                : "";
    std::fprintf(stderr, "%s%s\n", prefix, printable(message.text).c_str());
    std::fflush(stderr);
}

void CapturingSink::message(const Message& message) { messages.push_back(message); }

std::vector<std::string> CapturingSink::texts() const {
    std::vector<std::string> out;
    out.reserve(messages.size());
    for (const Message& m : messages) out.push_back(m.text);
    return out;
}

// ---- values and results ----

Value Value::boolean(bool b) {
    Value v;
    v.kind = Kind::boolean;
    v.number = b ? 1 : 0;
    return v;
}

Value Value::integer(int i) {
    Value v;
    v.kind = Kind::integer;
    v.number = i;
    return v;
}

Value Value::real(double d) {
    Value v;
    v.kind = Kind::number;
    v.number = d;
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.kind = Kind::string;
    v.text = std::move(s);
    return v;
}

Value Value::compound(std::vector<Value> children) {
    Value v;
    v.kind = Kind::compound;
    v.children = std::move(children);
    return v;
}

bool Value::operator==(const Value& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::none: return true;
    case Kind::boolean:
    case Kind::integer:
    case Kind::number: return number == other.number;
    case Kind::string: return text == other.text;
    case Kind::compound: return children == other.children;
    }
    return false;
}

std::string Value::toString() const {
    switch (kind) {
    case Kind::none: return std::string();
    case Kind::boolean: return number != 0 ? "true" : "false";
    case Kind::integer: return std::to_string(static_cast<long long>(number));
    case Kind::number: return journal::number(number);
    case Kind::string: return text;
    case Kind::compound: {
        std::string out;
        for (const Value& child : children) {
            if (!out.empty()) out += ' ';
            out += child.toString();
        }
        return out;
    }
    }
    return std::string();
}

Result Result::ok(std::string text) {
    Result r;
    r.text = std::move(text);
    return r;
}

Result Result::fail(Status status, std::string message) {
    Result r;
    r.status = status == Status::kSuccess ? Status(Status::kFailure) : status;
    r.message = std::move(message);
    return r;
}

// ---- session state ----

void SessionState::say(MessageKind kind, std::string text, Status::Code code) {
    std::lock_guard<std::recursive_mutex> guard(messageLock_);
    messages().message(Message{kind, std::move(text), code});
}

void SessionState::unimplemented(const std::string& what) {
    std::lock_guard<std::recursive_mutex> guard(messageLock_);
    if (unimplementedReported_.insert(what).second)
        say(MessageKind::error, "unimplemented: " + what, Status::kNotImplemented);
}

NodeType* SessionState::typeNamed(const std::string& name) const {
    for (const auto& t : types_)
        if (t->name == name) return t.get();
    return nullptr;
}

NodeType* SessionState::typeWithId(unsigned id) const {
    for (const auto& t : types_)
        if (t->id == id) return t.get();
    return nullptr;
}

Node* SessionState::nodeNamed(const std::string& name) const {
    auto it = nodesByName_.find(name);
    return it == nodesByName_.end() ? nullptr : it->second;
}

LoadedModule* SessionState::moduleNamed(const std::string& name) const {
    for (const auto& m : modules_)
        if (m->name == name) return m.get();
    return nullptr;
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0 where the
// bytes there are none (a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate, past U+10FFFF).
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
    const unsigned char second = byte(i + 1);
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second > 0x8f))
        return 0;
    return length;
}

// A C0 or C1 control character, or DEL, at text[i] (a well-formed sequence
// of `length` bytes).
bool isControl(const std::string& text, std::size_t i, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length == 1) return lead < 0x20 || lead == 0x7f;
    return length == 2 && lead == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
}

// Empty when `name` can name a node; otherwise why not.
std::string nodeNameFault(const std::string& name) {
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = utf8Length(name, i);
        if (length == 0) return ": it is not valid UTF-8";
        if (isControl(name, i, length)) return ": it holds a control character";
        if (name[i] == '.' || name[i] == ' ') return ": it holds a '" + name.substr(i, 1) + "'";
        i += length;
    }
    return std::string();
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text, i);
        if (length != 0 && !isControl(text, i, length)) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        // Every byte of a control character or of a broken sequence, as the
        // escapes of a script's strings write them.
        for (std::size_t k = 0; k < (length != 0 ? length : 1); ++k, ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else {
                static const char kDigits[] = "0123456789abcdef";
                out += "\\x";
                out += kDigits[c >> 4];
                out += kDigits[c & 0xf];
            }
        }
    }
    return out;
}

Result SessionState::createNode(NodeType* type, const std::string& requested) {
    std::string name = requested;
    if (name.empty()) {
        do {
            name = type->name + std::to_string(type->nextSuffix++);
        } while (nodeNamed(name));
    } else if (const std::string fault = nodeNameFault(name); !fault.empty()) {
        return Result::fail(Status::kInvalidParameter, "'" + printable(name) + "' is not a valid node name" + fault);
    } else if (nodeNamed(name)) {
        return Result::fail(Status::kInvalidParameter, "a node named '" + name + "' exists already");
    }

    auto node = std::make_unique<Node>();
    node->name = name;
    node->type = type;
    pt_status made = PT_SUCCESS;
    node->impl = gLayer->create(type->creator, node->handle(), &made);
    if (!node->impl) {
        const std::string what = "cannot create a " + type->name + " node: ";
        if (made == PT_INSUFFICIENT_MEMORY)
            return Result::fail(Status::kInsufficientMemory, what + "its creator ran out of memory");
        if (made != PT_SUCCESS) return Result::fail(Status::kFailure, what + "its creator failed");
        return Result::fail(Status::kFailure, what + "its creator gave nothing");
    }
    std::size_t count = type->attributes.size();
    node->slots.resize(count);
    node->sources.resize(count);
    node->destinations.resize(count);
    for (std::size_t i = 0; i < count; ++i) node->slots[i].number = type->attribute(static_cast<unsigned>(i))->defaultValue;
    ++type->nodeCount;
    Node* raw = node.get();
    nodes_.push_back(std::move(node));
    raw->position = std::prev(nodes_.end());
    nodesByName_.emplace(name, raw);
    markCreated(raw);
    gLayer->post_constructor(raw->impl);
    return Result::ok(name);
}

void SessionState::deleteNode(Node* node, bool notify) {
    if (notify) breakConnections(node);
    --node->type->nodeCount;
    nodesByName_.erase(node->name);
    nodes_.erase(node->position);
}

void SessionState::removeType(NodeType* type) {
    for (auto it = types_.begin(); it != types_.end(); ++it) {
        if (it->get() == type) {
            types_.erase(it);
            return;
        }
    }
}

// ---- Session ----

Session::Session() : state_(std::make_unique<SessionState>()) {
    state_->previous_ = gCurrent;
    gCurrent = this;
}

Session::~Session() {
    SessionState& s = *state_;
    // Nodes first: their classes live in the modules about to be closed.
    while (!s.nodes_.empty()) s.deleteNode(s.nodes_.back().get(), true);
    while (!s.modules_.empty()) {
        std::string name = s.modules_.back()->name;
        Result r = unloadPlugin(name, true);
        if (!r && s.moduleNamed(name)) {
            s.say(MessageKind::error, r.message, r.status.statusCode());
            // Closing anyway: a session cannot outlive its modules.
            s.discardModule(s.moduleNamed(name));
        }
    }
    s.types_.clear();
    gCurrent = s.previous_;
}

Session* Session::current() { return gCurrent; }

void Session::setMessageSink(MessageSink* sink) { state_->sink_ = sink; }
MessageSink& Session::messageSink() { return state_->messages(); }

void Session::setPixelLimit(std::uint64_t pixels) { state_->pixelLimit_ = pixels; }
std::uint64_t Session::pixelLimit() const { return state_->pixelLimit_; }

std::uint64_t Session::defaultPixelLimit() {
    // A 32-bit process has too little address space for 2^28 RGBA pixels (1 GiB).
    return sizeof(void*) >= 8 ? (std::uint64_t{1} << 28) : (std::uint64_t{1} << 26);
}

// ---- node types ----

bool Session::hasNodeType(const std::string& type) const { return state_->typeNamed(type) != nullptr; }

unsigned Session::nodeTypeId(const std::string& type) const {
    NodeType* t = state_->typeNamed(type);
    return t ? t->id : 0;
}

namespace {

AttributeInfo describe(const Attribute* a) {
    AttributeInfo info;
    info.longName = a->longName;
    info.shortName = a->shortName;
    info.type = a->typeName();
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
    return state_->createNode(t, name);
}

Result Session::deleteNode(const std::string& node) {
    Node* n = state_->nodeNamed(node);
    if (!n) return Result::fail(Status::kNotFound, "no node named '" + node + "'");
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
    const std::size_t dot = plug.find('.');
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
    Attribute* a = n->type->find(leaf);
    if (!a) {
        found.failure = PlugLookup::Failure::noAttribute;
        found.attribute = leaf;
        return found;
    }
    Attribute* up = a->parent;
    while (last != std::string::npos) {
        const std::string rest = path.substr(0, last);
        const std::size_t prev = rest.rfind('.');
        const std::string segment = prev == std::string::npos ? rest : rest.substr(prev + 1);
        if (!up || (up->longName != segment && up->shortName != segment)) {
            found.failure = PlugLookup::Failure::wrongPath;
            found.attribute = path;
            return found;
        }
        up = up->parent;
        last = prev;
    }
    found.plug = PlugRef{n, a};
    return found;
}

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


AttributeInfo Session::attributeInfo(PlugRef plug) const { return plug ? describe(plug.attribute) : AttributeInfo{}; }

bool Session::hasNode(const std::string& node) const { return state_->nodeNamed(node) != nullptr; }

Result Session::setAttr(const std::string& plug, const Value& value) {
    Result r;
    PlugRef p = findPlug(plug, &r);
    return p ? state_->setValue(p, value) : r;
}

Result Session::getAttr(const std::string& plug, Value* value) {
    Result r;
    PlugRef p = findPlug(plug, &r);
    return p ? state_->getValue(p, value) : r;
}

Result Session::setAttr(PlugRef plug, const Value& value) {
    if (!plug) return Result::fail(Status::kInvalidParameter, "setAttr on a null plug");
    return state_->setValue(plug, value);
}

Result Session::getAttr(PlugRef plug, Value* value) {
    if (!plug) return Result::fail(Status::kInvalidParameter, "getAttr on a null plug");
    return state_->getValue(plug, value);
}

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

bool Session::isDirty(const std::string& plug) const {
    PlugRef p = findPlug(plug);
    return p && p.node->slot(p.attribute).dirty;
}

}  // namespace host
