// The video user filters of the engine, as entries for the video filter list.
#pragma once

#include "filters/user_filter_entry.h"

extern const struct qv_user_filter_entry vf_format;
extern const struct qv_user_filter_entry vf_sub;
