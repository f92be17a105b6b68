#pragma once
// How a failing assertion prints the host API's types: by name.
#include <host/Types.h>

#include <ostream>

namespace host {

inline void PrintTo(AttributeType type, std::ostream* os) { *os << "AttributeType::" << toString(type); }

}  // namespace host
