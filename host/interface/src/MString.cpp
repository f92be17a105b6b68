// MString: a counted, shared block of text, the engine's own.
#include <maya/MString.h>

#include <cstdint>
#include <cstring>

#include "Engine.h"

// The characters live in a counted text block of the engine's (pt_text),
// shared by copies: values travel from slot to data handle to the module's
// cache and back on every compute, and a copy then costs one atomic
// increment instead of an allocation. Blocks are never written after they
// are filled, which makes sharing them across evaluation threads safe.
// Empty strings hold no block.

namespace {

std::uint32_t* countOf(char* data) { return reinterpret_cast<std::uint32_t*>(data) - 1; }

void retain(char* data) {
    if (data) __atomic_fetch_add(countOf(data), 1u, __ATOMIC_RELAXED);
}

void release(char* data) {
    if (data && __atomic_sub_fetch(countOf(data), 1u, __ATOMIC_ACQ_REL) == 0) pt_text_free(data);
}

}  // namespace

MString::MString() : data_(nullptr), length_(0) {}

MString::MString(const char* text) : data_(nullptr), length_(0) {
    if (text) assign(text, static_cast<unsigned>(std::strlen(text)));
}

MString::MString(const char* text, unsigned length) : data_(nullptr), length_(0) {
    if (text) assign(text, length);
}

MString::MString(const MString& other) : data_(other.data_), length_(other.length_) { retain(data_); }

MString& MString::operator=(const MString& other) {
    // Retain first: `other` may be this string, or share its block.
    retain(other.data_);
    release(data_);
    data_ = other.data_;
    length_ = other.length_;
    return *this;
}

MString& MString::operator=(const char* text) {
    // assign copies before it releases, so `text` may point into this string.
    assign(text, text ? static_cast<unsigned>(std::strlen(text)) : 0u);
    return *this;
}

MString::~MString() { release(data_); }

void MString::assign(const char* text, unsigned length) {
    // Out of memory leaves the string empty rather than half-written.
    char* copy = length && text ? const_cast<char*>(pt_text_make(text, length)) : nullptr;
    release(data_);
    data_ = copy;
    length_ = copy ? length : 0;
}

bool MString::operator==(const MString& other) const {
    if (length_ != other.length_) return false;
    return data_ == other.data_ || length_ == 0 || std::memcmp(data_, other.data_, length_) == 0;
}

bool MString::operator==(const char* text) const {
    // Against "" (the usual "is anything set" test) no strlen is needed.
    if (!text || *text == '\0') return length_ == 0;
    std::size_t n = std::strlen(text);
    return n == length_ && (n == 0 || std::memcmp(data_, text, n) == 0);
}

bool MString::operator!=(const MString& other) const { return !(*this == other); }
bool MString::operator!=(const char* text) const { return !(*this == text); }

const char* MString::asChar() const { return data_ ? data_ : ""; }
unsigned MString::length() const { return length_; }
