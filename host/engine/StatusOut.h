#pragma once
// The optional status out-parameter of the engine's C entries, filled in one way.
#include "Engine.h"

namespace host {

// Inline: the data block's requests fill it on every call.
inline void setStatus(pt_status* status, pt_status value) {
    if (status) *status = value;
}

}  // namespace host
