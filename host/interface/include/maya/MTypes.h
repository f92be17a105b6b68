#pragma once
// Shared definitions of the host interface: the export macros of its two
// libraries (Foundation: MString, MStatus; OpenMaya: the rest) and the
// callback types a module hands to the host.

#if defined(_WIN32)
#  if defined(FOUNDATION_BUILDING)
#    define FOUNDATION_EXPORT __declspec(dllexport)
#  else
#    define FOUNDATION_EXPORT __declspec(dllimport)
#  endif
#  if defined(OPENMAYA_BUILDING)
#    define OPENMAYA_EXPORT __declspec(dllexport)
#  else
#    define OPENMAYA_EXPORT __declspec(dllimport)
#  endif
// The module's .def file exports its entries, by name and at their fixed
// ordinals; a dllexport here would let the linker number them itself.
#  define PLUGIN_EXPORT extern "C"
#else
#  define FOUNDATION_EXPORT __attribute__((visibility("default")))
#  define OPENMAYA_EXPORT __attribute__((visibility("default")))
#  define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

class MStatus;

// A node type's creation function and attribute-initialisation function.
typedef void* (*MCreatorFunction)();
typedef MStatus (*MInitializeFunction)();
