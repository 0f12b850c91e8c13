// A filter a user may name in the "af" and "vf" lists: its object
// description (name, description, option rows and defaults) and the
// function that creates it from an option record.
#pragma once

#include "options/m_option_obj_settings.h"

struct qv_filter;

struct qv_user_filter_entry {
    struct m_obj_desc desc;
    // options: the option record (a ta block the filter takes over), or
    // null for the defaults; null when the filter cannot be created.
    struct qv_filter *(*create)(struct qv_filter *parent, void *options);
};
