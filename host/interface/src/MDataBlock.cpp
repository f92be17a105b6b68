// The data block: each request one call into the engine, which fills the
// status and the handle in place.
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>

#include "Access.h"

using A = MInterfaceAccess;

// A status is its code and a data handle the engine's pt_handle, so the
// engine fills both in place.
static_assert(sizeof(MStatus) == sizeof(pt_status), "MStatus holds nothing but its code");
static_assert(sizeof(MDataHandle) == sizeof(pt_handle), "MDataHandle is a pt_handle, member for member");

namespace {

inline pt_status* inPlace(MStatus* status) { return static_cast<pt_status*>(static_cast<void*>(status)); }
inline pt_handle* inPlace(MDataHandle* handle) { return static_cast<pt_handle*>(static_cast<void*>(handle)); }

}  // namespace

MDataHandle MDataBlock::inputValue(const MObject& attribute, MStatus* status) {
    MDataHandle h = A::unset();
    pt_block_input(A::eval(*this), A::object(attribute), nullptr, inPlace(status), inPlace(&h));
    return h;
}

MDataHandle MDataBlock::inputValue(const MPlug& plug, MStatus* status) {
    MDataHandle h = A::unset();
    pt_block_input(A::eval(*this), A::attribute(plug), A::node(plug), inPlace(status), inPlace(&h));
    return h;
}

MDataHandle MDataBlock::outputValue(const MObject& attribute, MStatus* status) {
    MDataHandle h = A::unset();
    pt_block_output(A::eval(*this), A::object(attribute), nullptr, inPlace(status), inPlace(&h));
    return h;
}

MDataHandle MDataBlock::outputValue(const MPlug& plug, MStatus* status) {
    MDataHandle h = A::unset();
    pt_block_output(A::eval(*this), A::attribute(plug), A::node(plug), inPlace(status), inPlace(&h));
    return h;
}

MStatus MDataBlock::setClean(const MPlug& plug) {
    return fromEngine(pt_block_set_clean(A::eval(*this), A::attribute(plug), A::node(plug)));
}

MStatus MDataBlock::setClean(const MObject& attribute) {
    return fromEngine(pt_block_set_clean(A::eval(*this), A::object(attribute), nullptr));
}
