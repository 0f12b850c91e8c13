// The fixed property rows of the player and the helpers their handlers
// share. Handlers run with the core lock held.
#pragma once

#include "options/m_property.h"

struct QVContext;

// Number of rows of the fixed table, in its listing order.
#define QV_PROPERTIES_BASE_COUNT 186

// Fills rows with the fixed table (QV_PROPERTIES_BASE_COUNT rows).
void qv_properties_base(struct QVContext *qvctx, struct m_property *rows);

// The row answers through the option of the same name.
int qv_property_generic_option(void *ctx, struct m_property *prop, int action, void *arg);
// The row forwards every action to the property path in its private value,
// with a one-time warning in the deprecated form.
int qv_property_alias(void *ctx, struct m_property *prop, int action, void *arg);
int qv_property_deprecated_alias(void *ctx, struct m_property *prop, int action, void *arg);
// A time value (seconds) with the "full" key; QV_NOPTS_VALUE is unavailable.
int qv_property_time(int action, void *arg, double time);

// The handler groups; each list ends with an empty row.
extern const struct m_property qv_playback_properties[];
extern const struct m_property qv_demuxer_properties[];
extern const struct m_property qv_option_properties[];
extern const struct m_property qv_av_properties[];
extern const struct m_property qv_display_properties[];
extern const struct m_property qv_sub_properties[];
extern const struct m_property qv_user_data_properties[];
extern const struct m_property qv_misc_properties[];
extern const struct m_property qv_clipboard_properties[];
extern const struct m_property qv_file_properties[];
extern const struct m_property qv_playlist_properties[];
extern const struct m_property qv_track_properties[];
extern const struct m_property qv_device_properties[];
extern const struct m_property qv_filter_meta_properties[];
extern const struct m_property qv_input_state_properties[];

struct qv_tags;
// A tag set: a node map, lines "key: value", "list" and "by-key/" paths.
int qv_property_tags(int action, void *arg, struct qv_tags *tags);
