#pragma once
/* Replaces one entry of a loaded DLL's import address table, so that a test
 * can steer what that DLL calls (a failing malloc, a registration of its
 * own) without changing the DLL. Plain C: compiled into test programs of
 * both C++ ABIs. */
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Points `module`'s import of `name` from `dll` (compared without case) at
 * `replacement`; returns what it pointed at before, or NULL when the module
 * imports no such entry by name. */
void* import_patch(HMODULE module, const char* dll, const char* name, void* replacement);

#ifdef __cplusplus
}
#endif
