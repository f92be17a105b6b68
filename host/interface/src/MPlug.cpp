/*
 * Compares and names plugs, and implements the growing array that holds them. Names are joined in
 * a temporary buffer from the node's name and the attribute's long or short name. The array keeps
 * its first length_ elements in use out of capacity_ allocated ones.
 */
#include <maya/MDGContext.h>
#include <maya/MPlug.h>
#include <maya/MPlugArray.h>
#include <maya/MStatus.h>

#include <cstring>
#include <new>

#include "Access.h"

MDGContext MDGContext::fsNormal;

// A plug without an attribute equals nothing, not even a null MObject.
bool MPlug::operator==(const MObject& attribute) const {
    return attribute_ != nullptr && MInterfaceAccess::object(attribute) == attribute_;
}

MObject MPlug::attribute(MStatus* status) const {
    if (status) *status = attribute_ ? MStatus::kSuccess : MStatus::kInvalidParameter;
    return attribute_ ? MInterfaceAccess::share(const_cast<pt_object*>(MInterfaceAccess::attribute(*this)))
                      : MObject();
}

namespace {

MString plugName(const MPlug& plug, bool longName) {
    pt_attribute_info info;
    // The node is tested first, and info is read only after the engine has reported success in
    // filling it.
    if (!MInterfaceAccess::node(plug) || pt_attribute_describe(MInterfaceAccess::attribute(plug), &info) != PT_SUCCESS)
        return MString();
    // "node.attribute", made without a C++ library: the layer may be built
    // in an ABI that has none.
    const char* node = pt_node_name(MInterfaceAccess::node(plug));
    const char* attribute = longName ? info.long_name : info.short_name;
    const std::size_t nodeLength = std::strlen(node);
    const std::size_t attributeLength = std::strlen(attribute);
    // There is no room for a terminator, because MString gets the length explicitly. For node
    // "ball" and attribute "size" that is 4 + 1 + 4 = 9 characters.
    char* joined = new (std::nothrow) char[nodeLength + 1 + attributeLength];
    if (!joined) return MString();
    std::memcpy(joined, node, nodeLength);
    joined[nodeLength] = '.';
    std::memcpy(joined + nodeLength + 1, attribute, attributeLength);
    MString name(joined, static_cast<unsigned>(nodeLength + 1 + attributeLength));
    delete[] joined;
    return name;
}

}  // namespace

MString MPlug::name(MStatus* status) const {
    if (status) *status = attribute_ ? MStatus::kSuccess : MStatus::kInvalidParameter;
    return plugName(*this, true);
}

MString MPlug::partialName() const { return plugName(*this, false); }

MPlugArray::MPlugArray() : plugs_(nullptr), length_(0), capacity_(0) {}

// The members must be set before the assignment, which reads the capacity and may delete plugs_.
MPlugArray::MPlugArray(const MPlugArray& other) : plugs_(nullptr), length_(0), capacity_(0) { *this = other; }

MPlugArray& MPlugArray::operator=(const MPlugArray& other) {
    if (this == &other) return *this;
    clear();
    for (unsigned i = 0; i < other.length_; ++i) append(other.plugs_[i]);
    return *this;
}

MPlugArray::~MPlugArray() { delete[] plugs_; }

void MPlugArray::append(const MPlug& plug) {
    if (length_ == capacity_) {
        // Capacity runs 8, 16, 32 and so on; the ninth append allocates 16 and copies eight plugs
        // over before the old block is deleted.
        unsigned capacity = capacity_ ? capacity_ * 2 : 8;
        MPlug* grown = new (std::nothrow) MPlug[capacity];
        if (!grown) return;
        for (unsigned i = 0; i < length_; ++i) grown[i] = plugs_[i];
        delete[] plugs_;
        plugs_ = grown;
        capacity_ = capacity;
    }
    plugs_[length_++] = plug;
}

// The block and its plugs stay in place for later appends to overwrite; only the destructor or a
// growing append frees them.
void MPlugArray::clear() { length_ = 0; }
