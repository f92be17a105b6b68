#pragma once
#include <maya/MString.h>
#include <maya/MTypes.h>

namespace host { struct Slot; class Attribute; class Evaluation; }

// A handle to one attribute value of the node being computed.
class HOST_EXPORT MDataHandle {
public:
    MDataHandle() : slot_(nullptr), attribute_(nullptr), evaluation_(nullptr) {}

    bool isNull() const { return slot_ == nullptr; }

    // Reads give the current value, converted from the attribute's type.
    MString& asString() const;
    double asDouble() const;
    float asFloat() const;
    bool asBool() const;
    int asInt() const;
    int asLong() const { return asInt(); }
    short asShort() const;

    // Stores an output value. set(int) also serves kLong and kShort outputs.
    void set(double value);
    void set(float value);
    void set(int value);
    void set(bool value);
    void set(const MString& value);

    void setClean();

    // Host side only.
    MDataHandle(host::Slot* slot, host::Attribute* attribute, host::Evaluation* evaluation)
        : slot_(slot), attribute_(attribute), evaluation_(evaluation) {}

private:
    void store(double value);

    host::Slot* slot_;
    host::Attribute* attribute_;
    host::Evaluation* evaluation_;
};
