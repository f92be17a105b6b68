#pragma once
// The image reader's export macro, HOST_IMAGE_API.
//
// It marks what the reader offers outside the library it is built into: on
// Windows the engine's DLL, which exports it; elsewhere the programs it is
// linked into, where it is default-visible among hidden code.
#if defined(_WIN32)
#  if defined(HOST_IMAGE_BUILDING)
#    define HOST_IMAGE_API __declspec(dllexport)
#  else
#    define HOST_IMAGE_API __declspec(dllimport)
#  endif
#else
#  define HOST_IMAGE_API __attribute__((visibility("default")))
#endif
