// Client interface of the playback engine: the tagged value types that
// properties, options, commands and events are exchanged in.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A 32-bit enumeration; -1 marks a node whose value could not be copied.
typedef enum qov_format
#ifdef __cplusplus
    : int32_t
#endif
{
    QOV_FORMAT_NONE = 0,
    QOV_FORMAT_STRING = 1,
    QOV_FORMAT_OSD_STRING = 2,
    QOV_FORMAT_FLAG = 3,
    QOV_FORMAT_INT64 = 4,
    QOV_FORMAT_DOUBLE = 5,
    QOV_FORMAT_NODE = 6,
    QOV_FORMAT_NODE_ARRAY = 7,
    QOV_FORMAT_NODE_MAP = 8,
    QOV_FORMAT_BYTE_ARRAY = 9,
} qov_format;

struct qov_node_list;
struct qov_byte_array;

// A tagged value. Array and map nodes own their list, byte-array nodes their
// byte array, string nodes their text.
typedef struct qov_node {
    union {
        char *string;               // QOV_FORMAT_STRING, QOV_FORMAT_OSD_STRING
        int flag;                   // QOV_FORMAT_FLAG: 0 or 1
        int64_t int64;              // QOV_FORMAT_INT64
        double double_;             // QOV_FORMAT_DOUBLE
        struct qov_node_list *list; // QOV_FORMAT_NODE_ARRAY, QOV_FORMAT_NODE_MAP
        struct qov_byte_array *ba;  // QOV_FORMAT_BYTE_ARRAY
    } u;
    qov_format format;
} qov_node;

// The elements of an array or map node; keys is null for arrays.
typedef struct qov_node_list {
    int num;
    qov_node *values;
    char **keys;
} qov_node_list;

typedef struct qov_byte_array {
    void *data;
    size_t size;
} qov_byte_array;

#ifdef __cplusplus
}
#endif
