#pragma once
// The interface layer's callback table: the engine's only way into module code.
#include "Engine.h"

namespace host {

// Null until the layer attaches.
extern const pt_layer* gLayer;

}  // namespace host
