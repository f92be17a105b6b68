#pragma once
// The engine's model: counted objects (attributes, plug-in records), node
// types, nodes with their value slots and connections, and the evaluation
// that a data block stands for.
#include <host/Session.h>

#include "Engine.h"
#include "Text.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ModuleLoader.h"

// The engine is linked into its programs, so its few thread-local bytes are
// the program's own, at a fixed place in every thread's block: an access is a
// load. (Said outright, not left to the linker to work out: its rewrite of the
// compiler's general form leaves UBSan's null check testing stale flags.)
#if defined(__ELF__)
#define HOST_PROGRAM_TLS __attribute__((tls_model("local-exec")))
#else
#define HOST_PROGRAM_TLS
#endif

// For the rare ways of a hot function, so that its common way stays small.
#if defined(_MSC_VER)
#define HOST_NOINLINE __declspec(noinline)
#else
#define HOST_NOINLINE __attribute__((noinline))
#endif
// For a hot function whose callees should all be inlined into it.
#if defined(__GNUC__)
#define HOST_FLATTEN __attribute__((flatten))
#else
#define HOST_FLATTEN
#endif

namespace host {

// The interface's numeric and data type numbers that the engine tells apart.
namespace numeric {
enum : int { boolean = 1, byte = 2, character = 3, shortInt = 4, longInt = 7, single = 10, real = 13 };
}
namespace data {
enum : int { string = 4 };
}

// The layer's callbacks; null until the layer attaches.
extern const pt_layer* gLayer;

// What an interface object handle refers to. Counted, because a module's
// static handles can outlive everything else the host keeps about them.
class Object {
public:
    enum class Kind { attribute, plugin };
    explicit Object(Kind kind) : kind_(kind) {}
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Kind kind() const { return kind_; }
    static Object* from(const pt_object* object) {
        return const_cast<Object*>(reinterpret_cast<const Object*>(object));
    }
    pt_object* handle() { return reinterpret_cast<pt_object*>(this); }
    void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    Kind kind_;
    std::atomic<int> refs_{0};
};

class NodeType;

class Attribute : public Object {
public:
    enum class Fn { numeric, typed, compound };
    Attribute() : Object(Kind::attribute) {}
    ~Attribute() override;

    static Attribute* from(const pt_object* object) {
        Object* o = Object::from(object);
        return o && o->kind() == Kind::attribute ? static_cast<Attribute*>(o) : nullptr;
    }

    std::string longName;
    std::string shortName;
    Fn fn = Fn::numeric;
    int numericType = 0;  // MFnNumericData::Type, for numeric attributes
    int dataType = 0;     // MFnData::Type, for typed attributes
    double defaultValue = 0;
    bool hasMin = false, hasMax = false;
    double minValue = 0, maxValue = 0;
    bool keyable = false, writable = true, readable = true, storable = true, usedAsColor = false;

    Attribute* parent = nullptr;        // not owning: the parent holds its children
    // Counted references, in child order.
    std::vector<Attribute*> children;
    unsigned childIndex = 0;         // position among the parent's children

    // Set while the attribute belongs to a registered node type.
    NodeType* type = nullptr;
    unsigned index = 0;                  // slot index in the type's nodes
    std::vector<Attribute*> affects;     // outputs a change of this one puts out of date
    bool affectedBySomething = false;
    bool computed = false;               // an output: computed, so it can be dirty
    // Everything a change of this one reaches inside its node (its family,
    // what they affect, their families, ...), its own family first: the
    // type's part of dirty propagation, worked out once at registration.
    std::vector<Attribute*> reach;
    unsigned reachFamily = 0;            // how many of `reach` are its family
    // The slot indices of `reach` past the family, split into outputs (a
    // change always dirties them) and the rest (dirtied only when fed).
    std::vector<unsigned> reachOutputs, reachOthers;
    // The reverse of `reach` past the family: the attributes of its node
    // whose change reaches this one, what a compute of it may pull.
    std::vector<Attribute*> feeders;
    // The reverse of all of `reach`: the attributes of its node whose
    // change reaches this one, itself among them.
    std::vector<Attribute*> reachedBy;
    // The cycle search's steps (SessionState::wouldCycle): its family in
    // the type (itself, its children, its parents), what those affect, and
    // the reverse of that, the attributes whose family affects this one.
    std::vector<Attribute*> family, hops, hopsFrom;

