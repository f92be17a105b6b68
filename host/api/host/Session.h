#pragma once
// The stand-in host's own C++ API: the one path by which tools and tests
// load modules, create nodes, set and get values and connect plugs. It is the
// engine's C++ face and knows no interface class; the module never sees this
// header, it talks to the host through <maya/...>.
#include <host/Types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A module's entry points, as the loader finds them; only their address
// passes through here, the interface layer makes the call.
class MObject;
class MStatus;

namespace host {

// Where a plug name led: to a plug, or to the part that names nothing.
struct PlugLookup {
    enum class Failure {
        none,
        notAPlug,     // not "node.attribute"
        noNode,       // `node` names no node
        noAttribute,  // the node's type has no attribute `attribute` (the last name)
        wrongPath,    // the attribute exists, but not under the parents `attribute` (the whole path) gives
    };
    PlugRef plug;
    Failure failure = Failure::none;
    std::string node;
    std::string attribute;
    explicit operator bool() const { return failure == Failure::none; }
};

struct AttributeInfo {
    std::string longName;
    std::string shortName;
    AttributeType type = AttributeType::none;
    std::string parent;  // long name of the parent compound, or empty
    std::vector<std::string> children;
    // As the module's function sets left them.
    double defaultValue = 0;
    bool hasMin = false, hasMax = false;
    double minValue = 0, maxValue = 0;
    bool keyable = false, writable = false, readable = false, storable = false, usedAsColor = false;
};

class HOST_API Session {
public:
    // The interface version this host offers; a module built for a newer one
    // is refused.
    static constexpr int kApiVersion = 600;

    // Constructing a session makes it the current one (there is one at a
    // time); destroying it deletes its nodes and unloads its modules.
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    static Session* current();

    // Null restores the default, StderrSink.
    void setMessageSink(MessageSink* sink);
    MessageSink& messageSink();

    // The image reader refuses a picture of more pixels, or a longer side,
    // than these, from its header.
    void setPixelLimit(std::uint64_t pixels);
    std::uint64_t pixelLimit() const;
    static std::uint64_t defaultPixelLimit();
    static constexpr std::uint32_t kMaxSide = 65536;

    // Modules. `path` is a file path; the result's text is the module's name
    // (the file name without its extension), by which it is unloaded.
    Result loadPlugin(const std::string& path);
    Result unloadPlugin(const std::string& name, bool force = false);
    // A module linked into the process (tests, tools): the same life as a
    // loaded one, from initializePlugin to uninitializePlugin, without a file.
    using EntryPoint = MStatus (*)(MObject);
    Result loadStaticPlugin(const std::string& name, EntryPoint initializePlugin, EntryPoint uninitializePlugin);
    std::vector<std::string> loadedPlugins() const;
    // What the module gave MFnPlugin in initializePlugin.
    std::string pluginVendor(const std::string& name) const;
    std::string pluginVersion(const std::string& name) const;

    // Node types.
    bool hasNodeType(const std::string& type) const;
    // Every registered type's name, in the order they were registered.
    std::vector<std::string> nodeTypes() const;
    unsigned nodeTypeId(const std::string& type) const;
    // In the order the type added them.
    std::vector<AttributeInfo> attributes(const std::string& type) const;

    // Nodes. An empty name gives TYPE1, TYPE2, ...; the result's text is the
    // node's name.
    Result createNode(const std::string& type, const std::string& name = {});
    Result deleteNode(const std::string& node);
    std::vector<std::string> nodes() const;
    // The node's type name, or empty if there is no such node.
    std::string nodeType(const std::string& node) const;
    std::vector<std::string> listAttr(const std::string& node, Result* result = nullptr) const;

    // Plugs are "node.attribute", by long or short attribute name.
    Result setAttr(const std::string& plug, const Value& value);
    Result getAttr(const std::string& plug, Value* value);
    Result connectAttr(const std::string& source, const std::string& destination);
    Result disconnectAttr(const std::string& source, const std::string& destination);
    bool isDirty(const std::string& plug) const;

    // Evaluates the plugs on up to `threads` threads, as a parallel evaluation
    // manager does: a node is never computed on two threads at once, so plugs
    // whose evaluation reaches a common node (the same node, or one upstream
    // of both) are evaluated one after another on one thread. One result per
    // plug, in order; read the values afterwards, they are clean.
    std::vector<Result> evaluate(const std::vector<PlugRef>& plugs, unsigned threads);

    // The one reader of plug names: "node.attribute" by long or short name,
    // or a path through parents, "node.parent.child".
    PlugLookup lookupPlug(const std::string& plug) const;
    // The same, with the failure as a message.
    PlugRef findPlug(const std::string& plug, Result* result = nullptr) const;
    AttributeInfo attributeInfo(PlugRef plug) const;
    bool hasNode(const std::string& node) const;
    Result setAttr(PlugRef plug, const Value& value);
    Result getAttr(PlugRef plug, Value* value);
    Result connectAttr(PlugRef source, PlugRef destination);
    Result disconnectAttr(PlugRef source, PlugRef destination);
    // Cheap paths for numbers: no Value, no allocation.
    Result setDouble(PlugRef plug, double value);
    Result getDouble(PlugRef plug, double* value);

private:
    // The engine's way from the current session to its state.
    friend SessionState* currentState();
    SessionState& state() { return *state_; }

    std::unique_ptr<SessionState> state_;
};

}  // namespace host
