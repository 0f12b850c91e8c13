// The filters a user may name in the "af" and "vf" lists, and the function
// that creates one by name. A name that is in neither list is taken as a
// libavfilter filter of the list's media type when libavfilter offers one.
#pragma once

#include "filters/user_filter_entry.h"

struct qv_filter;
struct m_obj_list;

// The "audio filters" and "video filters" object lists.
extern const struct m_obj_list qv_af_obj_list;
extern const struct m_obj_list qv_vf_obj_list;

// Creates the user filter name under parent. frame_type is QV_FRAME_VIDEO
// (the video list) or QV_FRAME_AUDIO (the audio list); args is a
// null-terminated key/value array (or null). Returns null, having logged
// why, when the filter cannot be created.
struct qv_filter *qv_create_user_filter(struct qv_filter *parent, int frame_type, const char *name,
                                        char **args);