    Attribute* child(unsigned i) const { return children[i]; }
    bool isString() const { return fn == Fn::typed; }
    bool isCompound() const { return fn == Fn::compound; }
    bool isNumeric() const { return fn == Fn::numeric; }
    bool isIntegral() const;
    std::string typeName() const;
    // A number converted to what this attribute stores. Inline: every
    // store of a compute goes through it.
    double convert(double value) const {
        switch (numericType) {
        case numeric::boolean: return value != 0 ? 1 : 0;
        case numeric::byte: return clampTo<unsigned char>(value);
        case numeric::character: return clampTo<signed char>(value);
        case numeric::shortInt: return clampTo<short>(value);
        case numeric::longInt: return clampTo<int>(value);
        case numeric::single: return static_cast<double>(static_cast<float>(value));
        default: return value;
        }
    }

    // Whether setAttr's `value` lies past what the type can hold (for an
    // integer type, a number whose whole part it cannot hold; for a float, a
    // finite number past its range: an infinity is a float too), and the
    // range in `lo` and `hi`.
    bool outsideTypeRange(double value, double* lo = nullptr, double* hi = nullptr) const {
        double l = 0, h = 0;
        if (!typeRange(&l, &h)) return false;
        if (lo) *lo = l;
        if (hi) *hi = h;
        if (numericType == numeric::single) return value - value == 0 && (value < l || value > h);
        return value <= l - 1 || value >= h + 1;
    }
    bool typeRange(double* lo, double* hi) const {
        switch (numericType) {
        case numeric::byte: *lo = 0, *hi = 255; return true;
        case numeric::character: *lo = -128, *hi = 127; return true;
        case numeric::shortInt: *lo = std::numeric_limits<short>::min(), *hi = std::numeric_limits<short>::max(); return true;
        case numeric::longInt: *lo = std::numeric_limits<int>::min(), *hi = std::numeric_limits<int>::max(); return true;
        case numeric::single:
            *lo = -static_cast<double>(std::numeric_limits<float>::max());
            *hi = static_cast<double>(std::numeric_limits<float>::max());
            return true;
        default: return false;
        }
    }
    // Numbers in [plainLo, plainHi] are stored as they are converted, with
    // no clamp and no warning: the minimum, the maximum and the type's
    // range, worked out whenever one of them changes.
    double plainLo = -std::numeric_limits<double>::infinity();
    double plainHi = std::numeric_limits<double>::infinity();
    void refreshPlainRange() {
        double l = -std::numeric_limits<double>::infinity(), h = std::numeric_limits<double>::infinity();
        (void)typeRange(&l, &h);
        plainLo = hasMin && minValue > l ? minValue : l;
        plainHi = hasMax && maxValue < h ? maxValue : h;
    }

private:
    template <typename Integer>
    static double clampTo(double value) {
        if (value != value) return 0;
        const double lo = static_cast<double>(std::numeric_limits<Integer>::min());
        const double hi = static_cast<double>(std::numeric_limits<Integer>::max());
        if (value < lo) return lo;
        if (value > hi) return hi;
        return static_cast<double>(static_cast<Integer>(value));
    }
};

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

class NodeType {
public:
    ~NodeType();
    std::string name;
    unsigned id = 0;
    void* creator = nullptr;  // the module's, called through the layer
    PluginRecord* plugin = nullptr;
    std::vector<Attribute*> attributes;  // counted, in the order they were added
    std::unordered_map<std::string, Attribute*> byName;  // long and short names
    unsigned nodeCount = 0;
    unsigned nextSuffix = 1;

