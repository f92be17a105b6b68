#pragma once
// Watching and steering the calls a module makes into the host.
//
// The journal, when on, records one line per interface call the module
// makes (and the host's calls into the module that frame them). Attributes
// are named by their long names, doubles in shortest round-trip form,
// statuses by MStatus::toString:
//   MFnPlugin vendor="V" version="1.0" api="Any"
//   registerNode pixelTap 2422 id@0x...     deregisterNode 2422 id@0x...
//   create typed imageName img 4            (data type's number)
//   create numeric xCoord x 13 0            (type's number, default)
//   create compound coordinates coord
//   setKeyable xCoord 1   setWritable width 0   setReadable ..   setStorable ..
//   setUsedAsColor outColor 1   setMin xCoord 0   setMax ..
//   addChild coordinates xCoord
//   addAttribute imageName
//   attributeAffects imageName dimensions
//   compute outColorR                       (host -> module, before the call)
//   inputValue imageName   outputValue outColorR
//   asString imageName   asDouble xCoord   asBool fractionMode   asInt ..
//   set outColorR 0.5      set width 10
//   setClean outColorR
//   readFromFile /tmp/a.png -> kSuccess
//   getSize   pixels
//   perror kFailure: the requested image could not be loaded
//                                            ("perror " code ":" text)
//   initializePlugin   uninitializePlugin   (host -> module, before the call)
//   load /path/pixelTap.so   close pixelTap  (the host opening / closing a module)
//   MTypeId 2422 @0x...   ~MTypeId 2422 @0x...
//   MObject @0x...        ~MObject @0x...   (these two kinds only while a
//                                            module is being opened or closed)
//
// Fault injection makes the n-th call (counting from 1, from when it is armed)
// of an operation, named as in the journal ("inputValue", "readFromFile",
// "registerNode", ...), fail with a chosen status.
//
// Codes are the interface's status codes (MStatus::kFailure, ...).
//
// Both cost one branch when off.
#include <host/Types.h>

#include <string>
#include <vector>

namespace host::testing {

HOST_API void journalOn();
HOST_API void journalOff();
HOST_API void journalClear();
HOST_API std::vector<std::string> journal();
// The entries whose first word is `op`.
HOST_API std::vector<std::string> journal(const std::string& op);

HOST_API void failNth(const std::string& op, int n, int code);
// Every call of `op` from the n-th on fails.
HOST_API void failFrom(const std::string& op, int n, int code);
HOST_API void clearFaults();

}  // namespace host::testing
