/*
 * The engine's C interface: the one door through which the interface layer
 * (the <maya/...> classes, OpenMaya and Foundation) reaches the engine.
 *
 * Nothing but C types crosses it, so the layer may be built by another
 * compiler, in another C++ binary interface, than the engine. Objects are
 * opaque handles; operations that can fail give a status from one closed
 * list (the numbers of the interface's status codes); nothing throws. The
 * engine calls back into the layer, for everything that runs module code,
 * through the table the layer attaches (pt_layer).
 *
 * Every call acts on the current session. Journal lines and injected faults
 * of the operations listed in host/API.md are the engine's, made here, so
 * that the layer stays a thin adapter.
 */
#ifndef PIXELTAP_HOST_ENGINE_H
#define PIXELTAP_HOST_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(PT_ENGINE_BUILDING)
#    define PT_API __declspec(dllexport)
#  else
#    define PT_API __declspec(dllimport)
#  endif
#else
#  define PT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Each enumeration crossing here is a plain int by a name of its own, with
 * its values as constants beside it: an enum's size is the compiler's
 * choice, an int's is the same in both binary interfaces. */

/* The interface's status codes, by number. */
typedef int pt_status;
enum {
    PT_SUCCESS = 0,
    PT_FAILURE,
    PT_INSUFFICIENT_MEMORY,
    PT_INVALID_PARAMETER,
    PT_LICENSE_FAILURE,
    PT_UNKNOWN_PARAMETER,
    PT_NOT_IMPLEMENTED,
    PT_NOT_FOUND,
    PT_END_OF_FILE
};
/* "kFailure", ... */
PT_API const char* pt_status_name(pt_status status);

/* An attribute or a plug-in record. Counted: a module's static handles may
 * outlive everything else the engine keeps of them. */
typedef struct pt_object pt_object;
/* A node; valid while it exists. */
typedef struct pt_node pt_node;
/* One call of compute: what a data block stands for. */
typedef struct pt_eval pt_eval;

/* ---- text ----
 * Strings are counted, never-written blocks shared by the engine's values
 * and the layer's string class: `chars` points at the characters, followed
 * by a NUL; the uint32_t just before them is the count, changed only with
 * atomic operations. A block is made and freed by the engine. */
typedef struct pt_text {
    const char* chars; /* NULL for the empty string */
    uint32_t length;
} pt_text;
/* A block holding a copy of `length` bytes at `chars`, count 1; NULL for an
 * empty text or when memory runs out. */
PT_API const char* pt_text_make(const char* chars, uint32_t length);
/* Frees a block whose count has reached zero. */
PT_API void pt_text_free(const char* chars);

/* ---- messages, journal, faults ---- */
typedef int pt_message_kind;
enum { PT_ERROR = 0, PT_WARNING, PT_INFO };
PT_API void pt_say(pt_message_kind kind, const char* text, pt_status code);
/* A stub's report, once per session. */
PT_API void pt_unimplemented(const char* what);
/* The what() of a standard exception that module code let out, which the
 * layer caught: the engine names it when it reports the failed entry point
 * or creator. */
PT_API void pt_exception_thrown(const char* what);
/* Non-zero while the journal is on or faults are armed: the one test on
 * paths that would record or fail. Read through the pointer, it costs a load. */
PT_API const volatile int* pt_watching(void);
PT_API int pt_journal_on(void);
PT_API void pt_journal_write(const char* line);
/* A construction or destruction of an interface value, recorded only while
 * a module is opened or closed ("MObject @0x...", "MTypeId 2422 @0x..."). */
PT_API void pt_journal_lifetime(const char* what, long id, const void* self);
/* Non-zero when this call of `op` is to fail; `status` then holds the fault. */
PT_API int pt_fault(const char* op, pt_status* status);

/* ---- objects ---- */
PT_API void pt_object_retain(pt_object* object);
PT_API void pt_object_release(pt_object* object);
/* What a handle refers to; 0 for none. */
typedef int pt_object_type;
enum { PT_OBJECT_ATTRIBUTE = 1, PT_OBJECT_PLUGIN };
PT_API pt_object_type pt_object_kind(const pt_object* object);

