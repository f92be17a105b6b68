// The one context of an evaluation.
#include <maya/MDGContext.h>

MDGContext MDGContext::fsNormal;
