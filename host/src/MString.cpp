#include <maya/MString.h>

#include <cstdlib>
#include <cstring>

// Empty strings hold no buffer, so default-constructed value slots cost no
// allocation.
MString::MString() : data_(nullptr), length_(0) {}

MString::MString(const char* text) : data_(nullptr), length_(0) {
    if (text) assign(text, static_cast<unsigned>(std::strlen(text)));
}

MString::MString(const char* text, unsigned length) : data_(nullptr), length_(0) {
    if (text) assign(text, length);
}

MString::MString(const MString& other) : data_(nullptr), length_(0) { assign(other.data_, other.length_); }

MString& MString::operator=(const MString& other) {
    if (this != &other) assign(other.data_, other.length_);
    return *this;
}

MString& MString::operator=(const char* text) {
    // assign copies before it frees, so `text` may point into this string.
    assign(text, text ? static_cast<unsigned>(std::strlen(text)) : 0u);
    return *this;
}

MString::~MString() { std::free(data_); }

void MString::assign(const char* text, unsigned length) {
    if (length == 0 || !text) {
        std::free(data_);
        data_ = nullptr;
        length_ = 0;
        return;
    }
    char* copy = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (!copy) {
        // Out of memory: the string is left empty rather than half-written.
        std::free(data_);
        data_ = nullptr;
        length_ = 0;
        return;
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    std::free(data_);
    data_ = copy;
    length_ = length;
}

bool MString::operator==(const MString& other) const {
    return length_ == other.length_ && (length_ == 0 || std::memcmp(data_, other.data_, length_) == 0);
}

bool MString::operator==(const char* text) const {
    if (!text) return length_ == 0;
    std::size_t n = std::strlen(text);
    return n == length_ && (n == 0 || std::memcmp(data_, text, n) == 0);
}

bool MString::operator!=(const MString& other) const { return !(*this == other); }
bool MString::operator!=(const char* text) const { return !(*this == text); }

const char* MString::asChar() const { return data_ ? data_ : ""; }
unsigned MString::length() const { return length_; }