/* ---- attributes ---- */
/* The function set that makes an attribute. */
typedef int pt_attribute_fn;
enum { PT_NUMERIC = 0, PT_TYPED, PT_COMPOUND };
/* A numeric attribute's numeric type or a typed attribute's data type, by
 * the interface's numbers (MFnNumericData::Type, MFnData::Type). Those
 * named here are the ones the engine takes; the layer passes the others
 * on, to be refused. */
typedef int pt_attribute_type;
enum {
    PT_NUMERIC_BOOLEAN = 1,
    PT_NUMERIC_BYTE = 2,
    PT_NUMERIC_CHAR = 3,
    PT_NUMERIC_SHORT = 4,
    PT_NUMERIC_LONG = 7,
    PT_NUMERIC_FLOAT = 10,
    PT_NUMERIC_DOUBLE = 13
};
enum { PT_DATA_STRING = 4 };
/* A new attribute, count 1. `has_default_data` for a typed attribute given
 * default data. NULL and the reason in `status` when refused. */
PT_API pt_object* pt_attribute_create(pt_attribute_fn fn, const char* long_name, const char* short_name,
                                      pt_attribute_type type, double default_value, int has_default_data,
                                      pt_status* status);
typedef int pt_attribute_flag;
enum {
    PT_FLAG_KEYABLE = 0,
    PT_FLAG_WRITABLE,
    PT_FLAG_READABLE,
    PT_FLAG_STORABLE,
    PT_FLAG_USED_AS_COLOR,
    PT_FLAG_MIN,
    PT_FLAG_MAX
};
/* A flag (value 0 or 1) or a limit. */
PT_API pt_status pt_attribute_set(pt_object* attribute, pt_attribute_flag flag, double value);
PT_API pt_status pt_attribute_add_child(pt_object* parent, pt_object* child);
/* What an attribute is; names stay valid while the attribute lives. */
typedef struct pt_attribute_info {
    pt_attribute_fn fn;
    pt_attribute_type type;
    const char* long_name;
    const char* short_name;
    double default_value;
    int has_min, has_max;
    double min_value, max_value;
    int keyable, writable, readable, storable, used_as_color;
    pt_object* parent; /* not counted */
    unsigned children;
} pt_attribute_info;
/* PT_INVALID_PARAMETER when `object` is not an attribute. */
PT_API pt_status pt_attribute_describe(const pt_object* attribute, pt_attribute_info* info);
/* Not counted; NULL past the last. */
PT_API pt_object* pt_attribute_child(const pt_object* attribute, unsigned index);
/* The attribute of a registered node type by long or short name, count 1;
 * NULL when none. */
PT_API pt_object* pt_type_attribute(const char* type_name, const char* name);

/* ---- node types ---- */
/* To the type being initialised. */
PT_API pt_status pt_add_attribute(const pt_object* attribute);
PT_API pt_status pt_attribute_affects(const pt_object* when_changes, const pt_object* is_affected);

/* ---- plug-ins ----
 * `creator` and `initialize` are the module's functions, handed back to the
 * layer's callbacks; the engine never calls them itself. `id_address` only
 * names the id object in the journal. */
PT_API pt_status pt_plugin_identify(pt_object* plugin, const char* vendor, const char* version,
                                    const char* api_version);
typedef int pt_plugin_field;
enum { PT_PLUGIN_VENDOR = 0, PT_PLUGIN_VERSION, PT_PLUGIN_API_VERSION, PT_PLUGIN_NAME };
/* NULL when `plugin` is no plug-in record. */
PT_API const char* pt_plugin_info(const pt_object* plugin, pt_plugin_field which);
/* A node type's kind, by the interface's numbers (MPxNode::Type); the
 * engine takes dependency nodes, and refuses the rest as not implemented. */
typedef int pt_node_kind;
enum { PT_NODE_DEPEND = 0 };
PT_API pt_status pt_register_node(pt_object* plugin, const char* type_name, unsigned id, const void* id_address,
                                  void* creator, void* initialize, pt_node_kind kind);
PT_API pt_status pt_deregister_node(pt_object* plugin, unsigned id, const void* id_address);

/* ---- nodes and plugs ---- */
PT_API const char* pt_node_name(const pt_node* node);

/* ---- data blocks ----
 * A value begins with these members, read in place by data handles. */