    Attribute* attribute(unsigned i) const { return attributes[i]; }
    Attribute* find(const std::string& name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }
};

// One attribute's value on one node. Its value part is what a data handle
// reads in place.
struct Slot : pt_value {
    Slot() : pt_value{0, {nullptr, 0}} {}
    Slot(const Slot& other) : pt_value(other), dirty(other.dirty), fed(other.fed) { text::retain(text); }
    Slot& operator=(const Slot&) = delete;
    ~Slot() { text::release(text); }
    bool dirty = false;
    bool busy = false;          // its compute is running
    bool fed = false;           // has a source, directly or through a parent: sourceOf is worth asking
    std::uint8_t logged = 0;    // nesting depth of the running compute that has it in the undo log
    std::uint32_t visit = 0;    // propagation / cycle-search marks
    std::uint32_t pulled = 0;   // marks of a pull's walk upstream (SessionState::pull)
    // On a connection's destination: the session's spread mark while
    // everything this destination feeds is out of date (SessionState::propagate).
    std::uint32_t spread = 0;
};

class Node {
public:
    ~Node();
    std::string name;
    NodeType* type = nullptr;
    void* impl = nullptr;  // the module's object, reached through the layer
    std::vector<Slot> slots;
    std::vector<PlugRef> sources;                     // incoming connection per attribute
    std::vector<std::vector<PlugRef>> destinations;   // outgoing connections per attribute
    std::size_t outgoing = 0;                          // of all attributes together
    std::size_t incoming = 0;                          // connections into its attributes
    std::list<std::unique_ptr<Node>>::iterator position;  // in the session's list
    Slot& slot(const Attribute* a) { return slots[a->index]; }
    static Node* from(const pt_node* node) { return const_cast<Node*>(reinterpret_cast<const Node*>(node)); }
    pt_node* handle() { return reinterpret_cast<pt_node*>(this); }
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

// What a slot held before a compute first wrote it. Only string slots ever
// hold text, so only theirs is kept, apart, and an entry stays plain data.
struct UndoEntry {
    Slot* slot;
    double number;
    bool dirty;
    bool text;  // its text is the next one in UndoLog::texts
};

// A thread's record of what its running computes changed.
struct UndoLog {
    std::vector<UndoEntry> entries;
    std::vector<Text> texts;
    unsigned depth = 0;  // computes running, one inside another
};

// The first failure of an evaluation, for the message to the caller. Plain
// data, so that a thread's copy needs no set-up call on each access.
struct Failure {
    Node* node = nullptr;
    Attribute* attribute = nullptr;
    Status::Code code = Status::kSuccess;
    unsigned nesting = 0;  // non-zero: refused for nesting this deep, not failed
};

class SessionState;

// One call of compute; what an MDataBlock refers to.
class Evaluation {
public:
    SessionState* state;
    Node* node;
    UndoLog* undo;  // the thread's
    std::size_t undoMark;
    std::size_t textMark;
    // Its depth in the thread's nest of computes, 1 for the outermost; 0
    // past what Slot::logged holds, where every write is logged.
    std::uint8_t depth;
    // An input that could not be pulled, or a write that could not be
    // logged for undo: the compute fails with it, and is undone.
    Status upstreamFailure = Status::kSuccess;

    // Before the data block writes `slot`; `text` for a string slot. Only
    // the first write of a compute is logged: restoring goes newest first,
    // so a slot's oldest entry is the one that decides.
    // False when memory ran out: the write could not be undone, so it is
    // not made.
    bool remember(Slot& slot, bool text) { return (depth != 0 && slot.logged == depth) || log(slot, text); }

private:
    bool log(Slot& slot, bool text) noexcept;
public:
    static Evaluation* from(pt_eval* eval) { return reinterpret_cast<Evaluation*>(eval); }
    pt_eval* handle() { return reinterpret_cast<pt_eval*>(this); }
};

class SessionState {
public:
    SessionState() = default;
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    MessageSink& messages() { return sink_ ? *sink_ : stderrSink_; }
    void setSink(MessageSink* sink) { sink_ = sink; }
    std::uint64_t pixelLimit() const { return pixelLimit_; }
    void setPixelLimit(std::uint64_t pixels) { pixelLimit_ = pixels; }
    // The node type whose initialiser is running, to which addAttribute adds.
    NodeType* initialising() const { return initialising_; }
    void setInitialising(NodeType* type) { initialising_ = type; }
    NodeType* addType(std::unique_ptr<NodeType> type) {
        types_.push_back(std::move(type));
        return types_.back().get();
    }

    // Scratch space reused across operations so that evaluation does not allocate.
    // Evaluation's own is per thread: Session::evaluate runs several at once.
    // The thread's; made on its first compute.
    static UndoLog& undoLog() {
        UndoLog* log = tUndoLog;
        return log ? *log : firstUndoLog();
    }
    static UndoLog& firstUndoLog();
    // The pointer is plain data, one load on every compute; the log it
    // points to is made, and torn down at thread exit, by firstUndoLog.
    static thread_local UndoLog* tUndoLog HOST_PROGRAM_TLS;
    static thread_local Failure failure HOST_PROGRAM_TLS;

