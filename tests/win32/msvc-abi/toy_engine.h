/* A small engine behind a plain C boundary, built by mingw-w64: what the
   layer above it, built in the other C++ binary interface, may call. */
#ifndef TOY_ENGINE_H
#define TOY_ENGINE_H

#ifdef TOY_ENGINE_BUILDING
#define TOY_ENGINE_API __declspec(dllexport)
#else
#define TOY_ENGINE_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A function of the layer's or the module's, in whatever form; only the
   layer calls it, cast back to its real type. */
typedef void (*toy_function)(void);

/* How the engine reaches code compiled in the layer's ABI: a module entry
   (initializePlugin / uninitializePlugin) is called only by the layer, which
   knows how that ABI returns a status class. */
typedef struct toy_layer_ops {
    int (*call_entry)(toy_function entry);
} toy_layer_ops;

/* A node type's operations, as C trampolines the layer provides. */
typedef struct toy_type_ops {
    void* (*create)(toy_function creator);
    int (*compute)(void* node, double in, double* out);
    const char* (*kind)(void* node);
    void (*destroy)(void* node);
} toy_type_ops;

TOY_ENGINE_API void toy_engine_attach_layer(const toy_layer_ops* ops);
/* -1 when no layer is attached, else the entry's status code. */
TOY_ENGINE_API int toy_engine_call_entry(toy_function entry);

TOY_ENGINE_API int toy_engine_add_type(const char* name, toy_function creator, const toy_type_ops* ops);
TOY_ENGINE_API int toy_engine_remove_type(const char* name);
/* Creates a node of the type, computes it once, records its kind, destroys
   it. 0 on success. */
TOY_ENGINE_API int toy_engine_evaluate(const char* type, double in, double* out);

/* A journal of what happened, in order, separated by ';'. */
TOY_ENGINE_API void toy_engine_note(const char* text);
TOY_ENGINE_API const char* toy_engine_journal(void);
TOY_ENGINE_API void toy_engine_clear_journal(void);

#ifdef __cplusplus
}
#endif
#endif
