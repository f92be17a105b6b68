// A plug: a node and one of its attributes, named as "node.attribute".
#include <maya/MPlug.h>
#include <maya/MStatus.h>

#include <cstring>
#include <new>

#include "Access.h"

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