    void say(MessageKind kind, std::string text, Status::Code code = Status::kSuccess);
    // A stub's one report per session.
    void unimplemented(const std::string& what);

    NodeType* typeNamed(const std::string& name) const;
    NodeType* typeWithId(unsigned id) const;
    Node* nodeNamed(const std::string& name) const;
    LoadedModule* moduleNamed(const std::string& name) const;

    Result createNode(NodeType* type, const std::string& name);
    void deleteNode(Node* node, bool notify);
    void removeType(NodeType* type);
    // Deletes the nodes of the module's types, removes the types, closes
    // the module and forgets it.
    void discardModule(LoadedModule* module);
    // Records a module just opened (or linked in) and calls its
    // initializePlugin; on failure nothing of it stays behind.
    Result startModule(std::unique_ptr<LoadedModule> module, const std::string& path);

    // Graph (Graph.cpp).
    PlugRef sourceOf(Node* node, Attribute* attribute) const;
    // After a connection to `attribute` is made or broken.
    void refreshFed(Node* node, Attribute* attribute);
    void markCreated(Node* node);
    void propagate(Node* node, Attribute* attribute, bool origin);
    // After a slot went from out of date to clean: the destinations whose
    // change reaches it can no longer say that all they feed is out of date.
    void cleaned(Node* node, Attribute* attribute) {
        if (node->incoming != 0) unspread(node, attribute);
    }
    void unspread(Node* node, Attribute* attribute);
    // Makes every spread mark invalid at once.
    void forgetMarks();
    // A request from outside any compute: first brings what it will pull
    // up to date, sources before the plugs they feed, without recursion,
    // then evaluates. However long a chain, computes nest only a few deep.
    Status pull(Node* node, Attribute* attribute) {
        // Nothing leads into the node: nothing upstream to bring up to date.
        return node->incoming == 0 ? evaluate(node, attribute) : pullUpstream(node, attribute);
    }
    Status pullUpstream(Node* node, Attribute* attribute);
    Status evaluate(Node* node, Attribute* attribute);
    Status compute(Node* node, Attribute* attribute);
    void setClean(Node* node, Attribute* attribute, Evaluation* evaluation);
    bool wouldCycle(PlugRef source, PlugRef destination);
    Result connect(PlugRef source, PlugRef destination);
    Result disconnect(PlugRef source, PlugRef destination);
    void breakConnections(Node* node);
    std::string plugName(const Node* node, const Attribute* attribute) const;
    Result failureResult(PlugRef requested);
    Result setValue(PlugRef plug, const Value& value);
    Result getValue(PlugRef plug, Value* value);

private:
    // The host API is this state's front; its methods are the engine's.
    friend class Session;

    std::uint32_t nextGeneration();

    Session* previous_ = nullptr;  // the session current before this one
    MessageSink* sink_ = nullptr;
    StderrSink stderrSink_;
    std::uint64_t pixelLimit_ = Session::defaultPixelLimit();

    std::vector<std::unique_ptr<LoadedModule>> modules_;
    std::vector<std::unique_ptr<NodeType>> types_;
    // Creation order; a node knows its place, so deleting one costs the same
    // however many there are.
    std::list<std::unique_ptr<Node>> nodes_;
    // By name, so that creating the n-th node does not look at the other n - 1.
    std::unordered_map<std::string, Node*> nodesByName_;
    NodeType* initialising_ = nullptr;
    std::set<std::string> unimplementedReported_;
    // Modules report from every evaluation thread.
    std::recursive_mutex messageLock_;
    // Scratch space of propagation and the cycle search (never of
    // evaluation, which runs on several threads), reused so that they do
    // not allocate, and their visit marks.
    std::vector<PlugRef> work_, workBack_;
    std::uint32_t generation_ = 0;
    // What Slot::spread holds when it is valid; moved on to forget every
    // mark at once, from any evaluation thread.
    std::atomic<std::uint32_t> spreadMark_{1};
};

// Fills in `reach` of each attribute of a type whose attributes are complete.
void prepareReach(NodeType& type);

// To the current session's sink, or stderr between sessions.
void report(MessageKind kind, const std::string& text, Status::Code code = Status::kSuccess);

// The current session's state, or null between sessions.
SessionState* currentState();

}  // namespace host
