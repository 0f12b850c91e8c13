// Stand-in for the subtitle decoder wrapper, until it is part of the engine:
// a subtitle source is a pair of callbacks, enough for the OSD's subtitle
// parts to be driven and tested.
#pragma once

#include "sub/osd.h"

struct dec_sub {
    // A new bitmap set (freed by the caller) or null.
    sub_bitmaps *(*get_bitmaps)(dec_sub *sub, osd_res dim, int format, double pts);
    bool visible = true;
    void *priv = nullptr;
};

static inline sub_bitmaps *sub_get_bitmaps(dec_sub *sub, osd_res dim, int format, double pts)
{
    return sub->get_bitmaps ? sub->get_bitmaps(sub, dim, format, pts) : nullptr;
}

static inline bool sub_is_primary_visible(dec_sub *sub)
{
    return sub->visible;
}

static inline bool sub_is_secondary_visible(dec_sub *sub)
{
    return sub->visible;
}