typedef struct pt_value {
    double number;
    pt_text text;
} pt_value;
/* What a data handle holds: the value, its attribute and the block. */
typedef struct pt_handle {
    pt_value* value;
    const pt_object* attribute;
    pt_eval* eval;
} pt_handle;
/* Fills `handle` with the value of `attribute` on the node being computed
 * (`node`, when the request names a plug, must be that node), or with
 * nothing (value NULL) and the reason in `status`. An input connected
 * upstream is pulled first. A block or handle of a compute that has ended
 * is refused by these entries and the pt_value_* ones: PT_FAILURE where
 * there is a status, an error message, and the compute running on the
 * thread, if any, fails. */
PT_API void pt_block_input(pt_eval* eval, const pt_object* attribute, const pt_node* node, pt_status* status,
                           pt_handle* handle);
PT_API void pt_block_output(pt_eval* eval, const pt_object* attribute, const pt_node* node, pt_status* status,
                            pt_handle* handle);
PT_API pt_status pt_block_set_clean(pt_eval* eval, const pt_object* attribute, const pt_node* node);
/* Stores into a value from pt_block_*, converted to the attribute's type.
 * `as` says how the journal shows it. */
typedef int pt_number_form;
enum { PT_AS_DOUBLE = 0, PT_AS_INT, PT_AS_BOOL };
PT_API void pt_value_set_number(pt_eval* eval, const pt_object* attribute, pt_value* value, double number,
                                pt_number_form as);
/* `chars` is a text block (or NULL), shared, not copied. */
PT_API void pt_value_set_text(pt_eval* eval, const pt_object* attribute, pt_value* value, const char* chars,
                              uint32_t length);
PT_API void pt_value_set_clean(pt_eval* eval, const pt_object* attribute);
/* "asDouble xCoord" and the like, when the journal is on. */
PT_API void pt_journal_read(const char* op, const pt_object* attribute);

/* ---- images ----
 * Reads a picture as the host's image class offers it (8-bit RGBA, rows
 * bottom-up); reports the reason of a failure. The pixels are freed with
 * pt_image_free. */
PT_API pt_status pt_image_read(const char* path, unsigned char** pixels, uint32_t* width, uint32_t* height);
PT_API void pt_image_free(unsigned char* pixels);

/* ---- the layer's callbacks ----
 * Everything that runs module code is done by the layer, in its own binary
 * interface: the engine hands it the module's function or object. */
typedef struct pt_layer {
    /* sizeof(pt_layer) as the layer was compiled: a table of another shape
     * comes from a layer of another build, and is refused. */
    uint32_t size;
    /* initializePlugin / uninitializePlugin of a module. */
    pt_status (*call_entry)(void* entry, pt_object* plugin);
    /* A node type's attribute initialiser. */
    pt_status (*call_initializer)(void* initialize);
    /* A new node's object from the type's creator, tied to `node`; NULL and
     * the reason in `status` when the creator fails. */
    void* (*create)(void* creator, pt_node* node, pt_status* status);
    void (*post_constructor)(void* object);
    void (*destroy)(void* object);
    /* compute; `block` is where the layer builds the data block: a pointer's
     * room holding the compute's handle. It stays the engine's after the
     * compute, so that a block a module kept reads its own compute's handle,
     * which every pt_block_* and pt_value_* entry then refuses. */
    pt_status (*compute)(void* object, pt_node* node, const pt_object* attribute, pt_eval** block);
    /* legalConnection; `legal` in and out. */
    pt_status (*legal_connection)(void* object, pt_node* node, const pt_object* attribute, pt_node* other_node,
                                  const pt_object* other_attribute, int as_source, int* legal);
    /* connectionMade (made non-zero) or connectionBroken. */
    pt_status (*connection)(void* object, pt_node* node, const pt_object* attribute, pt_node* other_node,
                            const pt_object* other_attribute, int as_source, int made);
} pt_layer;
/* The layer attaches itself when it is loaded and detaches when unloaded.
 * A table whose size is not this engine's is refused (PT_INVALID_PARAMETER,
 * and an error message saying so); the layer attached before, if any, stays. */
PT_API pt_status pt_attach_layer(const pt_layer* layer);
PT_API void pt_detach_layer(const pt_layer* layer);

#ifdef __cplusplus
}
#endif

#endif
