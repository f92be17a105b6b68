/* A module that has the three entries a module needs but uses nothing of the
 * host's interface libraries: with no interface loaded, nothing could call
 * its entries in the interface's terms, and the host refuses it. */
#if defined(_WIN32)
#define LAYERLESS_EXPORT __declspec(dllexport)
#else
#define LAYERLESS_EXPORT __attribute__((visibility("default")))
#endif

LAYERLESS_EXPORT const char MApiVersion[] = "600";
LAYERLESS_EXPORT int initializePlugin(void* plugin) { return plugin ? 0 : 1; }
LAYERLESS_EXPORT int uninitializePlugin(void* plugin) { return plugin ? 0 : 1; }
