// The host API's small types: attribute type names, message sinks, the number format, Value and Result.
#include <host/Types.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace host {

// Holds the small shared pieces of the host API: names for attribute types, two message sinks, and
// the value and result types. A Value keeps a kind tag and one payload: booleans, integers and
// reals share the `number` field, while strings and compounds have fields of their own. The
// factories set tag and payload together, and comparison and text conversion switch on the tag to
// pick the field to read. StderrSink writes messages out at once, and CapturingSink keeps them for
// later reading.
const char* toString(AttributeType type) {
    switch (type) {
    case AttributeType::none: return "";
    case AttributeType::boolean: return "bool";
    case AttributeType::byte: return "byte";
    case AttributeType::character: return "char";
    case AttributeType::shortInt: return "short";
    case AttributeType::longInt: return "long";
    case AttributeType::singleFloat: return "float";
    case AttributeType::doubleFloat: return "double";
    case AttributeType::otherNumeric: return "numeric";
    case AttributeType::string: return "string";
    case AttributeType::compound: return "compound";
    }
    return "numeric";
}

// ---- messages ----

MessageSink::~MessageSink() = default;

void StderrSink::message(const Message& message) {
    const char* prefix = message.kind == MessageKind::error     ? "error: "
                         : message.kind == MessageKind::warning ? "warning: "
                                                                : "";
    // Escaping keeps one message on one line: a text holding a newline comes out with a backslash
    // and an n, so it can't pass for a second message.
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

std::string formatNumber(double value) {
    // to_chars spells NaN "nan" or "-nan" by its sign bit; one spelling
    // keeps the text stable.
    if (std::isnan(value)) return "nan";
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion can't run out of room and its error code needs no test.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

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

// Kinds must match before payloads count, so integer 1 and real 1 differ. Numbers compare as
// doubles, which makes a NaN value unequal even to itself; compounds compare child by child, in
// order.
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
    case Kind::number: return formatNumber(number);
    case Kind::string: return text;
    case Kind::compound: {
        std::string out;
        for (const Value& child : children) {
            // The separator depends on text already written, not on the child's position: "a", ""
            // and "b" give two spaces between a and b, while a leading empty child adds none.
            // Nested compounds flatten into the same spaced list.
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
    // A failure passed in with the success code becomes kFailure, so a result built here can't be
    // taken for a success.
    r.status = status == Status::kSuccess ? Status(Status::kFailure) : status;
    r.message = std::move(message);
    return r;
}

}  // namespace host
