// The data handle: each read the value in place, each write one call into
// the engine.
#include <maya/MDataHandle.h>
#include <maya/MString.h>

#include <cmath>
#include <limits>

#include "Access.h"

using A = MInterfaceAccess;

// asString hands out the value's text in place: the string class is the
// engine's text, member for member.
static_assert(sizeof(MString) == sizeof(pt_text), "MString and pt_text share one layout");

namespace {

MString& emptyString() {
    // Handed out by reference from null handles; callers may not keep changes.
    // One per thread, as a plain text (a string of the same layout) so that
    // it needs no construction: thread-local objects with constructors need
    // the C++ run-time, which the layer does not have in every ABI.
    static thread_local pt_text empty;
    void* text = &empty;
    MString& shown = *static_cast<MString*>(text);
    shown = MString();
    return shown;
}

template <typename Integer>
Integer toInteger(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<Integer>::min())) return std::numeric_limits<Integer>::min();
    if (value >= static_cast<double>(std::numeric_limits<Integer>::max())) return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(value);
}

inline void recordRead(const char* op, const void* attribute) {
    if (watching()) pt_journal_read(op, static_cast<const pt_object*>(attribute));
}

}  // namespace

MString& MDataHandle::asString() const {
    recordRead("asString", attribute_);
    if (!value_) return emptyString();
    void* text = &static_cast<pt_value*>(value_)->text;
    return *static_cast<MString*>(text);
}

double MDataHandle::asDouble() const {
    recordRead("asDouble", attribute_);
    return value_ ? static_cast<pt_value*>(value_)->number : 0.0;
}

float MDataHandle::asFloat() const {
    recordRead("asFloat", attribute_);
    return value_ ? static_cast<float>(static_cast<pt_value*>(value_)->number) : 0.0f;
}

bool MDataHandle::asBool() const {
    recordRead("asBool", attribute_);
    return value_ ? static_cast<pt_value*>(value_)->number != 0 : false;
}

int MDataHandle::asInt() const {
    recordRead("asInt", attribute_);
    return value_ ? toInteger<int>(static_cast<pt_value*>(value_)->number) : 0;
}

short MDataHandle::asShort() const {
    recordRead("asShort", attribute_);
    return value_ ? toInteger<short>(static_cast<pt_value*>(value_)->number) : static_cast<short>(0);
}

void MDataHandle::set(double value) {
    pt_value_set_number(A::eval(*this), A::attribute(*this), A::value(*this), value, PT_AS_DOUBLE);
}

void MDataHandle::set(float value) {
    pt_value_set_number(A::eval(*this), A::attribute(*this), A::value(*this), static_cast<double>(value),
                        PT_AS_DOUBLE);
}

void MDataHandle::set(int value) {
    pt_value_set_number(A::eval(*this), A::attribute(*this), A::value(*this), static_cast<double>(value), PT_AS_INT);
}

void MDataHandle::set(bool value) {
    pt_value_set_number(A::eval(*this), A::attribute(*this), A::value(*this), value ? 1.0 : 0.0, PT_AS_BOOL);
}

void MDataHandle::set(const MString& value) {
    // The string's characters are a text block: the value shares it.
    pt_value_set_text(A::eval(*this), A::attribute(*this), A::value(*this), value.length() ? value.asChar() : nullptr,
                      value.length());
}

void MDataHandle::setClean() {
    if (value_ && attribute_ && evaluation_) {
        pt_value_set_clean(A::eval(*this), A::attribute(*this));
    } else if (watching()) {
        pt_journal_read("setClean", A::attribute(*this));
    }
}
