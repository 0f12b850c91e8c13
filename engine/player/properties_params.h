// The format maps of the audio and video parameter properties, and the
// answer of a property whose value is a node map with named fields.
#pragma once

#include <stdint.h>
#include <string.h>

#include "misc/node.h"
#include "qov/client.h"
#include "video/image_params.h"

struct qv_aframe;

// The name of a common aspect ratio near ratio, or null.
const char *qv_aspect_ratio_name(double ratio);
// Fill map (a new node map without parent); false when there is no format.
// With `only` set, the map gets just that field (when it has it; "" adds none).
bool qv_audio_format_map(struct qov_node *map, struct qv_aframe *fmt, const char *only = nullptr);
bool qv_image_params_map(struct qov_node *map, const struct qv_image_params &p, const char *only = nullptr);
// Answers a property action on the map (which it takes over): the map as a
// node, a field by key ("name/field") in its own type, UNKNOWN for a
// missing field.
int qv_property_node_map(int action, void *arg, struct qov_node *map);
// The one field an action on such a map reads ("name/field"), "" when it
// needs none (the map's type), or null when it needs the whole map.
const char *qv_property_node_map_key(int action, void *arg);

// Adds the fields of a map; with `only` set just that one, since a read of
// one key ("video-params/w") needs no other field built.
struct qv_node_fields {
    qov_node *map;
    const char *only;
    bool wants(const char *key) const { return !only || (key[0] == only[0] && strcmp(key, only) == 0); }
    void i64(const char *key, int64_t v)
    {
        if (wants(key))
            node_map_add_int64(map, key, v);
    }
    void dbl(const char *key, double v)
    {
        if (wants(key))
            node_map_add_double(map, key, v);
    }
    void str(const char *key, const char *v)
    {
        if (wants(key))
            node_map_add_string(map, key, v);
    }
    void opt_str(const char *key, const char *v)
    {
        if (v)
            str(key, v);
    }
};
