#pragma once
// The stand-in host's own C++ API: the one path by which tools and tests
// load modules, create nodes, set and get values and connect plugs. It is the
// engine's C++ face and knows no interface class; the module never sees this
// header, it talks to the host through <maya/...>.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#  if defined(PT_ENGINE_BUILDING)
#    define HOST_API __declspec(dllexport)
#  else
#    define HOST_API __declspec(dllimport)
#  endif
#else
#  define HOST_API __attribute__((visibility("default")))
#endif

// A module's entry points, as the loader finds them; only their address
// passes through here, the interface layer makes the call.
class MObject;
class MStatus;

namespace host {

// The outcome codes of the host, by the numbers and names of the
// interface's status codes.
class HOST_API Status {
public:
    enum Code {
        kSuccess = 0,
        kFailure,
        kInsufficientMemory,
        kInvalidParameter,
        kLicenseFailure,
        kUnknownParameter,
        kNotImplemented,
        kNotFound,
        kEndOfFile,
    };
    Status() = default;
    Status(Code code) : code_(code) {}  // NOLINT: implicit by design
    static Status fromInt(int code) { return Status(static_cast<Code>(code)); }

    explicit operator bool() const { return code_ == kSuccess; }
    Code statusCode() const { return code_; }
    friend bool operator==(Status a, Status b) { return a.code_ == b.code_; }
    friend bool operator!=(Status a, Status b) { return a.code_ != b.code_; }
    // Against an interface status code, which has the same numbers.
    friend bool operator==(Status a, int code) { return a.code_ == code; }
    friend bool operator!=(Status a, int code) { return a.code_ != code; }
    friend bool operator==(int code, Status a) { return a.code_ == code; }
    friend bool operator!=(int code, Status a) { return a.code_ != code; }

    // "kFailure", ...; for messages, nothing parses it.
    static const char* toString(Code code);
    const char* toString() const { return toString(code_); }

private:
    Code code_ = kSuccess;
};

class SessionState;
class Node;
class Attribute;

enum class MessageKind { error, warning, info };

struct Message {
    MessageKind kind;
    std::string text;
    // The status a module's MStatus::perror was called on, or the status of
    // the failure the host reports; kSuccess for warnings and information.
    Status::Code code = Status::kSuccess;
};

// Where MStatus::perror, the reader's reasons and the host's warnings go.
class HOST_API MessageSink {
public:
    virtual ~MessageSink();
    virtual void message(const Message& message) = 0;
};

// `text` with its control characters and the bytes that are not UTF-8
// written as a script's strings would escape them (\n, \r, \t, \x1b), so
// that nothing raw reaches a terminal and a message stays on one line.
HOST_API std::string printable(const std::string& text);

// Writes each message on its own line to stderr, printable, errors and
// warnings with a "error: " / "warning: " prefix.
class HOST_API StderrSink : public MessageSink {
public:
    void message(const Message& message) override;
};

// Keeps the messages, for tests.
class HOST_API CapturingSink : public MessageSink {
public:
    void message(const Message& message) override;
    std::vector<Message> messages;
    // The texts only, in order.
    std::vector<std::string> texts() const;
    void clear() { messages.clear(); }
};

// A value as setAttr takes it and getAttr gives it.
struct HOST_API Value {
    enum class Kind { none, boolean, integer, number, string, compound };
    Kind kind = Kind::none;
    double number = 0;          // boolean (0/1), integer and number
    std::string text;           // string
    std::vector<Value> children;  // compound, in child order

    static Value boolean(bool b);
    static Value integer(int i);
    static Value real(double d);
    static Value string(std::string s);
    static Value compound(std::vector<Value> children);

    bool operator==(const Value& other) const;
    // "0.5", "1", "true", "some text", "0.5 0.25 0" (children, one space)
    std::string toString() const;
};

// The outcome of a session operation. `message` explains a failure in one
// sentence; `text` carries a result (a node's or a module's name).
struct HOST_API Result {
    Status status;
    std::string message;
    std::string text;

    explicit operator bool() const { return static_cast<bool>(status); }
    static Result ok(std::string text = {});
    static Result fail(Status status, std::string message);
};

// A plug found once by name, for repeated set/get without name lookups.
// Valid while its node exists.
struct PlugRef {
    Node* node = nullptr;
    Attribute* attribute = nullptr;
    explicit operator bool() const { return attribute != nullptr; }
};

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
    std::string type;    // "bool", "long", "double", "string", "compound", ...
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

    SessionState& state() { return *state_; }

private:
    std::unique_ptr<SessionState> state_;
};

}  // namespace host
