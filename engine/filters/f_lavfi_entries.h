// The "lavfi" and "lavfi-bridge" entries of the audio and video user filter
// lists: a libavfilter graph text, or one libavfilter filter with explicit
// options, run through the libavfilter bridge.
#pragma once

#include "filters/user_filter_entry.h"

extern const struct qv_user_filter_entry af_lavfi;
extern const struct qv_user_filter_entry af_lavfi_bridge;
extern const struct qv_user_filter_entry vf_lavfi;
extern const struct qv_user_filter_entry vf_lavfi_bridge;
