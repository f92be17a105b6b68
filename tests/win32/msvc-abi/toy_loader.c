/* Loads the module the way the host does (LoadLibraryW), calls its entries
   through the engine and the layer, evaluates its node types and unloads it,
   checking the journal at each step. Exit status 0 when every check held. */
#include "toy_engine.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static int failures;

static void expect_journal(const char* step, const char* want) {
    const char* got = toy_engine_journal();
    if (strcmp(got, want) != 0) {
        printf("FAIL %s: journal \"%s\", expected \"%s\"\n", step, got, want);
        ++failures;
    }
    /* Clearing here means each step is compared only with the notes made since the previous check. */
    toy_engine_clear_journal();
}

static void expect(const char* step, int ok) {
    if (!ok) {
        printf("FAIL %s\n", step);
        ++failures;
    }
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fwprintf(stderr, L"usage: toy_loader MODULE\n");
        return 2;
    }
    HMODULE module = LoadLibraryW(argv[1]);
    if (!module) {
        printf("FAIL LoadLibraryW: error %lu\n", GetLastError());
        return 1;
    }
    /* The module imports the layer, so the layer's static object attaches first; the module's own
       statics are then constructed in order of definition, before its DllMain runs. */
    expect_journal("load", "layer attached;construct first;construct second;DllMain attach");

    toy_function init = (toy_function)GetProcAddress(module, "initializePlugin");
    toy_function uninit = (toy_function)GetProcAddress(module, "uninitializePlugin");
    FARPROC data = GetProcAddress(module, "MApiVersion");
    expect("entries by name", init && uninit && data);
    expect("entries by ordinal", init == (toy_function)GetProcAddress(module, MAKEINTRESOURCEA(1)) &&
                                     uninit == (toy_function)GetProcAddress(module, MAKEINTRESOURCEA(2)) &&
                                     data == GetProcAddress(module, MAKEINTRESOURCEA(3)));
    /* The export is data, whatever type GetProcAddress gives its address. */
    const char* version = NULL;
    /* Copying the bytes turns a function pointer into a data pointer without a cast between the
       two kinds. */
    memcpy(&version, &data, sizeof version);
    /* Four bytes are compared so that the terminator counts: "6001" would fail. */
    expect("MApiVersion", version && memcmp(version, "600", 4) == 0);
    if (!init || !uninit) {
        return 1;
    }

    expect("initializePlugin", toy_engine_call_entry(init) == 0);
    /* Successful registration notes nothing; a refused one would leave "register refused" here. */
    expect_journal("initializePlugin", "");

    double out = 0.0;
    /* Exact comparison is sound because 1.25 and its double, 2.5, are both exact in binary. */
    expect("evaluate doubler", toy_engine_evaluate("doubler", 1.25, &out) == 0 && out == 2.5);
    expect_journal("evaluate doubler", "base kind;doubler destructor;base destructor");
    expect("evaluate named", toy_engine_evaluate("named", -3.0, &out) == 0 && out == -6.0);
    /* Named adds no destructor note of its own, so its chain shows the same two as Doubler's. */
    expect_journal("evaluate named", "named kind;doubler destructor;base destructor");

    expect("uninitializePlugin", toy_engine_call_entry(uninit) == 0);
    expect("type gone", toy_engine_evaluate("doubler", 1.0, &out) != 0);
    expect_journal("uninitializePlugin", "");

    expect("FreeLibrary", FreeLibrary(module));
    /* Unloading mirrors loading: the module's statics go in reverse order, and the layer detaches
       last. The journal can still be read because this program imports the engine itself. */
    expect_journal("unload", "DllMain detach;destroy second;destroy first;layer detached");
    /* The entry's address is stale by now, but with no layer attached the engine returns -1
       without calling it. */
    expect("no layer after unload", toy_engine_call_entry(init) == -1);

    if (failures == 0) {
        printf("ok: %ls\n", argv[1]);
    }
    return failures ? 1 : 0;
}
