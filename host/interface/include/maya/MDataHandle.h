#pragma once
#include <maya/MString.h>
#include <maya/MTypes.h>

// A handle to one attribute value of the node being computed.
class OPENMAYA_EXPORT MDataHandle {
public:
    MDataHandle() : value_(nullptr), attribute_(nullptr), evaluation_(nullptr) {}

    bool isNull() const { return value_ == nullptr; }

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

private:
    friend class MInterfaceAccess;
    // For the host to fill in.
    struct Unset {};
    explicit MDataHandle(Unset) {}

    void* value_;
    const void* attribute_;
    void* evaluation_;
};
