// The session state's bookkeeping: messages, and nodes made and deleted.
#include "SessionState.h"
#include "Utf8.h"

namespace host {

// Returned by reference so that callers can clear it as well as read it. Each thread has its own,
// so evaluations running at once do not overwrite each other's text.
std::string& thrown() {
    static thread_local std::string what;
    return what;
}

std::string thrownReason() {
    const std::string& what = thrown();
    return what.empty() ? std::string() : ": it threw an exception: " + printable(what);
}

void report(MessageKind kind, const std::string& text, Status::Code code) {
    if (SessionState* state = currentState()) {
        state->say(kind, text, code);
        return;
    }
    StderrSink().message(Message{kind, text, code});
}

// The lock is held while the sink runs, so messages from several threads reach it one at a time.
void SessionState::say(MessageKind kind, std::string text, Status::Code code) {
    std::lock_guard<std::recursive_mutex> guard(messageLock_);
    messages().message(Message{kind, std::move(text), code});
}

void SessionState::unimplemented(const std::string& what) {
    // say takes the same lock again on this thread, which is why the mutex is recursive.
    std::lock_guard<std::recursive_mutex> guard(messageLock_);
    if (unimplementedReported_.insert(what).second)
        say(MessageKind::error, "unimplemented: " + what, Status::kNotImplemented);
}

namespace {

// Empty when `name` can name a node; otherwise why not.
std::string nodeNameFault(const std::string& name) {
    // Steps by whole characters: a two-byte one at 0 moves i to 2. A length of 0 must return, or i
    // would stand still.
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = utf8Length(name, i);
        if (length == 0) return ": it is not valid UTF-8";
        if (isControl(name, i, length)) return ": it holds a control character";
        if (isFormat(name, i, length)) return ": it holds an invisible format character";
        // lookupPlug splits at the first dot, so a node with a dot in its name could not be
        // reached by plug.
        if (name[i] == '.' || name[i] == ' ') return ": it holds a '" + name.substr(i, 1) + "'";
        i += length;
    }
    return std::string();
}

}  // namespace

Result SessionState::createNode(NodeType* type, const std::string& requested) {
    std::string name = requested;
    if (name.empty()) {
        // The suffix only counts up, so a deleted node's number is not handed out again. With type
        // "blur", nextSuffix 1 and "blur1" taken, the node becomes "blur2" and nextSuffix ends at
        // 3.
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
    thrown().clear();
    // The creator runs before the node is registered: it has no slots yet and nodeNamed does not
    // find it. A failure here therefore leaves nothing to undo.
    node->impl = gLayer->create(type->creator, node->handle(), &made);
    if (!node->impl) {
        const std::string what = "cannot create a " + type->name + " node: ";
        if (made == PT_INSUFFICIENT_MEMORY)
            return Result::fail(Status::kInsufficientMemory, what + "its creator ran out of memory");
        if (made != PT_SUCCESS) return Result::fail(Status::kFailure, what + "its creator failed" + thrownReason());
        return Result::fail(Status::kFailure, what + "its creator gave nothing");
    }
    std::size_t count = type->attributes.size();
    // These three run parallel to the type's attributes and are indexed alike, so the type's
    // attributes must be complete by now.
    node->slots.resize(count);
    node->sources.resize(count);
    node->destinations.resize(count);
    for (std::size_t i = 0; i < count; ++i) node->slots[i].number = type->attribute(static_cast<unsigned>(i))->defaultValue;
    node->number = order_.add(type);
    ++type->nodeCount;
    Node* raw = node.get();
    nodes_.push_back(std::move(node));
    // List iterators stay valid while other nodes come and go, so deleteNode can erase through
    // this one without searching.
    raw->position = std::prev(nodes_.end());
    nodesByName_.emplace(name, raw);
    markCreated(raw);
    // Comes last, when the node has its slots and default values and can be found by name.
    gLayer->post_constructor(raw->impl);
    return Result::ok(name);
}

// With `notify` false the connections are left as they are. The list entry is erased last because
// it owns the node, whose number, type and name the earlier steps read.
void SessionState::deleteNode(Node* node, bool notify) {
    if (notify) breakConnections(node);
    order_.remove(node->number);
    --node->type->nodeCount;
    nodesByName_.erase(node->name);
    nodes_.erase(node->position);
}

// Destroys the type, so its nodes must be gone first. A type not in the list is ignored.
void SessionState::removeType(NodeType* type) {
    for (auto it = types_.begin(); it != types_.end(); ++it) {
        if (it->get() == type) {
            types_.erase(it);
            return;
        }
    }
}

}  // namespace host
