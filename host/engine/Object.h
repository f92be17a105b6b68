#pragma once
// The counted object behind an interface object handle (pt_object).
#include "Engine.h"

#include <atomic>

namespace host {

// What an interface object handle refers to. Counted, because a module's
// static handles can outlive everything else the host keeps about them.
class Object {
public:
    enum class Kind { attribute, plugin };
    explicit Object(Kind kind) : kind_(kind) {}
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Kind kind() const { return kind_; }
    static Object* from(const pt_object* object) {
        return const_cast<Object*>(reinterpret_cast<const Object*>(object));
    }
    pt_object* handle() { return reinterpret_cast<pt_object*>(this); }
    void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    Kind kind_;
    std::atomic<int> refs_{0};
};

}  // namespace host
