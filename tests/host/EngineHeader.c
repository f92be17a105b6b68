/* The engine's C header compiled as C, as a layer in another language or ABI would. */
#include "Engine.h"

/* Every enumeration crosses as an int, the one size both binary interfaces agree on. */
_Static_assert(sizeof(pt_status) == sizeof(int) && sizeof(pt_message_kind) == sizeof(int) &&
                   sizeof(pt_object_type) == sizeof(int) && sizeof(pt_attribute_fn) == sizeof(int) &&
                   sizeof(pt_attribute_type) == sizeof(int) && sizeof(pt_attribute_flag) == sizeof(int) &&
                   sizeof(pt_plugin_field) == sizeof(int) && sizeof(pt_node_kind) == sizeof(int) &&
                   sizeof(pt_number_form) == sizeof(int),
               "the boundary's enumerations are ints");
