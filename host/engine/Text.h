#pragma once
// The engine's side of the shared text blocks (see pt_text in Engine.h):
// values travel from slot to data handle to a module's cache and back on
// every compute, and a copy then costs one atomic increment instead of an
// allocation.
#include "Engine.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace host::text {

inline std::atomic<std::uint32_t>& count(const char* chars) {
    // The block was made with a std::atomic<uint32_t> before the characters.
    return *reinterpret_cast<std::atomic<std::uint32_t>*>(const_cast<char*>(chars) - sizeof(std::uint32_t));
}

inline void retain(const pt_text& t) {
    if (t.chars) count(t.chars).fetch_add(1, std::memory_order_relaxed);
}

inline void release(const pt_text& t) {
    if (t.chars && count(t.chars).fetch_sub(1, std::memory_order_acq_rel) == 1) pt_text_free(t.chars);
}

// `to` takes a share of `from`'s block.
inline void assign(pt_text& to, const pt_text& from) {
    retain(from);
    release(to);
    to = from;
}

// A new block with a copy of `s`; empty (no block) when `s` is empty or
// memory runs out.
inline pt_text make(const char* chars, std::size_t length) {
    pt_text t{pt_text_make(chars, static_cast<std::uint32_t>(length)), 0};
    if (t.chars) t.length = static_cast<std::uint32_t>(length);
    return t;
}
inline pt_text make(const std::string& s) { return make(s.data(), s.size()); }

inline std::string toString(const pt_text& t) { return t.chars ? std::string(t.chars, t.length) : std::string(); }

}  // namespace host::text

namespace host {

// An owned share of a block, for containers.
class Text {
public:
    explicit Text(const pt_text& t) : t_(t) { text::retain(t_); }
    Text(const Text& other) : t_(other.t_) { text::retain(t_); }
    Text& operator=(const Text& other) {
        text::assign(t_, other.t_);
        return *this;
    }
    ~Text() { text::release(t_); }
    const pt_text& get() const { return t_; }

private:
    pt_text t_;
};

}  // namespace host
