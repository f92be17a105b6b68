/*
 * Holds text as a pointer and a length, in a layout shared with the engine: MDataHandle::asString
 * hands out a pt_text in place as an MString.
 */
#pragma once
#include <maya/MTypes.h>

// A host string: UTF-8 bytes, compared by content.
class FOUNDATION_EXPORT MString {
public:
    MString();
    MString(const char* text);  // NOLINT: implicit by design
    MString(const char* text, unsigned length);
    MString(const MString& other);
    MString& operator=(const MString& other);
    MString& operator=(const char* text);
    ~MString();

    bool operator==(const MString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const MString& other) const;
    bool operator!=(const char* text) const;

    const char* asChar() const;
    unsigned length() const;

private:
    void assign(const char* text, unsigned length);

    // These two members must keep matching pt_text; the static_assert in MDataBlock.cpp catches
    // only a change of size, not of order.
    char* data_;
    unsigned length_;
};
