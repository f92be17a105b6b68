#pragma once
// Shared definitions of the host interface: the export macro of the host
// library and the callback types a module hands to the host.

#if defined(_WIN32)
#  if defined(HOST_BUILDING_LIBRARY)
#    define HOST_EXPORT __declspec(dllexport)
#  else
#    define HOST_EXPORT __declspec(dllimport)
#  endif
#  define PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#  define HOST_EXPORT __attribute__((visibility("default")))
#  define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

class MStatus;

// A node type's creation function and attribute-initialisation function.
typedef void* (*MCreatorFunction)();
typedef MStatus (*MInitializeFunction)();
