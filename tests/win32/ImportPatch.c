/*
 * Walks a loaded module's import descriptors to the named function's address slot and swaps the
 * pointer there. The first match ends the search, and its old value is returned so that a second
 * call can restore it. NULL also means the slot could not be made writable.
 */
#include "ImportPatch.h"

#include <string.h>

void* import_patch(HMODULE module, const char* dll, const char* name, void* replacement) {
    BYTE* base = (BYTE*)module;
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    IMAGE_IMPORT_DESCRIPTOR* d;
    if (!imports.VirtualAddress) return NULL;
    /* A DLL may have several descriptors: one per import library it took
     * entries of that DLL from. */
    for (d = (IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress); d->Name; ++d) {
        IMAGE_THUNK_DATA* names;
        IMAGE_THUNK_DATA* slots;
        if (_stricmp((const char*)(base + d->Name), dll) != 0) continue;
        /* The loader overwrites FirstThunk with addresses, so names come from OriginalFirstThunk
           when present. Both arrays run in step. */
        names = (IMAGE_THUNK_DATA*)(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        slots = (IMAGE_THUNK_DATA*)(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            IMAGE_IMPORT_BY_NAME* entry;
            DWORD protection;
            void* previous;
            /* Ordinal imports carry no name to compare. */
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            entry = (IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)entry->Name, name) != 0) continue;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
                return NULL;
            previous = (void*)slots->u1.Function;
            slots->u1.Function = (ULONG_PTR)replacement;
            /* Puts the old protection back; the last argument is reused because VirtualProtect
               requires somewhere to store the previous value. */
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return previous;
        }
    }
    return NULL;
}
