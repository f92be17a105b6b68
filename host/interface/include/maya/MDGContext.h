#pragma once
#include <maya/MTypes.h>

// The context of an evaluation. The stand-in host evaluates at the current
// time only, so there is one context.
class OPENMAYA_EXPORT MDGContext {
public:
    MDGContext() = default;
    bool isNormal() const { return true; }
    static MDGContext fsNormal;
};
