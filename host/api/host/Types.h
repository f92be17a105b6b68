#pragma once
// The host API's small types: statuses, messages and sinks, attribute types, numbers, values, results, plugs.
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

// What an attribute holds, as the host tells its kinds apart.
enum class AttributeType {
    none,  // no attribute
    boolean,
    byte,
    character,
    shortInt,
    longInt,
    singleFloat,
    doubleFloat,
    otherNumeric,  // a numeric type of the interface the host does not take
    string,
    compound,
};

// "bool", "byte", "char", "short", "long", "float", "double", "numeric",
// "string", "compound" (and "" for none): for messages, nothing parses it.
HOST_API const char* toString(AttributeType type);

// A number as the host writes it everywhere (the command line, the journal,
// its messages): the shortest text that reads back as the same double
// ("0.5", "0.99609375", "1e+300"), and "inf", "-inf", "nan".
HOST_API std::string formatNumber(double value);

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
    // As the command line prints it: "0.5" (formatNumber), "1", "true",
    // "some text", "0.5 0.25 0" (children, one space).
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

}  // namespace host
