// The session state's bookkeeping: plug names.
#include "SessionState.h"

namespace host {

std::string SessionState::plugName(const Node* node, const Attribute* attribute) const {
    return node->name + "." + attribute->longName;
}

}  // namespace host
