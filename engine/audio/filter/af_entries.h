// The audio user filters of the engine, as entries for the audio filter list.
#pragma once

#include "filters/user_filter_entry.h"

extern const struct qv_user_filter_entry af_scaletempo;
extern const struct qv_user_filter_entry af_scaletempo2;
extern const struct qv_user_filter_entry af_format;
extern const struct qv_user_filter_entry af_drop;
extern const struct qv_user_filter_entry af_lavcac3enc;
