// The groups of OpenGL entry points the loader tries, in order.
#pragma once
#include <stddef.h>

#include <vector>

struct gl_function {
    size_t offset;     // of the pointer in GL
    const char *name;  // the name looked up
};

struct gl_function_group {
    int ver_core = 0;        // desktop version that requires the group (0: none)
    int ver_es = 0;          // ES version that requires it (0: none)
    int ver_exclude = 0;     // desktop version from which it is skipped (0: never; 1: always)
    int ver_es_exclude = 0;  // the same for ES
    const char *extension = nullptr;  // that also provides the group, or null
    int provides = 0;           // QVGL_CAP_ bits
    std::vector<gl_function> functions = {};
};

extern const std::vector<gl_function_group> gl_function_groups;

// At most this many entry points in a group.
inline constexpr size_t kMaxGroupFunctions = 100;
