#pragma once
// The session's state: its types, nodes and modules, and what each engine file does with them.
#include <host/Types.h>

#include "Attribute.h"
#include "Compiler.h"
#include "ConnectionOrder.h"
#include "Evaluation.h"
#include "Layer.h"
#include "Module.h"
#include "Node.h"
#include "NodeType.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

class Session;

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
    // Out of line: the rare way of every compute.
    HOST_NOINLINE static UndoLog& firstUndoLog();
    // The pointer is plain data, one load on every compute; the log it
    // points to is made, and torn down at thread exit, by firstUndoLog.
    static thread_local UndoLog* tUndoLog HOST_PROGRAM_TLS;
    static thread_local Failure failure HOST_PROGRAM_TLS;

    // ---- bookkeeping (SessionState.cpp, and the lookups here) ----
    void say(MessageKind kind, std::string text, Status::Code code = Status::kSuccess);
    // A stub's one report per session.
    void unimplemented(const std::string& what);

    // Inline, so that the front's lookups by name (a plug's, on every
    // setAttr and getAttr by name) cost no call.
    NodeType* typeNamed(const std::string& name) const {
        for (const auto& t : types_)
            if (t->name == name) return t.get();
        return nullptr;
    }
    NodeType* typeWithId(unsigned id) const {
        for (const auto& t : types_)
            if (t->id == id) return t.get();
        return nullptr;
    }
    Node* nodeNamed(const std::string& name) const {
        auto it = nodesByName_.find(name);
        return it == nodesByName_.end() ? nullptr : it->second;
    }
    LoadedModule* moduleNamed(const std::string& name) const {
        for (const auto& m : modules_)
            if (m->name == name) return m.get();
        return nullptr;
    }
    std::string plugName(const Node* node, const Attribute* attribute) const {
        return node->name + "." + attribute->longName;
    }

    Result createNode(NodeType* type, const std::string& name);
    void deleteNode(Node* node, bool notify);
    void removeType(NodeType* type);

    // ---- modules (Registry.cpp) ----
    // Deletes the nodes of the module's types, removes the types, closes
    // the module and forgets it.
    void discardModule(LoadedModule* module);
    // Records a module just opened (or linked in) and calls its
    // initializePlugin; on failure nothing of it stays behind.
    Result startModule(std::unique_ptr<LoadedModule> module, const std::string& path);

    // ---- dirty propagation (Propagation.cpp) ----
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

    // ---- connections (Connections.cpp) ----
    // What feeds `attribute`: its own connection, or its parent's child of
    // the same place. Inline: the pull's walk upstream asks it at every step.
    PlugRef sourceOf(Node* node, Attribute* attribute) const {
        const PlugRef& direct = node->sources[attribute->index];
        if (direct) return direct;
        // A connection of a compound carries its children, child for child.
        if (attribute->parent) {
            PlugRef up = sourceOf(node, attribute->parent);
            if (up && attribute->childIndex < up.attribute->children.size())
                return PlugRef{up.node, up.attribute->child(attribute->childIndex)};
        }
        return PlugRef{};
    }
    // The first plug at or below `attribute` with a connection of its own.
    PlugRef incomingBelow(Node* node, Attribute* attribute) const {
        if (node->sources[attribute->index]) return PlugRef{node, attribute};
        for (Attribute* c : attribute->children) {
            PlugRef p = incomingBelow(node, c);
            if (p) return p;
        }
        return PlugRef{};
    }
    // After a connection to `attribute` is made or broken.
    void refreshFed(Node* node, Attribute* attribute);
    bool wouldCycle(PlugRef source, PlugRef destination);
    Result connect(PlugRef source, PlugRef destination);
    Result disconnect(PlugRef source, PlugRef destination);
    void breakConnections(Node* node);

    // ---- evaluation (Evaluation.cpp) ----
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
    Result failureResult(PlugRef requested);

    // ---- values in and out (PlugValues.cpp) ----
    Result setValue(PlugRef plug, const Value& value);
    Result getValue(PlugRef plug, Value* value);

private:
    // The host API is this state's front; its methods are the engine's.
    friend class Session;

    // A fresh visit mark for propagation and the cycle search. Inline: both
    // take one or two a walk.
    std::uint32_t nextGeneration() {
        if (++generation_ == 0) {
            for (auto& n : nodes_)
                for (Slot& slot : n->slots) slot.visit = 0;
            generation_ = 1;
        }
        return generation_;
    }

    Session* previous_ = nullptr;  // the session current before this one
    MessageSink* sink_ = nullptr;
    StderrSink stderrSink_;
    std::uint64_t pixelLimit_ = 0;  // the front starts it at Session::defaultPixelLimit()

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
    // The nodes ranked so that connections go up the ranks: most
    // connections are then taken without a cycle search, the rest searched
    // between their ends only.
    ConnectionOrder order_;
    // What Slot::spread holds when it is valid; moved on to forget every
    // mark at once, from any evaluation thread.
    std::atomic<std::uint32_t> spreadMark_{1};
};

// Fills in each attribute's graph (AttributeGraph) of a type whose
// attributes are complete (Propagation.cpp).
void prepareReach(NodeType& type);

// The what() of the exception module code last let out on this thread
// (pt_exception_thrown); cleared before each call whose failure names it.
std::string& thrown();
// ": it threw an exception: WHAT" when module code let one out, else "".
std::string thrownReason();

// To the current session's sink, or stderr between sessions.
void report(MessageKind kind, const std::string& text, Status::Code code = Status::kSuccess);

// The current session's state, or null between sessions.
SessionState* currentState();

}  // namespace host
