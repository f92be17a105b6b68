#include <maya/MString.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// The characters live in a counted block shared by copies: values travel
// from slot to data handle to the module's cache and back on every compute,
// and a copy then costs one atomic increment instead of an allocation. The
// count sits just before the characters, so the class keeps its two members
// and `data_` still points at the text. Blocks are never written after they
// are filled, which makes sharing them across evaluation threads safe.
// Empty strings hold no block, so default-constructed value slots cost no
// allocation.

namespace {

struct Header {
    std::atomic<std::uint32_t> refs;
};
// Characters need no alignment; the count needs its own.
constexpr std::size_t kHeaderSize = sizeof(Header);

Header* headerOf(char* data) { return reinterpret_cast<Header*>(data - kHeaderSize); }

void retain(char* data) {
    if (data) headerOf(data)->refs.fetch_add(1, std::memory_order_relaxed);
}

void release(char* data) {
    if (!data) return;
    Header* header = headerOf(data);
    if (header->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        header->~Header();
        std::free(header);
    }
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
    if (length == 0 || !text) {
        release(data_);
        data_ = nullptr;
        length_ = 0;
        return;
    }
    void* block = std::malloc(kHeaderSize + static_cast<std::size_t>(length) + 1);
    if (!block) {
        // Out of memory: the string is left empty rather than half-written.
        release(data_);
        data_ = nullptr;
        length_ = 0;
        return;
    }
    new (block) Header{{1}};
    char* copy = static_cast<char*>(block) + kHeaderSize;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    release(data_);
    data_ = copy;
    length_ = length;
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
