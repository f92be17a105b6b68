/*
 * Keeps a fixed table of node types and a text journal, and reaches C++ code only through function
 * tables supplied from above. Evaluation looks a type up by name, then creates, computes and
 * destroys one node through that type's own operations. All state is static and unlocked, so
 * callers must take turns.
 */
#define TOY_ENGINE_BUILDING
#include "toy_engine.h"

#include <string.h>

static const toy_layer_ops* layer;

struct type_entry {
    char name[32];
    toy_function creator;
    toy_type_ops ops;
};
static struct type_entry types[4];
static char journal[1024];

void toy_engine_attach_layer(const toy_layer_ops* ops) {
    layer = ops;
    toy_engine_note(ops ? "layer attached" : "layer detached");
}

int toy_engine_call_entry(toy_function entry) {
    return layer ? layer->call_entry(entry) : -1;
}

static struct type_entry* find_type(const char* name) {
    for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
        /* A non-null creator marks a slot as taken; removal zeroes the slot, which frees it for
           reuse. */
        if (types[i].creator && strcmp(types[i].name, name) == 0) {
            return &types[i];
        }
    }
    return NULL;
}

int toy_engine_add_type(const char* name, toy_function creator, const toy_type_ops* ops) {
    if (find_type(name) || strlen(name) >= sizeof types[0].name) {
        return 1;
    }
    for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
        if (!types[i].creator) {
            strcpy(types[i].name, name);
            types[i].creator = creator;
            types[i].ops = *ops;
            return 0;
        }
    }
    return 1;
}

int toy_engine_remove_type(const char* name) {
    struct type_entry* type = find_type(name);
    if (!type) {
        return 1;
    }
    memset(type, 0, sizeof *type);
    return 0;
}

int toy_engine_evaluate(const char* name, double in, double* out) {
    struct type_entry* type = find_type(name);
    if (!type) {
        return 1;
    }
    void* node = type->ops.create(type->creator);
    if (!node) {
        return 1;
    }
    int status = type->ops.compute(node, in, out);
    /* The kind is noted while the node still exists, so it precedes the destructors' notes, even
       when compute failed. */
    toy_engine_note(type->ops.kind(node));
    type->ops.destroy(node);
    return status;
}

void toy_engine_note(const char* text) {
    size_t used = strlen(journal);
    /* The 2 covers a separator and the terminator. With 1000 characters used, a 22-character note
       fits and a 23-character one is dropped whole. */
    if (used + strlen(text) + 2 > sizeof journal) {
        return;
    }
    if (used) {
        journal[used++] = ';';
    }
    strcpy(journal + used, text);
}

const char* toy_engine_journal(void) { return journal; }

void toy_engine_clear_journal(void) { journal[0] = '\0'; }
